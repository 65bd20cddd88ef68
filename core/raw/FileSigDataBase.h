// The signature database: loads the scrambled database file that ships beside the program, sorts its
// signatures and indexes them by the first offset their patterns cover and the key byte there, so that
// FindSignature costs one hash lookup per group for every scanned sector. It also writes the format,
// for the build-time compiler of data/signatures.txt and for tests.
#pragma once

#include "core/config/HashTable64.h"
#include "core/raw/FileSig.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace recovery {

class IUserInteraction;

// The three byte constants that scramble record bodies: reading turns b into ((b ^ K1) + K2) ^ K3.
struct TFileSigKeys {
    std::uint8_t K1 = 0, K2 = 0, K3 = 0;
};
TFileSigKeys BuildFileSigKeys();

constexpr std::uint8_t UnscrambleSigByte(std::uint8_t b, TFileSigKeys Keys) {
    return static_cast<std::uint8_t>(static_cast<std::uint8_t>((b ^ Keys.K1) + Keys.K2) ^ Keys.K3);
}
constexpr std::uint8_t ScrambleSigByte(std::uint8_t b, TFileSigKeys Keys) {
    return static_cast<std::uint8_t>(static_cast<std::uint8_t>((b ^ Keys.K3) - Keys.K2) ^ Keys.K1);
}

enum class TFileSigLoadStatus : std::uint8_t { Loaded, Missing, BadFormat };

// The database file for Signatures in file order (header of 49 bytes, records after it).
std::vector<std::uint8_t> EncodeFileSigDataBase(const std::vector<TFileSig>& Signatures,
                                                TFileSigKeys Keys = BuildFileSigKeys());

class TFileSigDataBase {
public:
    // Larger files are refused as damaged; a record body over MaxRecordBytes ends loading.
    static constexpr std::size_t MaxFileBytes = 16u << 20;
    static constexpr std::int64_t MaxRecordBytes = 65536;
    static constexpr std::size_t FixedHeaderBytes = 49;

    struct TGroup {
        std::int32_t StartIndex = 0;
        std::int32_t KeyOffset = 0;
        std::int32_t EndIndex = -1;
        // key byte -> sorted index + 1 of the group's first signature with that key byte
        std::unique_ptr<THashTable64> Table;
    };

    explicit TFileSigDataBase(TFileSigKeys Keys = BuildFileSigKeys()) : Keys(Keys) {}

    // Loads FileName, telling the user (when Interaction is given) about a missing or damaged file;
    // nothing is loaded then. Damaged records end loading quietly, keeping what was read.
    TFileSigLoadStatus Load(const std::filesystem::path& FileName, IUserInteraction* Interaction = nullptr);
    TFileSigLoadStatus Reload(IUserInteraction* Interaction = nullptr);
    // Loads the bytes of a database file (appending to the list).
    TFileSigLoadStatus LoadFromBytes(std::span<const std::uint8_t> Bytes);
    void Clear();
    // Keeps only the signatures Keep accepts (a scan limited to some types); BuildIndex must follow.
    void Retain(const std::function<bool(const TFileSig&)>& Keep);
    // Sorts (stable) and indexes; must follow every load.
    void BuildIndex();

    // The first signature whose patterns all match the start of Data, or nullptr; Size receives the
    // size its header gives (0 when none).
    const TFileSig* FindSignature(std::span<const std::uint8_t> Data, std::int64_t& Size) const;

    // The Office type of a compound file held in Data, by the names of its root's streams.
    bool DetectOfficeType(std::span<const std::uint8_t> Data, std::string& Type) const;

    const std::vector<TFileSig>& Signatures() const { return List; }
    const std::vector<TGroup>& Groups() const { return GroupList; }

    std::uint32_t HeaderLength = 0;
    std::string Magic;
    std::filesystem::path FileName;

private:
    TFileSigKeys Keys;
    std::vector<TFileSig> List;
    std::vector<TGroup> GroupList;
};

} // namespace recovery
