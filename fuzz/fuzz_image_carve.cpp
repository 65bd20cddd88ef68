// Fuzzes the raw carve over whole small images: every sector goes through the signature scan with the
// program's own database as carve runs it (the MPEG detectors, costly per byte, have fuzz_mpeg), the
// format walkers cut each find, and every carved file is listed and saved.
#include "core/diskio/SectorScan.h"
#include "core/raw/FileSigDataBase.h"
#include "core/raw/RawAnalyser.h"
#include "fuzz/VolumeWalk.h"

#include <cstdint>
#include <cstdlib>

namespace {

// The database the build compiled from data/signatures.txt, loaded and indexed once.
const recovery::TFileSigDataBase& SignatureBase() {
    static const recovery::TFileSigDataBase base = [] {
        recovery::TFileSigDataBase loaded;
        if (loaded.Load(RECOVERY_FUZZ_SIGDB) != recovery::TFileSigLoadStatus::Loaded) {
            std::abort();
        }
        loaded.BuildIndex();
        return loaded;
    }();
    return base;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    if (Size < 512 || Size > recovery::fuzz::MaxImageBytes) {
        return 0;
    }
    static const recovery::fuzz::TSinkFolder sink;
    const recovery::TFileSigDataBase& base = SignatureBase();
    recovery::TProgramContext context;
    context.DebugLevel = 0;
    recovery::fuzz::TMemoryDevice device(recovery::fuzz::ImageBytes(Data, Size));
    recovery::fuzz::FlagAsImage(device);
    recovery::TDriveList drives;
    recovery::TRawAnalyser analyser(base, &drives);
    analyser.AnalyseSecStart(device);
    recovery::TSectorScanSettings settings;
    settings.FirstSector = 0;
    settings.LastSector = device.TotalSec - 1;
    recovery::ScanSectors(device, settings, [&](std::int64_t Sector, std::span<const std::uint8_t> Sectors) {
        analyser.AnalyseSec(device, Sector, Sectors);
    });
    analyser.AnalyseSecStop(true);
    recovery::fuzz::WalkDrives(context, drives, sink);
    return 0;
}
