// Fuzzes FAT directory reading: a fixed FAT16 volume (512-byte clusters) whose first FAT sector, fixed
// root (512 records) and first data clusters are the input, so long-name sets, deleted entries, dot
// entries and the chains and folders they point to are all chosen by the data. Every folder is read in
// the live and the Deleted view and each file's condition and deleted reading are judged.
#include "core/diskio/ByteReader.h"
#include "core/fat/FATDirectory.h"
#include "core/fat/FATFile.h"
#include "core/fat/FATdrive.h"
#include "fuzz/VolumeWalk.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t SectorBytes = 512;
constexpr std::uint32_t TotalSectors = 8192; // 8095 clusters: FAT16
constexpr std::uint16_t FATSectors = 32;
constexpr std::uint16_t RootEntries = 512;
constexpr std::size_t FirstFATSector = 1;
constexpr std::size_t RootSector = FirstFATSector + 2 * FATSectors;
constexpr std::size_t RootBytes = RootEntries * 32;
constexpr std::size_t DataSector = RootSector + RootBytes / SectorBytes;

std::vector<std::uint8_t> BootSector() {
    std::vector<std::uint8_t> boot(SectorBytes, 0);
    const std::uint8_t jump[] = {0xEB, 0x3C, 0x90};
    std::memcpy(boot.data(), jump, sizeof jump);
    std::memcpy(boot.data() + 3, "MSDOS5.0", 8);
    recovery::PutLE16(boot, 11, static_cast<std::uint16_t>(SectorBytes));
    boot[13] = 1;                             // sectors per cluster
    recovery::PutLE16(boot, 14, 1);           // reserved sectors
    boot[16] = 2;                             // FAT copies
    recovery::PutLE16(boot, 17, RootEntries); // root entries
    boot[21] = 0xF8;                          // media
    recovery::PutLE16(boot, 22, FATSectors);  // sectors per FAT
    recovery::PutLE16(boot, 24, 63);
    recovery::PutLE16(boot, 26, 255);
    recovery::PutLE32(boot, 32, TotalSectors); // total sectors
    boot[36] = 0x80;
    boot[38] = 0x29;
    std::memcpy(boot.data() + 43, "FUZZ       ", 11);
    std::memcpy(boot.data() + 54, "FAT16   ", 8);
    boot[510] = 0x55;
    boot[511] = 0xAA;
    return boot;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    // The first FAT sector, the root and at most 128 data clusters.
    if (Size > SectorBytes + RootBytes + 128 * SectorBytes) {
        return 0;
    }
    static const recovery::fuzz::TSinkFolder sink;
    static const std::vector<std::uint8_t> boot = BootSector();
    std::vector<std::uint8_t> image((DataSector + 128) * SectorBytes, 0);
    std::copy(boot.begin(), boot.end(), image.begin());
    const std::size_t fatBytes = std::min(Size, SectorBytes);
    for (const std::size_t copy : {FirstFATSector, FirstFATSector + FATSectors}) {
        std::copy_n(Data, fatBytes, image.begin() + static_cast<std::ptrdiff_t>(copy * SectorBytes));
    }
    if (Size > SectorBytes) {
        std::copy(Data + SectorBytes, Data + Size,
                  image.begin() + static_cast<std::ptrdiff_t>(RootSector * SectorBytes));
    }
    recovery::TProgramContext context;
    context.DebugLevel = 0;
    recovery::fuzz::TMemoryDevice device(std::move(image), TotalSectors - (DataSector + 128));
    recovery::TFATdrive drive;
    drive.Device = &device;
    drive.PartSectors = device.TotalSec;
    if (!drive.MountDrive(true)) {
        std::abort(); // the boot sector is a valid one
    }
    recovery::fuzz::TWalkBudget budget;
    for (const int root : {1, 2}) {
        context.Walk.DeletedView = root == 2;
        context.Walk.DeletedOnly = root == 2;
        if (recovery::TCustomDirectory* directory = drive.Root(root)) {
            recovery::fuzz::ListAndSave(*directory, sink, budget, 0);
        }
    }
    return 0;
}
