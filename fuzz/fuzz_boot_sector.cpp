// Fuzzes the boot-sector tests and the FAT and NTFS mounts over one volume whose first sectors are the
// input: every value of the parameter blocks must be checked before it is divided by or read with.
#include "core/diskio/Device.h"
#include "core/fat/FATChecks.h"
#include "core/fat/FATdrive.h"
#include "core/ntfs/NTFSChecks.h"
#include "core/ntfs/NTFSdrive.h"
#include "core/startup/ProgramContext.h"

#include <cstdint>
#include <vector>

namespace {

class TMemoryDevice final : public recovery::TDevice {
public:
    explicit TMemoryDevice(std::vector<std::uint8_t> Image) : Bytes(std::move(Image)) {
        BytesPerSec = 512;
        TotalSec = static_cast<std::int64_t>(Bytes.size() / 512) + 64;
    }
    bool ReadSectors(std::uint32_t Count, std::span<std::uint8_t> Buffer, std::int64_t Sector) override {
        for (std::size_t i = 0; i < static_cast<std::size_t>(Count) * 512; ++i) {
            const std::size_t at = static_cast<std::size_t>(Sector) * 512 + i;
            Buffer[i] = at < Bytes.size() ? Bytes[at] : 0;
        }
        return true;
    }
    bool WriteSectors(std::uint32_t, std::span<const std::uint8_t>, std::uint8_t, std::int64_t) override {
        return false;
    }
    std::vector<std::uint8_t> Bytes;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    recovery::TProgramContext context;
    context.DebugLevel = 0;
    std::vector<std::uint8_t> image(Data, Data + Size);
    image.resize(std::max<std::size_t>(image.size(), 512), 0);
    recovery::fat::IsBootSector(image);
    recovery::ntfs::IsBootSector(image);
    TMemoryDevice device(image);
    recovery::TFATdrive fat;
    fat.Device = &device;
    fat.PartSectors = device.TotalSec;
    if (fat.MountDrive(true)) {
        for (std::uint32_t n = 0; n < 64; ++n) {
            fat.GetFAT(n, 0);
            fat.NextCluster(n, true);
        }
    }
    recovery::TNTFSdrive ntfs;
    ntfs.Device = &device;
    ntfs.PartSectors = device.TotalSec;
    ntfs.MountDrive(true);
    return 0;
}
