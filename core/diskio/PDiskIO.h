// The physical disk back-end: whole disks by BIOS-style number (0 and 1 floppies, 128 + n hard disk n).
// The platform folder supplies the implementation (block devices on Linux, \\.\PhysicalDriveN on
// Windows); sector devices reach a disk only through this interface.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/diskio/DiskIOConfig.h"
#include "core/diskio/DriveInfo.h"

namespace recovery {

class TPDiskIO {
public:
    virtual ~TPDiskIO() = default;

    // Closes the open disk and forgets cached knowledge; called before devices are detected.
    virtual void Init() = 0;
    virtual bool GetDriveInfo(int DiskNo, TDriveInfo& Info) = 0;
    // Reads Count sectors of the disk's own size; Buffer must hold them all, else the call fails.
    virtual bool ReadSectors(int DiskNo, std::uint32_t Count, std::span<std::uint8_t> Buffer, std::int64_t Sector) = 0;
    virtual bool WriteSectors(int DiskNo, std::uint32_t Count, std::uint8_t Flag, std::span<const std::uint8_t> Buffer,
                              std::int64_t Sector) = 0;
    // Every disk the back-end can name, readable or not, in number order.
    virtual std::vector<TDiskEntry> ListDisks() = 0;

    bool UseINT13 = true;
    bool UseINT13EXT = true;
};

// Creates this platform's back-end. Failures are logged; the back-end then lists no readable disk.
std::unique_ptr<TPDiskIO> CreatePDiskIO(const TDiskIOConfig& Config = {});

} // namespace recovery
