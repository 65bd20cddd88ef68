#include "core/config/CryptedFileStream.h"

#include "core/config/ConfigFile.h"
#include "core/startup/Format.h"
#include "core/startup/NativeText.h"

#include <vector>

#if !defined(RECOVERY_OEM_KEY_K) || !defined(RECOVERY_OEM_KEY_A)
#error "RECOVERY_OEM_KEY_K and RECOVERY_OEM_KEY_A come from the CMake cache"
#endif

namespace recovery {

TOemCipherKeys BuildOemCipherKeys() {
    return TOemCipherKeys{static_cast<std::uint8_t>(RECOVERY_OEM_KEY_K),
                          static_cast<std::uint8_t>(RECOVERY_OEM_KEY_A)};
}

TCryptedFileStream::TCryptedFileStream(const std::filesystem::path& FileName, TMode Mode, TOemCipherKeys Keys)
    : Keys(Keys) {
#ifdef _WIN32
    File = _wfopen(FileName.c_str(), Mode == TMode::Read ? L"rb" : L"wb");
#else
    File = std::fopen(FileName.c_str(), Mode == TMode::Read ? "rb" : "wb");
#endif
}

TCryptedFileStream::~TCryptedFileStream() {
    Close();
}

std::size_t TCryptedFileStream::Read(std::span<std::uint8_t> Buffer) {
    if (File == nullptr || Buffer.empty()) {
        return 0;
    }
    const std::size_t got = std::fread(Buffer.data(), 1, Buffer.size(), File);
    if (got < Buffer.size() && std::ferror(File) != 0) {
        Error = true;
    }
    for (std::size_t i = 0; i < got; ++i) {
        Buffer[i] = DecipherOemByte(Buffer[i], Keys);
    }
    return got;
}

bool TCryptedFileStream::Write(std::span<const std::uint8_t> Bytes) {
    if (File == nullptr) {
        return false;
    }
    std::vector<std::uint8_t> copy(Bytes.begin(), Bytes.end());
    for (std::uint8_t& b : copy) {
        b = EncipherOemByte(b, Keys);
    }
    if (std::fwrite(copy.data(), 1, copy.size(), File) != copy.size()) {
        Error = true;
    }
    return !Error;
}

bool TCryptedFileStream::Close() {
    if (File == nullptr) {
        return !Error;
    }
    if (std::fclose(File) != 0) {
        Error = true;
    }
    File = nullptr;
    return !Error;
}

Result<std::string> ReadCryptedFile(const std::filesystem::path& FileName, TOemCipherKeys Keys) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(FileName, error)) {
        return MakeError(TErrorCode::NotFound, Format("%s: not found", {PathToUtf8(FileName)}));
    }
    TCryptedFileStream stream(FileName, TCryptedFileStream::TMode::Read, Keys);
    if (!stream.IsOpen()) {
        return MakeError(TErrorCode::NotFound, Format("%s: cannot be opened", {PathToUtf8(FileName)}));
    }
    std::string plain;
    std::uint8_t chunk[4096];
    for (;;) {
        const std::size_t got = stream.Read(chunk);
        if (got == 0) {
            break;
        }
        if (got > MaxConfigFileBytes - plain.size()) {
            return MakeError(TErrorCode::Corrupt, Format("%s: too large", {PathToUtf8(FileName)}));
        }
        plain.append(reinterpret_cast<const char*>(chunk), got);
    }
    if (stream.Failed()) {
        return MakeError(TErrorCode::IoError, Format("%s: read error", {PathToUtf8(FileName)}));
    }
    return plain;
}

Result<void> WriteCryptedFile(const std::filesystem::path& FileName, const std::string& Plain,
                              TOemCipherKeys Keys) {
    TCryptedFileStream stream(FileName, TCryptedFileStream::TMode::Create, Keys);
    if (!stream.IsOpen()) {
        return MakeError(TErrorCode::IoError, Format("%s: cannot be created", {PathToUtf8(FileName)}));
    }
    const bool written = stream.Write({reinterpret_cast<const std::uint8_t*>(Plain.data()), Plain.size()});
    if (!stream.Close() || !written) {
        return MakeError(TErrorCode::IoError, Format("%s: cannot be written", {PathToUtf8(FileName)}));
    }
    return {};
}

} // namespace recovery
