#include "core/raw/FileEnds.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace recovery {

namespace {

// A sequential view of the file: Byte and Bytes refill a 64 KiB window from the reader when a
// position lies outside it. Everything beyond Limit counts as missing.
class TWindow {
public:
    TWindow(const TFileReader& Read, std::int64_t Limit) : Reader(Read), Limit(Limit), Data(WindowBytes) {}

    // The byte at Pos, or -1 when it cannot be read.
    int Byte(std::int64_t Pos) {
        if (!Ensure(Pos, 1)) {
            return -1;
        }
        return Data[static_cast<std::size_t>(Pos - Start)];
    }
    // N bytes at Pos (N at most the window), or an empty span.
    std::span<const std::uint8_t> Bytes(std::int64_t Pos, std::size_t N) {
        if (!Ensure(Pos, N)) {
            return {};
        }
        return std::span<const std::uint8_t>(Data).subspan(static_cast<std::size_t>(Pos - Start), N);
    }
    std::uint32_t BE32(std::int64_t Pos, bool& Ok) {
        const auto b = Bytes(Pos, 4);
        Ok = Ok && !b.empty();
        return b.empty() ? 0
                         : (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
                               (std::uint32_t{b[2]} << 8) | b[3];
    }
    std::uint32_t LE32(std::int64_t Pos, bool& Ok) {
        const auto b = Bytes(Pos, 4);
        Ok = Ok && !b.empty();
        return b.empty() ? 0
                         : (std::uint32_t{b[3]} << 24) | (std::uint32_t{b[2]} << 16) |
                               (std::uint32_t{b[1]} << 8) | b[0];
    }
    std::uint16_t LE16(std::int64_t Pos, bool& Ok) {
        const auto b = Bytes(Pos, 2);
        Ok = Ok && !b.empty();
        return b.empty() ? 0 : static_cast<std::uint16_t>(b[0] | (b[1] << 8));
    }
    std::uint16_t BE16(std::int64_t Pos, bool& Ok) {
        const auto b = Bytes(Pos, 2);
        Ok = Ok && !b.empty();
        return b.empty() ? 0 : static_cast<std::uint16_t>((b[0] << 8) | b[1]);
    }
    // Up to N bytes at Pos: as many as can be read before the limit and the end of the data.
    std::span<const std::uint8_t> BytesUpTo(std::int64_t Pos, std::size_t N) {
        if (Pos < 0 || Pos >= Limit) {
            return {};
        }
        N = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(std::min(N, WindowBytes)), Limit - Pos));
        if (!(Pos >= Start &&
              Pos + static_cast<std::int64_t>(N) <= Start + static_cast<std::int64_t>(Valid))) {
            Ensure(Pos, N);
        }
        if (Pos < Start || Pos >= Start + static_cast<std::int64_t>(Valid)) {
            return {};
        }
        const auto from = static_cast<std::size_t>(Pos - Start);
        return std::span<const std::uint8_t>(Data).subspan(from, std::min(N, Valid - from));
    }
    std::int64_t End() const { return Limit; }

    static constexpr std::size_t WindowBytes = 64 * 1024;

private:
    bool Ensure(std::int64_t Pos, std::size_t N) {
        if (Pos < 0 || N > WindowBytes || Pos > Limit - static_cast<std::int64_t>(N)) {
            return false;
        }
        if (Pos >= Start && Pos + static_cast<std::int64_t>(N) <= Start + static_cast<std::int64_t>(Valid)) {
            return true;
        }
        Start = Pos;
        const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(WindowBytes, Limit - Pos));
        Valid = Reader(Pos, std::span<std::uint8_t>(Data).first(wanted));
        return N <= Valid;
    }

    const TFileReader& Reader;
    std::int64_t Limit;
    std::vector<std::uint8_t> Data;
    std::int64_t Start = 0;
    std::size_t Valid = 0;
};

