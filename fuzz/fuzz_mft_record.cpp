// Fuzzes the MFT: a fixed NTFS volume (4 KiB clusters, 1 KiB records, 4 KiB index blocks) whose MFT
// and the clusters behind it are the input, so records with their fix-ups, attributes, run lists,
// attribute lists, index roots and index blocks and compressed data are all chosen by the data. The
// volume is mounted, every folder listed live and deleted, and files are saved through their runs.
#include "core/ntfs/NTFSdrive.h"
#include "fuzz/VolumeWalk.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t SectorBytes = 512;
constexpr std::uint64_t TotalSectors = 8192; // 1024 clusters of 4 KiB
constexpr std::uint64_t MFTLcn = 4;
constexpr std::size_t MFTSector = MFTLcn * 8;
constexpr std::size_t MaxInput = 512 * 1024;

std::vector<std::uint8_t> BootSector() {
    std::vector<std::uint8_t> boot(SectorBytes, 0);
    const std::uint8_t jump[] = {0xEB, 0x52, 0x90};
    std::memcpy(boot.data(), jump, sizeof jump);
    std::memcpy(boot.data() + 3, "NTFS    ", 8);
    boot[21] = 0xF8;
    recovery::TNTFSBootParams params;
    params.BytesPerSector = 512;
    params.SectorsPerCluster = 8;
    params.TotalSectors = TotalSectors - 1;
    params.MFTStartLcn = MFTLcn;
    params.MFTMirrLcn = 512;
    params.ClustersPerFileRecord = 0xF6; // 2^10 bytes
    params.ClustersPerIndexBlock = 1;
    params.Store(boot);
    boot[510] = 0x55;
    boot[511] = 0xAA;
    return boot;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    if (Size > MaxInput) {
        return 0;
    }
    static const recovery::fuzz::TSinkFolder sink;
    static const std::vector<std::uint8_t> boot = BootSector();
    std::vector<std::uint8_t> image(
        MFTSector * SectorBytes + (Size + SectorBytes - 1) / SectorBytes * SectorBytes, 0);
    std::copy(boot.begin(), boot.end(), image.begin());
    std::copy(Data, Data + Size, image.begin() + static_cast<std::ptrdiff_t>(MFTSector * SectorBytes));
    const auto sectors = static_cast<std::int64_t>(image.size() / SectorBytes);
    recovery::TProgramContext context;
    context.DebugLevel = 0;
    recovery::fuzz::TMemoryDevice device(std::move(image), static_cast<std::int64_t>(TotalSectors) - sectors);
    recovery::TNTFSdrive drive;
    drive.Device = &device;
    drive.PartSectors = device.TotalSec;
    if (!drive.MountDrive(true)) {
        return 0;
    }
    // The records themselves, as the Deleted tree and the lost-data scan take them.
    std::vector<std::uint8_t> record = drive.NewRecordBuf();
    for (std::uint32_t n = 0; n < 64 && n * 1024ull < Size; ++n) {
        if (drive.ReadFileRecord(n, record)) {
            (void)drive.FindAttributeFileName(record);
        }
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
