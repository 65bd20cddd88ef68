// The quick lost-drive scan's walk over a device: it visits only the sectors where a volume can begin
// (one track in, every cylinder and every 2048-sector boundary, one track after an extended boot
// record), reads a few sectors around each and hands them to a probe that knows the file systems.
// Sector positions are 64-bit throughout, so disks beyond 2 TiB are walked to their end.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace recovery {

class IProgress;
class TDevice;

// The boundaries the walk stops at.
struct TQuickScanGeometry {
    // The standard geometry of images and of devices that report none: 63 sectors, 255 heads.
    static constexpr std::uint32_t StandardSecPerTrack = 63;
    static constexpr std::int64_t StandardSecPerCyl = 255 * 63;
    static constexpr std::int64_t AlignSectors = 2048;

    std::uint32_t SecPerTrack = StandardSecPerTrack;
    std::int64_t SecPerCyl = StandardSecPerCyl;
    // A second cylinder size whose boundaries are visited too (0: none): disks that report their own
    // geometry are still walked on the 255 x 63 boundaries most partitioning tools used.
    std::int64_t ExtraSecPerCyl = 0;

    // Image files keep one sector per track, so they use the standard geometry; a geometry of 0 falls
    // back to it as well.
    static TQuickScanGeometry ForDevice(const TDevice& Device);
    // The next position after Sector: the end of the first track, one track on after an extended boot
    // record, else the nearest boundary strictly above Sector. Always greater than Sector.
    std::int64_t NextSector(std::int64_t Sector, bool AfterEPBR) const;
};

// Sector is an extended partition boot record: signature 55 AA and every used entry looks like a
// logical drive one track after it or a next record on a cylinder boundary (status 0, start head and
// start sector 0 or 1), and the used entries count between 1 and TotalSec sectors (summed in 64 bits).
bool IsEPBR(std::span<const std::uint8_t> Sector, const TQuickScanGeometry& Geometry, std::int64_t TotalSec);

// The sectors read around one visited position: from First on, Count sectors of BytesPerSec bytes.
struct TQuickScanWindow {
    std::int64_t First = 0;
    std::int64_t Count = 0;
    std::uint32_t BytesPerSec = 0;
    std::span<const std::uint8_t> Bytes;
    // The bytes of Sector (at least 512, zero padded), or an empty span when it is not in the window.
    std::span<const std::uint8_t> At(std::int64_t Sector) const;
};

// How many sectors before and after a visited position the window holds: the sector before it (the
// last one of a volume that ends there, where NTFS keeps its boot sector copy) and six after it (where
// FAT32 keeps its copy).
constexpr std::int64_t QuickScanBefore = 1;
constexpr std::int64_t QuickScanAfter = 6;

// Called for each visited position with its window; returns the number of drives it added. Called once
// more after the last position with Sector = EndSec + 1, so a copy in the range's last sector is seen.
using TQuickScanProbe = std::function<int(std::int64_t Sector, const TQuickScanWindow& Window)>;

struct TQuickScanResult {
    bool Cancelled = false;
    bool EmptyRange = false;
    std::int64_t Visited = 0;
    std::int64_t DrivesFound = 0;
};

// Walks StartSec..EndSec (EndSec inclusive, clipped to the device). StartSec itself is not visited.
// Caching is off during the walk and restored after it.
TQuickScanResult RunQuickScan(TDevice& Device, std::int64_t StartSec, std::int64_t EndSec,
                              IProgress* Progress, const TQuickScanProbe& Probe);

} // namespace recovery
