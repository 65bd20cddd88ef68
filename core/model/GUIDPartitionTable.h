// GUID partition tables: the primary header at LBA 1 (in the device's sector size) with its entry
// array, checked by signature, revision, size, both CRC32s and the usable range, or the backup header
// at the last LBA when the primary fails. The drive list mounts the used entries like MBR partitions.
#pragma once

#include "core/startup/Result.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace recovery {

class TDevice;

using TGuid = std::array<std::uint8_t, 16>;

struct TGPTPartition {
    TGuid TypeGuid{};
    std::int64_t FirstLBA = 0;
    std::int64_t LastLBA = 0; // inclusive
    std::u16string Name;      // the entry's UTF-16 name, cut at its first NUL
    std::int64_t Sectors() const { return LastLBA - FirstLBA + 1; }
};

// The header fields the table uses (offsets in the header sector).
struct TGPTHeader {
    std::uint32_t Revision = 0;          // 8
    std::uint32_t HeaderSize = 0;        // 12
    std::uint32_t HeaderCRC32 = 0;       // 16
    std::uint64_t MyLBA = 0;             // 24
    std::uint64_t AlternateLBA = 0;      // 32
    std::uint64_t FirstUsableLBA = 0;    // 40
    std::uint64_t LastUsableLBA = 0;     // 48
    std::uint64_t PartitionEntryLBA = 0; // 72
    std::uint32_t NumberOfEntries = 0;   // 80
    std::uint32_t SizeOfEntry = 0;       // 84
    std::uint32_t EntryArrayCRC32 = 0;   // 88
};

struct TGPTTable {
    TGPTHeader Header;
    bool FromBackup = false;
    std::vector<TGPTPartition> Partitions; // used entries in entry order, checked and clamped
};

// The entry array is read only up to this size.
constexpr std::uint64_t MaxGPTEntryArrayBytes = 1024 * 1024;

// The CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320), as the table's headers and arrays use it.
std::uint32_t Crc32(std::span<const std::uint8_t> Bytes);
// Parses and checks a header sector that should lie at ExpectedLBA of a device of TotalSectors
// sectors of SectorSize bytes; the error says which check failed.
Result<TGPTHeader> ParseGPTHeader(std::span<const std::uint8_t> Sector, std::uint64_t ExpectedLBA,
                                  std::int64_t TotalSectors, std::uint32_t SectorSize);
// The table of Device: the primary, else the backup (logged); an error when both fail (the reasons
// of both in the message).
Result<TGPTTable> ReadGPT(TDevice& Device);

// "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7": the mixed-endian text form of a GUID.
std::string GuidText(const TGuid& Guid);
// A readable name of the common partition types, else the GUID's text.
std::string GPTTypeName(const TGuid& Guid);

} // namespace recovery
