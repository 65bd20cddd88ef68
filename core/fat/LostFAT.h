// The FAT evidence the lost-drive search looks for in raw sectors: the first sector of a FAT (its
// media entry and the chains that follow), the FAT type its entries fit, the cluster size to expect on
// a device of a given size, and the parameter block of a volume rebuilt from what was found.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace recovery::fat {

// The media values a FAT's first entry carries in its low byte.
constexpr std::array<std::uint8_t, 8> MediaValues{0xF0, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE};

// Buffer begins with the first entry of a FAT of Type: for one media value m, every bit of
// 0x0F00 + m (FAT12, first 16-bit word), 0xFF00 + m (FAT16, first word) or 0x0FFFFF00 + m (FAT32, first
// 32-bit word) is set.
bool IsFATStartOfType(std::span<const std::uint8_t> Buffer, std::uint8_t Type);
// The first type, of FAT32, FAT16 and FAT12, whose start Buffer holds; FATTypeNone when none. A FAT16
// or FAT12 start, whose second entry is all ones, passes the FAT32 test too: DetectFATType decides.
std::uint8_t FATStartType(std::span<const std::uint8_t> Buffer);

struct TFATTypeGuess {
    std::uint8_t Type = 0;
    std::uint32_t MaxValue = 0; // the largest cluster number among the entries in use
    bool Start = false;         // the buffer starts a FAT of that type
};

// Reads Buffer as FAT entries of FAT32, FAT16 and FAT12 in turn (the first two entries skipped where
// the buffer starts a FAT of that type) and takes the first type under which more than 32 neighbouring
// entries are in use and chain to each other (entry i + 1 = value of entry i + 1).
std::optional<TFATTypeGuess> DetectFATType(std::span<const std::uint8_t> Buffer);

// The sectors per cluster a format tool chooses for a volume of FATType on a device of TotalSec
// sectors, as the lost-drive search assumes until sub-directories tell otherwise; 0 when unknown.
std::uint16_t GuessSecPerClus(std::uint8_t FATType, std::int64_t TotalSec);
// The cluster size of the format tables for FAT16 and FAT32 (FAT12: 1), with 1 where they give none.
std::uint16_t TableSecPerClus(std::uint8_t FATType, std::int64_t TotalSec);

// What a volume without its boot sector is rebuilt from.
struct TRebuiltFAT {
    std::int64_t Clusters = 0;
    std::uint32_t NumFATs = 0;
    std::int64_t FATSectors = 0; // of one copy
    std::uint32_t RootClus = 0;  // FAT32
    std::uint32_t RootEntCnt = 0;
    std::uint32_t SecPerClus = 0;
    std::uint8_t Type = 0;
    bool Floppy = false; // media 0xF0 instead of 0xF8
};

// The 90 boot-sector bytes of a rebuilt volume: 512 bytes per sector, one reserved sector, the FATs
// and the root directory as given, the total clamped to 0x7FFFFFFF (the 16-bit field when it fits).
std::array<std::uint8_t, 90> BuildBootSector(const TRebuiltFAT& Volume);

// A rebuilt volume keeps, in the OEM-name bytes 3-10 of its boot bytes that no volume reads, what its
// parameter block cannot say: where its data area starts (volume-relative), the FAT type its FAT was
// found with (0: by the cluster count) and whether it has a FAT at all. So it reloads from a session
// exactly as it was built, without reading the disk.
struct TRebuiltMark {
    std::uint32_t FirstDataSector = 0;
    std::uint8_t Type = 0;
    bool NoFAT = false;
};
void PutRebuiltMark(std::span<std::uint8_t> Boot, const TRebuiltMark& Mark);
std::optional<TRebuiltMark> GetRebuiltMark(std::span<const std::uint8_t> Boot);

// Where a sub-directory start was seen: the cluster its "." record names and its device sector.
struct TDirPosition {
    std::uint32_t FirstCluster = 0;
    std::int64_t Sector = 0;
};
// The data area two sub-directories of one volume agree on.
struct TDataArea {
    std::uint32_t SecPerClus = 0; // 0: no partner
    std::int64_t DataStart = 0;   // device sector of cluster 2
    std::size_t Partner = 0;
};
// For each directory, its first partner in the list: another one with a different first cluster that
// lies on the same data area for a cluster size of 1, 2, 4, ..., 64 sectors, that data area starting
// within the device's first TotalSec sectors. Indexed by cluster size and data start, so it takes
// n log n, not n * n.
std::vector<TDataArea> PairSubDirs(const std::vector<TDirPosition>& Dirs, std::int64_t TotalSec);

} // namespace recovery::fat
