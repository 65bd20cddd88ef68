// GUID partition tables built in memory field by field: the protective MBR, both headers and both
// entry arrays of a disk, with the CRCs filled in, and a way to reseal a header after a test changed
// one of its fields (or to leave it broken).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace recovery::test {

// Type GUIDs in their on-disk byte order.
extern const std::vector<std::uint8_t> GPTBasicData;
extern const std::vector<std::uint8_t> GPTEFISystem;
extern const std::vector<std::uint8_t> GPTLinuxFilesystem;

struct TGPTEntrySpec {
    std::vector<std::uint8_t> Type; // 16 bytes; empty for an unused entry
    std::uint64_t First = 0;
    std::uint64_t Last = 0;
    std::u16string Name;
};

struct TGPTDisk {
    std::int64_t TotalSectors = 0;
    std::uint32_t SectorSize = 512;
    std::uint32_t EntryCount = 128;
    std::uint32_t EntrySize = 128;
    std::vector<TGPTEntrySpec> Entries;

    std::uint64_t ArraySectors() const;
    std::uint64_t FirstUsable() const { return 2 + ArraySectors(); }
    std::uint64_t LastUsable() const;
    std::int64_t BackupHeaderLBA() const { return TotalSectors - 1; }
    std::int64_t BackupArrayLBA() const;
    // Sector -> bytes (a whole number of sectors): the protective MBR, the primary header and array,
    // the backup array and header.
    std::map<std::int64_t, std::vector<std::uint8_t>> Sectors() const;
};

// Recomputes the header CRC of a header sector (after a test changed a field).
void SealGPTHeader(std::vector<std::uint8_t>& Header);

} // namespace recovery::test