// JPEG: marker segments by their lengths (an EXIF thumbnail inside APP1 is skipped with it), entropy-
// coded data after each SOS up to the next marker that is neither a stuffed 00 nor a restart marker,
// across as many scans as the file has, up to EOI.
std::optional<std::int64_t> JpegEnd(TWindow& In) {
    if (In.Byte(0) != 0xFF || In.Byte(1) != 0xD8) {
        return std::nullopt;
    }
    std::int64_t pos = 2;
    bool sawScan = false;
    while (true) {
        if (In.Byte(pos) != 0xFF) {
            return std::nullopt;
        }
        int marker = In.Byte(pos + 1);
        while (marker == 0xFF) { // fill bytes before a marker
            ++pos;
            marker = In.Byte(pos + 1);
        }
        if (marker < 0) {
            return std::nullopt;
        }
        if (marker == 0xD9) {
            return sawScan ? std::optional<std::int64_t>(pos + 2) : std::nullopt;
        }
        if (marker == 0x00 || marker == 0xD8) {
            return std::nullopt;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        bool ok = true;
        const std::uint16_t length = In.BE16(pos + 2, ok);
        if (!ok || length < 2) {
            return std::nullopt;
        }
        pos += 2 + length;
        if (marker != 0xDA) {
            continue;
        }
        sawScan = true;
        // Entropy-coded data: FF 00 is a stuffed byte, FF D0..D7 a restart marker; any other FF xx ends it.
        while (true) {
            // Most of the file: jump to the next FF of the window.
            const auto piece = In.BytesUpTo(pos, TWindow::WindowBytes);
            if (piece.empty()) {
                return std::nullopt;
            }
            const void* ff = std::memchr(piece.data(), 0xFF, piece.size());
            if (ff == nullptr) {
                pos += static_cast<std::int64_t>(piece.size());
                continue;
            }
            pos += static_cast<const std::uint8_t*>(ff) - piece.data();
            const int next = In.Byte(pos + 1);
            if (next < 0) {
                return std::nullopt;
            }
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
                pos += 2;
                continue;
            }
            break;
        }
    }
}

// CRC-32 (the polynomial of PNG and ZIP), eight bytes a step with eight tables.
std::uint32_t Crc32Update(std::uint32_t Crc, std::span<const std::uint8_t> Data) {
    static const std::array<std::array<std::uint32_t, 256>, 8> tables = [] {
        std::array<std::array<std::uint32_t, 256>, 8> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[0][n] = c;
        }
        for (std::uint32_t n = 0; n < 256; ++n) {
            for (std::size_t k = 1; k < 8; ++k) {
                t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
            }
        }
        return t;
    }();
    std::size_t i = 0;
    for (; Data.size() - i >= 8; i += 8) {
        const std::uint32_t low =
            Crc ^ (static_cast<std::uint32_t>(Data[i]) | (static_cast<std::uint32_t>(Data[i + 1]) << 8) |
                   (static_cast<std::uint32_t>(Data[i + 2]) << 16) |
                   (static_cast<std::uint32_t>(Data[i + 3]) << 24));
        Crc = tables[7][low & 0xFF] ^ tables[6][(low >> 8) & 0xFF] ^ tables[5][(low >> 16) & 0xFF] ^
              tables[4][low >> 24] ^ tables[3][Data[i + 4]] ^ tables[2][Data[i + 5]] ^
              tables[1][Data[i + 6]] ^ tables[0][Data[i + 7]];
    }
    for (; i < Data.size(); ++i) {
        Crc = tables[0][(Crc ^ Data[i]) & 0xFF] ^ (Crc >> 8);
    }
    return Crc;
}

// PNG: the signature, then chunks of length, type, data and a CRC over type and data, up to IEND.
std::optional<std::int64_t> PngEnd(TWindow& In) {
    static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    const auto head = In.Bytes(0, 8);
    if (head.empty() || std::memcmp(head.data(), signature, 8) != 0) {
        return std::nullopt;
    }
    std::int64_t pos = 8;
    bool first = true;
    while (true) {
        bool ok = true;
        const std::uint32_t length = In.BE32(pos, ok);
        const auto type = In.Bytes(pos + 4, 4);
        if (!ok || type.empty() || length > 0x7FFFFFFFu) {
            return std::nullopt;
        }
        const std::array<std::uint8_t, 4> name = {type[0], type[1], type[2], type[3]};
        for (const std::uint8_t c : name) {
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
                return std::nullopt;
            }
        }
        if (first && std::memcmp(name.data(), "IHDR", 4) != 0) {
            return std::nullopt;
        }
        first = false;
        std::uint32_t crc = Crc32Update(0xFFFFFFFFu, name);
        std::int64_t at = pos + 8;
        std::int64_t left = length;
        while (left > 0) {
            const auto piece = static_cast<std::size_t>(std::min<std::int64_t>(left, 32768));
            const auto bytes = In.Bytes(at, piece);
            if (bytes.empty()) {
                return std::nullopt;
            }
            crc = Crc32Update(crc, bytes);
            at += static_cast<std::int64_t>(piece);
            left -= static_cast<std::int64_t>(piece);
        }
        const std::uint32_t stored = In.BE32(at, ok);
        if (!ok || stored != (crc ^ 0xFFFFFFFFu)) {
            return std::nullopt;
        }
        pos = at + 4;
        if (std::memcmp(name.data(), "IEND", 4) == 0) {
            return pos;
        }
    }
}

// GIF sub-blocks: length bytes, each followed by that many bytes, ended by a zero length.
bool SkipSubBlocks(TWindow& In, std::int64_t& Pos) {
    while (true) {
        const int length = In.Byte(Pos);
        if (length < 0) {
            return false;
        }
        Pos += 1 + length;
        if (length == 0) {
            return true;
        }
    }
}

