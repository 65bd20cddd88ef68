// One attribute of an MFT record or extension record as a checked view: its bytes inside the record
// buffer and its parsed header. Parse refuses an attribute whose length or offsets leave the buffer, so
// every later access (value, name, run list) stays inside it. Also the run-list entry decoder.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace recovery::ntfs {

// Attribute types used by the NTFS code.
enum : std::uint32_t {
    AttrStandardInformation = 0x10,
    AttrAttributeList = 0x20,
    AttrFileName = 0x30,
    AttrVolumeName = 0x60,
    AttrVolumeInformation = 0x70,
    AttrData = 0x80,
    AttrIndexRoot = 0x90,
    AttrIndexAllocation = 0xA0,
    AttrBitmap = 0xB0,
    AttrLoggedUtilityStream = 0x100,
    AttrEnd = 0xFFFFFFFF,
};

// Attribute flags (header offset 12).
enum : std::uint16_t { AttrFlagCompressed = 0x0001, AttrFlagEncrypted = 0x4000 };

// File name namespaces (file name value offset 65).
enum : std::uint8_t { NamespacePosix = 0, NamespaceWin32 = 1, NamespaceDos = 2, NamespaceWin32AndDos = 3 };

struct TNTFSAttr {
    std::span<const std::uint8_t> Bytes; // the whole attribute, Length bytes
    std::uint32_t Type = 0;              // 0
    std::uint32_t Length = 0;            // 4
    bool NonResident = false;            // 8
    std::uint8_t NameLength = 0;         // 9, UTF-16 characters
    std::uint16_t NameOffset = 0;        // 10
    std::uint16_t Flags = 0;             // 12
    // Resident attributes.
    std::uint32_t ValueLength = 0; // 16
    std::uint16_t ValueOffset = 0; // 20
    // Non-resident attributes.
    std::int64_t FirstVCN = 0;      // 16
    std::int64_t LastVCN = 0;       // 24
    std::uint16_t RunOffset = 0;    // 32
    std::int64_t AllocatedSize = 0; // 40
    std::int64_t DataSize = 0;      // 48

    // The attribute at Offset of Record: resident at least 24 bytes, non-resident at least 64, its
    // length, value, name and run list inside Record, sizes not negative. Nothing when any check fails.
    static std::optional<TNTFSAttr> Parse(std::span<const std::uint8_t> Record, std::size_t Offset);

    std::span<const std::uint8_t> Value() const;   // resident value (empty for non-resident)
    std::span<const std::uint8_t> RunList() const; // non-resident run list, to the attribute's end
    std::span<const std::uint8_t> NameBytes() const;
    std::u16string GetName() const;
    bool Covers(std::int64_t VCN) const { return NonResident && VCN >= FirstVCN && VCN <= LastVCN; }
    // The real size of non-resident data, else the value length.
    std::int64_t AttrDataSize() const { return NonResident ? DataSize : ValueLength; }
    std::int64_t AttrAllocSize() const { return NonResident ? AllocatedSize : ValueLength; }
};

// The attribute name rule: a wanted name of n characters matches a name of m characters when n = m and
// the first n bytes of the two UTF-16 texts are equal; no wanted name matches only unnamed attributes.
bool NameMatches(std::span<const std::uint8_t> Wanted, std::span<const std::uint8_t> Name,
                 std::uint8_t NameLength);

// One decoded run-list entry.
struct TNTFSRun {
    std::int64_t LCN = -1;   // -1 for a sparse entry
    std::uint64_t Count = 0; // clusters
};

// The decoder's position in a run list: the byte offset of the next entry and the LCN the next
// offset is added to (the last non-sparse entry's LCN, 0 at the start).
struct TRunCursor {
    std::size_t Pos = 0;
    std::int64_t Base = 0;
};

// Decodes the entry at Cursor.Pos: false at the list's end (header byte 0) or on a damaged entry
// (length bytes 0 or more than 8, more than 8 offset bytes, an entry leaving the list, an LCN that
// would overflow or fall below 0).
bool DecodeRun(std::span<const std::uint8_t> RunList, TRunCursor& Cursor, TNTFSRun& Run);

// The UTF-16 text of Count characters at Offset of Bytes (cut at the end of Bytes).
std::u16string Utf16At(std::span<const std::uint8_t> Bytes, std::size_t Offset, std::size_t Count);

// The file name attribute value: fields at their value offsets.
struct TNTFSFileName {
    std::uint64_t ParentRef = 0; // 0, low 48 bits
    std::uint64_t Created = 0;   // 8, FILETIME
    std::uint64_t Modified = 0;  // 16
    std::uint64_t Accessed = 0;  // 32
    std::int64_t RealSize = 0;   // 48
    std::uint32_t Flags = 0;     // 56; 0x10000000 = directory
    std::uint8_t Namespace = 0;  // 65
    std::u16string Name;         // 66, length at 64

    static constexpr std::uint32_t DirectoryFlag = 0x10000000;
    bool IsDirectory() const { return (Flags & DirectoryFlag) != 0; }
    // Needs the 66 header bytes and the name inside Value.
    static std::optional<TNTFSFileName> Parse(std::span<const std::uint8_t> Value);
};

constexpr std::uint64_t RecordNumber(std::uint64_t Reference) {
    return Reference & 0x0000FFFFFFFFFFFFull;
}

} // namespace recovery::ntfs
