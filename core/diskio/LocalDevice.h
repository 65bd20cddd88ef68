// A disk, partition, removable medium or CD/DVD drive of this machine, reached through one of the two
// disk back-ends of the program context: Driver 0 the physical one (whole disks by number), Driver 1
// the logical one (partitions and CD/DVD drives by drive number).
#pragma once

#include "core/diskio/Device.h"
#include "core/startup/NativeText.h"

#include <string>

namespace recovery {

enum : std::uint8_t { DriverPhysical = 0, DriverLogical = 1 };

class TLocalDevice : public TDevice {
public:
    bool ReadSectors(std::uint32_t Count, std::span<std::uint8_t> Buffer, std::int64_t Sector) override;
    bool WriteSectors(std::uint32_t Count, std::span<const std::uint8_t> Buffer, std::uint8_t Flag,
                      std::int64_t Sector) override;
    const char* ClassName() const override { return "TLOCALDEVICE"; }
    void SaveToStream(TSessionWriter& Stream) const override;
    bool LoadFromStream(TSessionReader& Stream, std::string& Fault) override;

    // Audio is read from CD/DVD drives of the logical back-end only (ReadAudioSectors of TDevice).
    bool SupportsAudio() const override { return Driver == DriverLogical && DevType == DevTypeCDROM; }

    std::uint8_t Driver = DriverPhysical;
    std::uint32_t DriveNo = 0;
    // Not in the session record: the device node and what the listing calls the device.
    std::string NodePath;
    std::string DisplayPath;

protected:
    std::filesystem::path SourcePath() const override { return PathFromUtf8(NodePath); }
    bool ReadAudioRun(std::int64_t StartSec, std::uint32_t Count, std::span<std::uint8_t> Buffer) override;
};

} // namespace recovery
