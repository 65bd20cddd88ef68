#include "core/raw/ContentCheck.h"

#include "core/model/GUIDPartitionTable.h"
#include "core/raw/ZipFile.h"
#include "core/startup/Format.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <vector>

namespace recovery {

namespace {

std::uint32_t LE32(std::span<const std::uint8_t> B, std::size_t At) {
    return std::uint32_t{B[At]} | (std::uint32_t{B[At + 1]} << 8) | (std::uint32_t{B[At + 2]} << 16) |
           (std::uint32_t{B[At + 3]} << 24);
}

std::uint16_t LE16(std::span<const std::uint8_t> B, std::size_t At) {
    return static_cast<std::uint16_t>(B[At] | (B[At + 1] << 8));
}

// Stored entries up to this size have their CRC checked (the data is read in one piece).
constexpr std::uint32_t MaxStoredCheck = 64 * 1024 * 1024;

std::optional<std::string> CheckZip(const TFileReader& Read, std::int64_t Size, std::int64_t Slack) {
    TZipFile zip;
    zip.MaxSize = Size;
    if (!zip.Analyse(Read, Size)) {
        return std::string("no ZIP end record closes the archive within the file");
    }
    if (Size - zip.ArchiveSize >= Slack) {
        return Format("the ZIP archive ends at byte %d of %d", {zip.ArchiveSize, Size});
    }
    std::array<std::uint8_t, 30> local{};
    std::vector<std::uint8_t> data;
    for (const TZipFileItem& item : zip.Items) {
        const std::span<const std::uint8_t> header(item.Header);
        const std::uint16_t method = LE16(header, 10);
        const std::uint32_t crc = LE32(header, 16);
        const std::uint32_t compressed = LE32(header, 20);
        const std::int64_t offset = LE32(header, 42);
        if (offset > Size - static_cast<std::int64_t>(local.size()) || Read(offset, local) != local.size() ||
            LE32(local, 0) != 0x04034B50) {
            return Format("no local header of \"%s\" at byte %d", {item.Name, offset});
        }
        const std::size_t nameLength = LE16(local, 26);
        const std::size_t extraLength = LE16(local, 28);
        std::vector<std::uint8_t> name(nameLength);
        const std::int64_t nameAt = offset + static_cast<std::int64_t>(local.size());
        if (static_cast<std::int64_t>(nameLength) > Size - nameAt || Read(nameAt, name) != nameLength ||
            std::string(name.begin(), name.end()) != item.Name) {
            return Format("the local header at byte %d does not name \"%s\"", {offset, item.Name});
        }
        // Zip64 sizes (0xFFFFFFFF) and compressed entries are not checked further.
        if (method != 0 || compressed == 0xFFFFFFFFu || compressed > MaxStoredCheck) {
            continue;
        }
        const std::int64_t dataAt = nameAt + static_cast<std::int64_t>(nameLength + extraLength);
        data.resize(compressed);
        if (static_cast<std::int64_t>(compressed) > Size - dataAt || Read(dataAt, data) != data.size()) {
            return Format("the data of \"%s\" run past the end of the file", {item.Name});
        }
        if (Crc32(data) != crc) {
            return Format("the CRC of \"%s\" does not match its data", {item.Name});
        }
    }
    return std::nullopt;
}

} // namespace

std::string ContentCheckType(const std::u16string& Name) {
    const std::size_t dot = Name.rfind(u'.');
    if (dot == std::u16string::npos) {
        return {};
    }
    std::string extension;
    for (std::size_t i = dot + 1; i < Name.size(); ++i) {
        const char16_t c = Name[i];
        if (c >= 0x80) {
            return {};
        }
        extension += static_cast<char>(c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c);
    }
    static const std::array<std::pair<const char*, const char*>, 22> types = {{
        {"jpg", "JPG"},  {"jpeg", "JPG"}, {"jpe", "JPG"},  {"png", "PNG"},  {"gif", "GIF"},  {"pdf", "PDF"},
        {"bmp", "BMP"},  {"wav", "WAV"},  {"zip", "ZIP"},  {"docx", "ZIP"}, {"xlsx", "ZIP"}, {"pptx", "ZIP"},
        {"docm", "ZIP"}, {"xlsm", "ZIP"}, {"pptm", "ZIP"}, {"odt", "ZIP"},  {"ods", "ZIP"},  {"odp", "ZIP"},
        {"jar", "ZIP"},  {"epub", "ZIP"}, {"apk", "ZIP"},  {"kmz", "ZIP"},
    }};
    for (const auto& [from, type] : types) {
        if (extension == from) {
            return type;
        }
    }
    return {};
}

std::optional<std::string> CheckContent(const std::string& Type, const TFileReader& Read, std::int64_t Size,
                                        std::int64_t Slack) {
    Slack = std::max<std::int64_t>(Slack, 1);
    if (Type == "ZIP") {
        return CheckZip(Read, Size, Slack);
    }
    if (!HasFormatEnd(Type)) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> end = FindFileEnd(Type, Read, Size);
    const std::string name = Type == "JPG" ? "JPEG" : Type;
    if (!end) {
        return Format("the %s data do not reach their end within the file", {name});
    }
    if (*end > Size || Size - *end >= Slack) {
        return Format("the %s data end at byte %d of %d", {name, *end, Size});
    }
    return std::nullopt;
}

std::optional<std::string> CheckSavedContent(const std::string& Type, const std::filesystem::path& File,
                                             std::int64_t Slack) {
    std::error_code error;
    const auto size = std::filesystem::file_size(File, error);
    if (error) {
        return std::string("the saved file cannot be read back");
    }
    std::ifstream in(File, std::ios::binary);
    const TFileReader read = [&](std::int64_t Offset, std::span<std::uint8_t> Buffer) -> std::size_t {
        in.clear();
        in.seekg(Offset);
        in.read(reinterpret_cast<char*>(Buffer.data()), static_cast<std::streamsize>(Buffer.size()));
        return static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0));
    };
    return CheckContent(Type, read, static_cast<std::int64_t>(size), Slack);
}

} // namespace recovery
