// Fuzzes the NTFS reader over one volume that is the input: mounting, the index walk of every folder
// (bounded), the Deleted tree from the MFT's unused records, and reading each file's data through its
// runs and compressed units. Every length, offset and run from the volume must be checked before use.
#include "core/ntfs/NTFSDirectory.h"
#include "core/ntfs/NTFSFile.h"
#include "core/ntfs/NTFSStream.h"
#include "core/ntfs/NTFSdrive.h"
#include "core/startup/ProgramContext.h"
#include "fuzz/MemoryDevice.h"

#include <cstdint>
#include <vector>

namespace {

// Reads every file below Directory (at most Budget items in all).
void Walk(recovery::TCustomDirectory& Directory, int Level, int& Budget) {
    if (Level > 8 || Budget <= 0) {
        return;
    }
    if (!Directory.Children) {
        Directory.ReadDirectory();
    }
    if (!Directory.Children) {
        return;
    }
    std::vector<std::uint8_t> buffer(65536);
    for (const std::unique_ptr<recovery::TCustomItem>& child : *Directory.Children) {
        if (--Budget <= 0) {
            return;
        }
        if (auto* file = dynamic_cast<recovery::TNTFSFile*>(child.get())) {
            if (std::unique_ptr<recovery::TNTFSStream> stream = file->CreateStream()) {
                for (int i = 0; i < 4 && stream->Read(buffer) == buffer.size(); ++i) {
                }
            }
        } else if (auto* folder = dynamic_cast<recovery::TCustomDirectory*>(child.get())) {
            Walk(*folder, Level + 1, Budget);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    if (Size < 512 || Size > 8 * 1024 * 1024) {
        return 0;
    }
    recovery::TProgramContext context;
    context.DebugLevel = 0;
    recovery::fuzz::TMemoryDevice device(std::vector<std::uint8_t>(Data, Data + Size));
    recovery::TNTFSdrive drive;
    drive.Device = &device;
    drive.PartSectors = device.TotalSec;
    if (!drive.MountDrive(true)) {
        return 0;
    }
    int budget = 2000;
    Walk(*drive.RootDir, 0, budget);
    budget = 2000;
    Walk(*drive.DeletedDir, 0, budget);
    return 0;
}
