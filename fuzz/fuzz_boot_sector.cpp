// Fuzzes the boot-sector tests and the FAT and NTFS mounts over one volume whose first sectors are the
// input: every value of the parameter blocks must be checked before it is divided by or read with.
#include "core/fat/FATChecks.h"
#include "core/fat/FATdrive.h"
#include "core/ntfs/NTFSChecks.h"
#include "core/ntfs/NTFSdrive.h"
#include "core/startup/ProgramContext.h"
#include "fuzz/MemoryDevice.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    recovery::TProgramContext context;
    context.DebugLevel = 0;
    std::vector<std::uint8_t> image(Data, Data + Size);
    image.resize(std::max<std::size_t>(image.size(), 512), 0);
    recovery::fat::IsBootSector(image);
    recovery::ntfs::IsBootSector(image);
    recovery::fuzz::TMemoryDevice device(image, 64);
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
