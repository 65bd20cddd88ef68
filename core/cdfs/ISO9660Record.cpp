#include "core/cdfs/ISO9660Record.h"

#include "core/startup/Format.h"

#include <algorithm>
#include <string_view>

namespace recovery::cdfs {

namespace {

std::uint32_t LE32(std::span<const std::uint8_t> B, std::size_t At) {
    return static_cast<std::uint32_t>(B[At]) | (static_cast<std::uint32_t>(B[At + 1]) << 8) |
           (static_cast<std::uint32_t>(B[At + 2]) << 16) | (static_cast<std::uint32_t>(B[At + 3]) << 24);
}

std::uint32_t BE32(std::span<const std::uint8_t> B, std::size_t At) {
    return (static_cast<std::uint32_t>(B[At]) << 24) | (static_cast<std::uint32_t>(B[At + 1]) << 16) |
           (static_cast<std::uint32_t>(B[At + 2]) << 8) | B[At + 3];
}

// The characters 0x80-0x9F of Windows-1252; the five it leaves undefined keep their code.
constexpr char16_t Cp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                     0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

} // namespace

std::optional<TDirRecord> ParseDirRecord(std::span<const std::uint8_t> Data, std::size_t Offset) {
    if (Offset >= Data.size() || MinRecordLength > Data.size() - Offset) {
        return std::nullopt;
    }
    const std::span<const std::uint8_t> r = Data.subspan(Offset);
    TDirRecord record;
    record.Length = r[0];
    const std::size_t idLength = r[32];
    if (record.Length == 0 || idLength == 0 || record.Length < MinRecordLength + idLength ||
        record.Length > r.size()) {
        return std::nullopt;
    }
    record.Extent = LE32(r, 2);
    record.DataLength = LE32(r, 10);
    const std::uint16_t seqLE = static_cast<std::uint16_t>(r[28] | (r[29] << 8));
    const std::uint16_t seqBE = static_cast<std::uint16_t>((r[30] << 8) | r[31]);
    // Mastering tools disagree now and then between the two copies; the little-endian one is read, as
    // the systems that read these discs do, and the record is marked.
    record.CopiesDiffer = record.Extent != BE32(r, 6) || record.DataLength != BE32(r, 14) || seqLE != seqBE;
    record.VolumeSeq = seqLE;
    record.Year = r[18];
    record.Month = r[19];
    record.Day = r[20];
    record.Hour = r[21];
    record.Minute = r[22];
    record.Second = r[23];
    record.GmtOffset = static_cast<std::int8_t>(r[24]);
    record.Flags = r[25];
    if (record.Month < 1 || record.Month > 12 || record.Day < 1 || record.Day > 31 || record.Hour >= 24 ||
        record.Minute >= 60 || record.Second >= 60 || record.GmtOffset < -48 || record.GmtOffset > 52) {
        return std::nullopt;
    }
    record.Identifier = r.subspan(33, idLength);
    const std::size_t systemUse = 33 + idLength + (idLength % 2 == 0 ? 1 : 0);
    if (systemUse < record.Length) {
        record.SystemUse = r.subspan(systemUse, record.Length - systemUse);
    }
    return record;
}

bool TDirRecord::IsRelocationPlaceholder() const {
    // System Use entries: signature (2), length (1), version (1), data; "CL" is 12 bytes long.
    std::size_t at = 0;
    while (at < SystemUse.size() && 4 <= SystemUse.size() - at) {
        const std::size_t length = SystemUse[at + 2];
        if (length < 4 || length > SystemUse.size() - at) {
            return false;
        }
        if (SystemUse[at] == 'C' && SystemUse[at + 1] == 'L' && length == 12) {
            return true;
        }
        at += length;
    }
    return false;
}

std::vector<TExtentPiece> ReadExtentChain(std::span<const std::uint8_t> Data, std::size_t Offset,
                                          std::size_t& End, bool& Complete) {
    std::vector<TExtentPiece> pieces;
    Complete = true;
    End = Offset + 1;
    const std::optional<TDirRecord> first = ParseDirRecord(Data, Offset);
    if (!first) {
        Complete = false;
        return pieces;
    }
    pieces.push_back({first->Extent, first->DataLength});
    End = Offset + first->Length;
    bool more = !first->IsDirectory() && first->MoreExtents();
    while (more) {
        std::size_t next = End;
        std::optional<TDirRecord> record;
        while (next < Data.size() && !(record = ParseDirRecord(Data, next))) {
            ++next;
        }
        if (!record || record->IsDirectory() ||
            !std::equal(record->Identifier.begin(), record->Identifier.end(), first->Identifier.begin(),
                        first->Identifier.end())) {
            Complete = false;
            break;
        }
        pieces.push_back({record->Extent, record->DataLength});
        more = record->MoreExtents();
        End = next + record->Length;
    }
    return pieces;
}

bool ExtentsContiguous(const std::vector<TExtentPiece>& Pieces) {
    for (std::size_t i = 0; i + 1 < Pieces.size(); ++i) {
        if (Pieces[i].Length % LogicalBlock != 0 ||
            static_cast<std::uint64_t>(Pieces[i].Start) + Pieces[i].Length / LogicalBlock !=
                Pieces[i + 1].Start) {
            return false;
        }
    }
    return true;
}

TNameEncoding DescriptorNameEncoding(std::span<const std::uint8_t> Descriptor) {
    if (Descriptor.size() < 91) {
        return TNameEncoding::Guess;
    }
    if (Descriptor[0] == 2) {
        // ISO 9660:1999 marks its enhanced descriptor with version 2.
        if (Descriptor[6] == 2) {
            return TNameEncoding::Utf8;
        }
        if (Descriptor[88] == '%' && Descriptor[89] == '/' &&
            (Descriptor[90] == '@' || Descriptor[90] == 'C' || Descriptor[90] == 'E')) {
            return TNameEncoding::Ucs2;
        }
    }
    return TNameEncoding::Ansi;
}

std::u16string Cp1252ToUtf16(std::span<const std::uint8_t> Bytes) {
    std::u16string text;
    text.reserve(Bytes.size());
    for (const std::uint8_t b : Bytes) {
        text.push_back(b >= 0x80 && b < 0xA0 ? Cp1252High[b - 0x80] : static_cast<char16_t>(b));
    }
    return text;
}

bool IsValidUtf8(std::span<const std::uint8_t> Bytes) {
    std::size_t i = 0;
    while (i < Bytes.size()) {
        const std::uint8_t lead = Bytes[i];
        std::size_t extra = 0;
        std::uint32_t value = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
            value = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            value = lead & 0x0Fu;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            value = lead & 0x07u;
        } else {
            return false;
        }
        if (extra > Bytes.size() - i - 1) {
            return false;
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((Bytes[i + k] & 0xC0) != 0x80) {
                return false;
            }
            value = (value << 6) | (Bytes[i + k] & 0x3Fu);
        }
        const std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (value < least[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

std::u16string DecodeIdentifier(std::span<const std::uint8_t> Identifier, TNameEncoding Encoding) {
    if (Encoding == TNameEncoding::Guess) {
        bool zeroAtEven = false;
        for (std::size_t i = 0; i < Identifier.size(); i += 2) {
            zeroAtEven = zeroAtEven || Identifier[i] == 0;
        }
        Encoding = Identifier.size() % 2 == 0 && zeroAtEven ? TNameEncoding::Ucs2 : TNameEncoding::Ansi;
    }
    if (Encoding == TNameEncoding::Ucs2) {
        std::u16string text;
        for (std::size_t i = 0; i + 1 < Identifier.size(); i += 2) {
            text.push_back(static_cast<char16_t>((Identifier[i] << 8) | Identifier[i + 1]));
        }
        return text;
    }
    if (Encoding == TNameEncoding::Utf8 && IsValidUtf8(Identifier)) {
        return ToUtf16(std::string_view(reinterpret_cast<const char*>(Identifier.data()), Identifier.size()));
    }
    return Cp1252ToUtf16(Identifier);
}

std::u16string ReplaceReservedCharacters(std::u16string Name) {
    for (char16_t& c : Name) {
        if (c == u'"' || c == u'*' || c == u'/' || c == u':' || c == u'<' || c == u'>' || c == u'?' ||
            c == u'\\' || c == u'|') {
            c = u'_';
        }
    }
    return Name;
}

std::size_t VersionSuffixAt(const std::u16string& Name) {
    const std::size_t at = Name.find(u';');
    return at != std::u16string::npos && at + 1 < Name.size() ? at : std::u16string::npos;
}

} // namespace recovery::cdfs
