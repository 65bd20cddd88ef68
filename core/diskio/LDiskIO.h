// The logical disk back-end: volumes (partitions) and CD/DVD drives by drive number 1..N. CD/DVD drives
// are read through SCSI commands (TIoctlScsi); everything else like a disk.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/diskio/DiskIOConfig.h"
#include "core/diskio/DriveInfo.h"

namespace recovery {

class TLDiskIO {
public:
    static constexpr std::size_t TocSize = 804;
    static constexpr std::size_t FullTocSize = 1104;

    virtual ~TLDiskIO() = default;

    virtual void Init() = 0;
    virtual bool GetDriveInfo(int DriveNo, TDriveInfo& Info) = 0;
    virtual bool ReadSectors(int DriveNo, std::uint32_t Count, std::span<std::uint8_t> Buffer, std::int64_t Sector) = 0;
    virtual bool WriteSectors(int DriveNo, std::uint32_t Count, std::span<const std::uint8_t> Buffer, std::int64_t Sector) = 0;
    // CD audio sectors of 2352 bytes; CD/DVD drives only.
    virtual bool ReadAudio(int DriveNo, std::int64_t StartSec, std::span<std::uint8_t> Buffer, std::uint32_t Count) = 0;
    // Fills the TOC (format 0) and the full TOC (format 2); true when either could be read.
    virtual bool ReadTOC(int DriveNo, std::span<std::uint8_t, TocSize> Toc, std::span<std::uint8_t, FullTocSize> FullToc) = 0;
    virtual std::vector<TDiskEntry> ListDrives() = 0;

    bool UseINT25 = true;
};

std::unique_ptr<TLDiskIO> CreateLDiskIO(const TDiskIOConfig& Config = {});

} // namespace recovery