// GIF: header, logical screen and its colour table, then image descriptors and extensions up to the
// trailer byte 3B.
std::optional<std::int64_t> GifEnd(TWindow& In) {
    const auto head = In.Bytes(0, 13);
    if (head.empty() || std::memcmp(head.data(), "GIF8", 4) != 0) {
        return std::nullopt;
    }
    std::int64_t pos = 13;
    if ((head[10] & 0x80) != 0) {
        pos += 3 * (std::int64_t{1} << ((head[10] & 7) + 1));
    }
    while (true) {
        const int block = In.Byte(pos);
        if (block == 0x3B) {
            return pos + 1;
        }
        if (block == 0x21) {
            if (In.Byte(pos + 1) < 0) {
                return std::nullopt;
            }
            pos += 2;
        } else if (block == 0x2C) {
            const auto descriptor = In.Bytes(pos, 10);
            if (descriptor.empty()) {
                return std::nullopt;
            }
            pos += 10;
            if ((descriptor[9] & 0x80) != 0) {
                pos += 3 * (std::int64_t{1} << ((descriptor[9] & 7) + 1));
            }
            const int codeSize = In.Byte(pos);
            if (codeSize < 1 || codeSize > 12) {
                return std::nullopt;
            }
            pos += 1;
        } else {
            return std::nullopt;
        }
        if (!SkipSubBlocks(In, pos)) {
            return std::nullopt;
        }
    }
}

// BMP: the file size of the header when the pixel data (rows padded to 4 bytes, or the stored image
// size) ends there, else where the pixel data ends.
std::optional<std::int64_t> BmpEnd(TWindow& In) {
    bool ok = true;
    if (In.Byte(0) != 'B' || In.Byte(1) != 'M') {
        return std::nullopt;
    }
    const std::int64_t fileSize = In.LE32(2, ok);
    const std::int64_t pixels = In.LE32(10, ok);
    const std::uint32_t headerSize = In.LE32(14, ok);
    if (!ok || headerSize < 12 || pixels < 14 + headerSize) {
        return std::nullopt;
    }
    std::int64_t width = 0, height = 0, bits = 0, compression = 0, imageSize = 0;
    if (headerSize == 12) {
        width = In.LE16(18, ok);
        height = In.LE16(20, ok);
        bits = In.LE16(24, ok);
    } else {
        width = static_cast<std::int32_t>(In.LE32(18, ok));
        height = static_cast<std::int32_t>(In.LE32(22, ok));
        bits = In.LE16(28, ok);
        compression = In.LE32(30, ok);
        imageSize = In.LE32(34, ok);
    }
    if (!ok || width <= 0 || height == 0 || width > 0x100000 || height < -0x100000 || height > 0x100000) {
        return std::nullopt;
    }
    std::int64_t layoutEnd = 0;
    if (compression == 0 || compression == 3 || compression == 6) {
        if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
            return std::nullopt;
        }
        const std::int64_t row = (width * bits + 31) / 32 * 4;
        layoutEnd = pixels + row * (height < 0 ? -height : height);
    } else if (imageSize > 0) {
        layoutEnd = pixels + imageSize;
    } else {
        return std::nullopt;
    }
    if (layoutEnd > In.End() || In.Byte(layoutEnd - 1) < 0) {
        return std::nullopt;
    }
    return fileSize == layoutEnd ? fileSize : layoutEnd;
}

// WAV: the RIFF size when the chunks from offset 12 (each padded to an even length) end exactly there
// and hold "fmt " and "data"; else the end of the last whole chunk once "data" was met.
std::optional<std::int64_t> WavEnd(TWindow& In) {
    const auto head = In.Bytes(0, 12);
    if (head.empty() || std::memcmp(head.data(), "RIFF", 4) != 0 ||
        std::memcmp(head.data() + 8, "WAVE", 4) != 0) {
        return std::nullopt;
    }
    bool ok = true;
    const std::int64_t riffEnd = std::int64_t{In.LE32(4, ok)} + 8;
    std::int64_t pos = 12;
    bool format = false;
    bool data = false;
    while (pos < riffEnd) {
        const auto id = In.Bytes(pos, 4);
        const std::int64_t size = In.LE32(pos + 4, ok);
        if (id.empty() || !ok) {
            break;
        }
        const std::int64_t next = pos + 8 + size + (size & 1);
        if (next > In.End() || In.Byte(pos + 8 + size - 1) < 0) {
            break;
        }
        format = format || std::memcmp(id.data(), "fmt ", 4) == 0;
        data = data || std::memcmp(id.data(), "data", 4) == 0;
        pos = next;
    }
    if (!format || !data) {
        return std::nullopt;
    }
    return pos;
}

