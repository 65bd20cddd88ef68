// The byte cipher of the OEM configuration file: reading turns each byte b into ((b XOR K) - A) mod 256,
// writing turns p into ((p + A) mod 256) XOR K. K and A are the product's two byte constants, set at
// build time and shared by the program and the enciphering tool.
#pragma once

#include "core/startup/Result.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>

namespace recovery {

struct TOemCipherKeys {
    std::uint8_t K = 0;
    std::uint8_t A = 0;
};

// The keys this build was configured with.
TOemCipherKeys BuildOemCipherKeys();

constexpr std::uint8_t DecipherOemByte(std::uint8_t b, TOemCipherKeys Keys) {
    return static_cast<std::uint8_t>((b ^ Keys.K) - Keys.A);
}
constexpr std::uint8_t EncipherOemByte(std::uint8_t p, TOemCipherKeys Keys) {
    return static_cast<std::uint8_t>(static_cast<std::uint8_t>(p + Keys.A) ^ Keys.K);
}

// A file stream whose reads decipher every byte they return and whose writes encipher a copy of the
// caller's bytes (the caller's buffer is left as it was).
class TCryptedFileStream {
public:
    enum class TMode { Read, Create };

    TCryptedFileStream(const std::filesystem::path& FileName, TMode Mode,
                       TOemCipherKeys Keys = BuildOemCipherKeys());
    ~TCryptedFileStream();
    TCryptedFileStream(const TCryptedFileStream&) = delete;
    TCryptedFileStream& operator=(const TCryptedFileStream&) = delete;

    bool IsOpen() const { return File != nullptr; }
    // The bytes read, deciphered; 0 at the end or on an error (Failed tells which).
    std::size_t Read(std::span<std::uint8_t> Buffer);
    bool Write(std::span<const std::uint8_t> Bytes);
    bool Failed() const { return Error; }
    // Flushes and closes; false when a write did not reach the file.
    bool Close();

private:
    std::FILE* File = nullptr;
    TOemCipherKeys Keys;
    bool Error = false;
};

// The whole file deciphered (at most MaxBytes), or the reason it could not be read.
Result<std::string> ReadCryptedFile(const std::filesystem::path& FileName,
                                    TOemCipherKeys Keys = BuildOemCipherKeys());
Result<void> WriteCryptedFile(const std::filesystem::path& FileName, const std::string& Plain,
                              TOemCipherKeys Keys = BuildOemCipherKeys());

} // namespace recovery
