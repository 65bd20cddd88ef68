// A read-only reader of compound files (the structured storage of older Office documents) held in
// memory: it checks the header, follows the allocation table and lists the root storage's elements in
// the order of its directory tree. Every chain is bounded by the sector count and every tree walk by
// the number of directory entries, so a damaged file ends the listing instead of looping.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace recovery {

struct TStorageElement {
    std::u16string Name;
    int Type = 0; // 1 storage, 2 stream, 5 root
    std::uint64_t Size = 0;
    std::uint32_t StartSector = 0;
};

class TStorage {
public:
    static constexpr int TypeStorage = 1;
    static constexpr int TypeStream = 2;
    static constexpr int TypeRoot = 5;

    // Reads the header, the allocation table and the directory of the Bytes (which must stay alive).
    bool Open(std::span<const std::uint8_t> Bytes);
    // Calls Callback for each element directly below the root, in the tree's order, until it answers
    // false.
    void EnumElements(const std::function<bool(const TStorageElement&)>& Callback) const;

    const std::vector<TStorageElement>& Directory() const { return Entries; }

private:
    bool ReadChain(std::uint32_t Start, std::vector<std::uint8_t>& Out) const;

    std::span<const std::uint8_t> Data;
    std::uint32_t SectorShift = 9;
    std::uint64_t SectorCount = 0;
    std::vector<std::uint32_t> Fat;
    std::vector<TStorageElement> Entries;
    std::vector<std::uint32_t> Left, Right, Child;
};

// The Office type of a compound file by the first stream below its root whose name the table knows
// ("WordDocument" is "DOC", "Workbook" "XLS", ...); false when it cannot be opened or names none.
bool DetectOfficeType(std::span<const std::uint8_t> Data, std::string& Type);

} // namespace recovery
