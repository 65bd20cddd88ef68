#include "core/config/ConfigFile.h"

#include "core/startup/Format.h"
#include "core/startup/NativeText.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace recovery {

Result<std::string> ReadConfigFile(const std::filesystem::path& Path, std::size_t MaxBytes) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(Path, error);
    if (error || !std::filesystem::exists(status)) {
        return MakeError(TErrorCode::NotFound, Format("%s: not found", {PathToUtf8(Path)}));
    }
    if (!std::filesystem::is_regular_file(status)) {
        return MakeError(TErrorCode::Corrupt, Format("%s: not a regular file", {PathToUtf8(Path)}));
    }
    std::ifstream in(Path, std::ios::binary);
    if (!in) {
        return MakeError(TErrorCode::NotFound, Format("%s: cannot be opened", {PathToUtf8(Path)}));
    }
    std::string bytes;
    char chunk[65536];
    while (in) {
        in.read(chunk, sizeof chunk);
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got > MaxBytes - bytes.size()) {
            return MakeError(
                TErrorCode::Corrupt,
                Format("%s: larger than %u bytes", {PathToUtf8(Path), static_cast<unsigned>(MaxBytes)}));
        }
        bytes.append(chunk, got);
    }
    if (in.bad()) {
        return MakeError(TErrorCode::IoError, Format("%s: read error", {PathToUtf8(Path)}));
    }
    return bytes;
}

Result<void> WriteFileReplacing(const std::filesystem::path& Path, std::string_view Bytes) {
#ifdef _WIN32
    std::filesystem::path temporary = Path;
    temporary += ".tmp-" + std::to_string(_getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
        out.flush();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return MakeError(TErrorCode::IoError, Format("%s: cannot be written", {PathToUtf8(temporary)}));
        }
    }
#else
    std::filesystem::path temporary = Path;
    temporary += ".tmp-" + std::to_string(getpid());
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return MakeError(TErrorCode::IoError,
                         Format("%s: %s", {PathToUtf8(temporary), std::strerror(errno)}));
    }
    // The mode of an existing temporary file left by a crash is not trusted.
    bool written = fchmod(fd, 0600) == 0;
    std::size_t done = 0;
    while (written && done < Bytes.size()) {
        const ssize_t count = write(fd, Bytes.data() + done, Bytes.size() - done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            written = false;
            break;
        }
        done += static_cast<std::size_t>(count);
    }
    const int writeError = errno;
    if (close(fd) != 0) {
        written = false;
    }
    if (!written) {
        unlink(temporary.c_str());
        return MakeError(TErrorCode::IoError,
                         Format("%s: %s", {PathToUtf8(temporary), std::strerror(writeError)}));
    }
#endif
    std::error_code error;
    std::filesystem::rename(temporary, Path, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return MakeError(TErrorCode::IoError, Format("%s: %s", {PathToUtf8(Path), error.message()}));
    }
    return {};
}

std::u16string DecodeTextBytes(std::string_view Bytes) {
    const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(Bytes[i]); };
    const auto utf16 = [&](std::size_t start, bool bigEndian) {
        std::u16string text;
        text.reserve((Bytes.size() - start) / 2);
        for (std::size_t i = start; Bytes.size() - i >= 2; i += 2) {
            const unsigned low = bigEndian ? byteAt(i + 1) : byteAt(i);
            const unsigned high = bigEndian ? byteAt(i) : byteAt(i + 1);
            text.push_back(static_cast<char16_t>(low | (high << 8)));
        }
        return text;
    };
    if (Bytes.size() >= 2 && byteAt(0) == 0xFF && byteAt(1) == 0xFE) {
        return utf16(2, false);
    }
    if (Bytes.size() >= 2 && byteAt(0) == 0xFE && byteAt(1) == 0xFF) {
        return utf16(2, true);
    }
    if (Bytes.size() >= 3 && byteAt(0) == 0xEF && byteAt(1) == 0xBB && byteAt(2) == 0xBF) {
        return ToUtf16(Bytes.substr(3));
    }
    // Without a mark: ASCII-heavy UTF-16LE has a zero in most odd bytes, UTF-8 text has none.
    const std::size_t sample = Bytes.size() < 4096 ? Bytes.size() : 4096;
    std::size_t zeroOdd = 0;
    for (std::size_t i = 1; i < sample; i += 2) {
        zeroOdd += byteAt(i) == 0 ? 1u : 0u;
    }
    if (sample >= 2 && zeroOdd * 4 >= (sample / 2) * 3) {
        return utf16(0, false);
    }
    return ToUtf16(Bytes);
}

std::string_view CutUtf8(std::string_view Text, std::size_t MaxBytes) {
    if (Text.size() <= MaxBytes) {
        return Text;
    }
    std::size_t end = MaxBytes;
    // Step back over continuation bytes (10xxxxxx) to the start of the cut character.
    while (end > 0 && (static_cast<unsigned char>(Text[end]) & 0xC0u) == 0x80u) {
        --end;
    }
    return Text.substr(0, end);
}

} // namespace recovery
