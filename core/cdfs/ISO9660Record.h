// ISO 9660 directory records and volume descriptors as the CD file system reads them: one record parsed
// and checked against the bytes of its directory, the name encoding a descriptor stands for (Joliet,
// ISO 9660:1999 or plain 8-bit names) and the identifier turned into the name the tree shows.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace recovery::cdfs {

constexpr std::size_t MinRecordLength = 33;
constexpr std::uint8_t FlagDirectory = 0x02;
constexpr std::uint8_t FlagMultiExtent = 0x80;
constexpr std::uint32_t LogicalBlock = 2048;

struct TDirRecord {
    std::uint8_t Length = 0;                  // 0
    std::uint32_t Extent = 0;                 // 2, both-endian
    std::uint32_t DataLength = 0;             // 10, both-endian
    std::uint8_t Year = 0;                    // 18, years since 1900
    std::uint8_t Month = 0;                   // 19
    std::uint8_t Day = 0;                     // 20
    std::uint8_t Hour = 0;                    // 21
    std::uint8_t Minute = 0;                  // 22
    std::uint8_t Second = 0;                  // 23
    std::int8_t GmtOffset = 0;                // 24, quarter hours
    std::uint8_t Flags = 0;                   // 25
    std::uint16_t VolumeSeq = 0;              // 28, both-endian
    std::span<const std::uint8_t> Identifier; // 33, length at 32
    std::span<const std::uint8_t> SystemUse;  // behind the identifier (and its padding byte)
    bool CopiesDiffer = false; // a both-endian field whose big-endian copy disagrees (the little one counts)

    bool IsDirectory() const { return (Flags & FlagDirectory) != 0; }
    bool MoreExtents() const { return (Flags & FlagMultiExtent) != 0; }
    // The "." and ".." records: a one-byte identifier 0 or 1.
    bool IsSelfOrParent() const { return Identifier.size() == 1 && Identifier[0] <= 1; }
    // A Rock Ridge "CL" entry: the record only marks where a deep folder was moved from (its data lies in
    // the moved folder, which the tree lists where it was moved to).
    bool IsRelocationPlaceholder() const;
};

// The record at Offset of a directory's Data, when it is one: length not 0, at least 33 + its identifier
// (of at least one byte), inside Data, a plausible date. Both-endian fields are read little-endian.
std::optional<TDirRecord> ParseDirRecord(std::span<const std::uint8_t> Data, std::size_t Offset);

// One extent of a multi-extent chain as its record gives it.
struct TExtentPiece {
    std::uint32_t Start = 0;
    std::uint32_t Length = 0;
};

// The extent of the file record at Offset and, while the records carry flag 0x80, those of the records
// of the same identifier that follow it. End is where the record after the chain may start; Complete is
// false when the chain ends without its last record.
std::vector<TExtentPiece> ReadExtentChain(std::span<const std::uint8_t> Data, std::size_t Offset,
                                          std::size_t& End, bool& Complete);
// Whether the pieces lie one behind the other (every piece but the last of whole sectors).
bool ExtentsContiguous(const std::vector<TExtentPiece>& Pieces);

enum class TNameEncoding : std::uint8_t {
    Guess, // no descriptor known: 16-bit when the identifier looks like it
    Ansi,  // 8-bit names in the ANSI code page (Windows-1252)
    Ucs2,  // Joliet: big-endian 16-bit characters
    Utf8,  // ISO 9660:1999: 8-bit names, UTF-8 when valid, else Windows-1252
};

// What a volume descriptor's names are: a supplementary descriptor (type 2) has 16-bit names only with a
// Joliet escape sequence at bytes 88-90; an enhanced one (version 2) has 8-bit names.
TNameEncoding DescriptorNameEncoding(std::span<const std::uint8_t> Descriptor);

// The identifier as text, as it is stored (version suffix and all).
std::u16string DecodeIdentifier(std::span<const std::uint8_t> Identifier, TNameEncoding Encoding);

// The characters a name may not hold on the target replaced by "_".
std::u16string ReplaceReservedCharacters(std::u16string Name);
// Where a version suffix starts: the first ";" before the last character, npos without one.
std::size_t VersionSuffixAt(const std::u16string& Name);

// Windows-1252 bytes as text.
std::u16string Cp1252ToUtf16(std::span<const std::uint8_t> Bytes);
// True when Bytes are well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool IsValidUtf8(std::span<const std::uint8_t> Bytes);

} // namespace recovery::cdfs