// "startxref", a line with the offset and the "%%EOF" line before Pos (the offset of "%%EOF"): the
// offset, or -1.
std::int64_t StartXrefBefore(TWindow& In, std::int64_t Pos) {
    const std::int64_t from = std::max<std::int64_t>(0, Pos - 64);
    const auto text = In.Bytes(from, static_cast<std::size_t>(Pos - from));
    if (text.empty()) {
        return -1;
    }
    const std::string before(text.begin(), text.end());
    const std::size_t key = before.rfind("startxref");
    if (key == std::string::npos) {
        return -1;
    }
    std::size_t at = key + 9;
    while (at < before.size() && (before[at] == '\r' || before[at] == '\n' || before[at] == ' ')) {
        ++at;
    }
    std::int64_t offset = 0;
    std::size_t digits = 0;
    while (at < before.size() && before[at] >= '0' && before[at] <= '9' && digits < 12) {
        offset = offset * 10 + (before[at] - '0');
        ++at;
        ++digits;
    }
    while (at < before.size() && (before[at] == '\r' || before[at] == '\n' || before[at] == ' ')) {
        ++at;
    }
    return digits > 0 && at == before.size() ? offset : -1;
}

// A cross-reference table ("xref") or a cross-reference stream object ("N G obj") at Offset.
bool XrefAt(TWindow& In, std::int64_t Offset) {
    const auto text = In.Bytes(Offset, 32);
    if (text.empty()) {
        return false;
    }
    const std::string head(text.begin(), text.end());
    if (head.starts_with("xref")) {
        return true;
    }
    const std::size_t obj = head.find(" obj");
    return obj != std::string::npos && obj > 2 && head[0] >= '0' && head[0] <= '9';
}

// PDF: the last "%%EOF" (with its line end) whose startxref points at a cross-reference, where every
// later one belongs to an incremental update (it follows the end found before directly, and its
// cross-reference lies after that end); the scan stops at the header of a next PDF.
std::optional<std::int64_t> PdfEnd(TWindow& In) {
    const auto head = In.Bytes(0, 5);
    if (head.empty() || std::memcmp(head.data(), "%PDF-", 5) != 0) {
        return std::nullopt;
    }
    std::optional<std::int64_t> end;
    std::int64_t pos = 5;
    static constexpr std::size_t Step = TWindow::WindowBytes / 2;
    while (pos < In.End()) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(Step + 5, In.End() - pos));
        const auto piece = In.BytesUpTo(pos, n);
        if (piece.size() < 5) {
            break;
        }
        const std::size_t scan = std::min(Step, piece.size() - 4);
        for (std::size_t i = 0; i < scan; ++i) {
            if (piece[i] != '%') {
                continue;
            }
            if (end && std::memcmp(piece.data() + i, "%PDF-", 5) == 0) {
                return end;
            }
            if (std::memcmp(piece.data() + i, "%%EOF", 5) != 0) {
                continue;
            }
            const std::int64_t at = pos + static_cast<std::int64_t>(i);
            const std::int64_t xref = StartXrefBefore(In, at);
            if (xref <= 0 || xref >= at || !XrefAt(In, xref) || (end && xref < *end)) {
                continue;
            }
            std::int64_t after = at + 5;
            if (In.Byte(after) == '\r') {
                ++after;
            }
            if (In.Byte(after) == '\n') {
                ++after;
            }
            end = after;
            // An incremental update follows its file directly: objects or a cross-reference table.
            // Anything else there is where the file ends.
            std::int64_t next = after;
            int c = In.Byte(next);
            while (c == ' ' || c == '\r' || c == '\n' || c == '\t') {
                c = In.Byte(++next);
            }
            if (!((c >= '0' && c <= '9') || c == 'x')) {
                return end;
            }
        }
        pos += static_cast<std::int64_t>(scan);
    }
    return end;
}

} // namespace

bool HasFormatEnd(const std::string& Type) {
    return Type == "JPG" || Type == "PNG" || Type == "GIF" || Type == "PDF" || Type == "BMP" || Type == "WAV";
}

std::optional<std::int64_t> FindFileEnd(const std::string& Type, const TFileReader& Read,
                                        std::int64_t MaxBytes) {
    TWindow in(Read, MaxBytes);
    if (Type == "JPG") {
        return JpegEnd(in);
    }
    if (Type == "PNG") {
        return PngEnd(in);
    }
    if (Type == "GIF") {
        return GifEnd(in);
    }
    if (Type == "PDF") {
        return PdfEnd(in);
    }
    if (Type == "BMP") {
        return BmpEnd(in);
    }
    if (Type == "WAV") {
        return WavEnd(in);
    }
    return std::nullopt;
}

} // namespace recovery
