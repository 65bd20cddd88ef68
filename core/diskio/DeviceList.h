// The sector devices the program knows: the machine's partitions and CD/DVD drives (logical back-end),
// its whole disks (physical back-end) and the image files the user opened. It names each device, and
// finds for a device read from a session file the matching device of this run.
#pragma once

#include "core/diskio/Device.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace recovery {

class IProgress;
class TLocalDevice;

class TDeviceList {
public:
    std::size_t Count() const { return Devices.size(); }
    TDevice* Items(std::size_t Index) const {
        return Index < Devices.size() ? Devices[Index].get() : nullptr;
    }
    int IndexOf(const TDevice* Device) const;
    TDevice* Add(std::unique_ptr<TDevice> Device);
    void Clear() {
        Devices.clear();
        Unreadable.clear();
    }

    // Fills the list from both back-ends of the program context. StatusDialog may be null.
    void DetectDevices(IProgress* StatusDialog = nullptr);
    std::u16string GetDescription(std::size_t Index, bool WithSize) const;
    // The listed device that matches one read from a session file, or null.
    TDevice* FindEqual(const TDevice& Device) const;
    // Adds the disk (Driver 0) or drive (Driver 1) a back-end listed, named and numbered as detection does.
    TLocalDevice* AddLocalDevice(const TDiskEntry& Entry, std::uint8_t Driver);
    TLocalDevice* FirstLogical() const;
    TLocalDevice* NextLogical(const TDevice* Device) const;
    // The whole disks the last detection saw but could not open, each with its reason; they are shown,
    // never used.
    const std::vector<TDiskEntry>& UnreadableDisks() const { return Unreadable; }

private:
    std::vector<std::unique_ptr<TDevice>> Devices;
    std::vector<TDiskEntry> Unreadable;
    // Physical devices counted per type (unknown, floppy, removable, fixed, CD) for DevNumber.
    std::array<std::uint16_t, 5> TypeCounters{};
};

// The size appended to a device name: "   (74.53 GB)".
std::u16string DeviceSizeText(std::int64_t TotalSec, std::uint32_t BytesPerSec);

} // namespace recovery
