// Fuzzes the exFAT volume over one image whose first sectors are the input: the boot region checks,
// the root's bitmap, up-case and label entries, the entry sets of every folder (live and deleted) and
// the cluster runs of every file, so every value from the disk must be checked before it is used.
#include "core/diskio/ByteReader.h"
#include "core/exfat/ExFATChecks.h"
#include "core/exfat/ExFATDirectory.h"
#include "core/exfat/ExFATFile.h"
#include "core/exfat/ExFATStream.h"
#include "core/exfat/ExFATdrive.h"
#include "core/startup/ProgramContext.h"
#include "fuzz/MemoryDevice.h"

#include <array>
#include <cstdint>
#include <vector>

namespace {

// Reads Directory and everything below it (a few levels, a bounded number of files read).
void Walk(recovery::TCustomDirectory& Directory, int Level, int& Budget) {
    if (Level > 4 || Budget <= 0) {
        return;
    }
    Directory.ReadDirectory();
    for (const auto& child : *Directory.Children) {
        if (auto* file = dynamic_cast<recovery::TExFATFile*>(child.get())) {
            file->CalcCondition();
            std::array<std::uint8_t, 4096> head{};
            if (auto stream = file->CreateStream()) {
                stream->Read(head);
            }
            --Budget;
        } else if (auto* folder = dynamic_cast<recovery::TCustomDirectory*>(child.get())) {
            Walk(*folder, Level + 1, Budget);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    recovery::TProgramContext context;
    context.DebugLevel = 0;
    std::vector<std::uint8_t> image(Data, Data + Size);
    image.resize(std::max<std::size_t>(image.size(), 512), 0);
    recovery::exfat::ScanDirectory(image, true);
    // The boot checksum is sealed again, so mutated fields reach the checks behind it.
    image.resize(std::max<std::size_t>(image.size(), 12 * 512), 0);
    const std::uint32_t sum = recovery::exfat::BootChecksum(std::span(image.data(), 11 * 512));
    for (std::size_t at = 0; at < 512; at += 4) {
        recovery::PutLE32(image, 11 * 512 + at, sum);
    }
    recovery::fuzz::TMemoryDevice device(image, 64);
    recovery::TExFATdrive drive;
    drive.Device = &device;
    drive.PartSectors = device.TotalSec;
    if (drive.MountDrive(true)) {
        int budget = 64;
        Walk(*drive.RootDir, 0, budget);
        context.Walk.DeletedView = true;
        Walk(*drive.DeletedDir, 0, budget);
    }
    return 0;
}
