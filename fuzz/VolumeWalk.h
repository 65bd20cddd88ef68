// The walk the whole-volume fuzz targets share: the input opened as a disk image of 512-byte sectors
// (a partition table assumed as the image probe guesses it), its drives detected and mounted, every
// folder of every root listed (the Deleted tree with its deleted entries) and files saved through their
// own SaveTo into a scratch folder in memory that must be empty again afterwards.
#pragma once

#include "core/model/CustomDirectory.h"
#include "core/model/CustomDrive.h"
#include "core/model/CustomItem.h"
#include "core/model/DriveList.h"
#include "core/model/ImageProbe.h"
#include "core/model/SaveState.h"
#include "core/startup/ProgramContext.h"
#include "fuzz/MemoryDevice.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace recovery::fuzz {

// Images beyond this size are not walked: the targets are for small volumes.
constexpr std::size_t MaxImageBytes = 4 * 1024 * 1024;

// What one input may cost: listed items and saved files (a 4 MiB volume yields at most 4 MiB a file).
struct TWalkBudget {
    int Items = 4000;
    int Saves = 48;
    int InfoLines = 16; // the formatter has its own target: only the first rows are formatted
    // One saving state for the whole walk, as one saving run shares it (its buffer is allocated once).
    TSaveState State;
};

// The process's scratch folder for saved files: in /dev/shm when it exists, removed at exit.
class TSinkFolder {
public:
    TSinkFolder() {
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        Path = base / ("fuzz-sink-" + std::to_string(getpid()));
        std::filesystem::create_directories(Path);
    }
    ~TSinkFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(Path, ignored);
    }
    TSinkFolder(const TSinkFolder&) = delete;
    TSinkFolder& operator=(const TSinkFolder&) = delete;
    // Stops the process when the folder holds anything: each saved file goes where it is told and is
    // removed at once, so anything left is a file written elsewhere than the save asked.
    void CheckEmpty() const {
        std::error_code error;
        if (std::filesystem::directory_iterator(Path, error) != std::filesystem::directory_iterator()) {
            std::abort();
        }
    }
    std::filesystem::path Path;
};

// Reads Directory and every folder below it, judges each file's condition and saves it (within the
// budget) into the sink.
inline void ListAndSave(TCustomDirectory& Directory, const TSinkFolder& Sink, TWalkBudget& Budget,
                        int Level) {
    if (Level > MaxDirDepth || Budget.Items <= 0) {
        return;
    }
    if (!Directory.Children) {
        Directory.ReadDirectory();
    }
    if (!Directory.Children) {
        return;
    }
    for (const std::unique_ptr<TCustomItem>& child : *Directory.Children) {
        if (--Budget.Items <= 0) {
            return;
        }
        if (Budget.InfoLines-- > 0) {
            (void)child->GetInfoLine();
        }
        if (auto* folder = dynamic_cast<TCustomDirectory*>(child.get())) {
            ListAndSave(*folder, Sink, Budget, Level + 1);
        } else if (auto* file = dynamic_cast<TCustomFile*>(child.get())) {
            file->CalcCondition();
            if (Budget.Saves-- > 0) {
                const std::filesystem::path target = Sink.Path / "saved";
                file->SaveTo(target, Budget.State);
                std::error_code ignored;
                std::filesystem::remove(target, ignored);
                Sink.CheckEmpty();
            }
        }
    }
}

// Lists and saves every root of every drive of Drives.
inline void WalkDrives(TProgramContext& Context, TDriveList& Drives, const TSinkFolder& Sink) {
    TWalkBudget budget;
    for (std::size_t n = 0; n < Drives.Count(); ++n) {
        TCustomDrive& drive = *Drives.Items(n);
        (void)drive.GetInfoHeader();
        for (int root = 1; root <= 5; ++root) {
            if (TCustomDirectory* directory = drive.Root(root)) {
                Context.Walk.DeletedView = root == 2;
                Context.Walk.DeletedOnly = root == 2;
                ListAndSave(*directory, Sink, budget, 0);
            }
        }
    }
    Context.Walk = {};
}

// The input as an image file: 512-byte sectors (the last one zero padded), flagged as the image
// opening flags it.
inline std::vector<std::uint8_t> ImageBytes(const std::uint8_t* Data, std::size_t Size) {
    std::vector<std::uint8_t> image(Data, Data + Size);
    image.resize((image.size() + 511) / 512 * 512, 0);
    return image;
}

inline void FlagAsImage(TMemoryDevice& Device) {
    const std::size_t probed = std::min<std::size_t>(Device.Bytes.size(), 8192);
    const TImageGuess guess = ProbeImage(std::span<const std::uint8_t>(Device.Bytes.data(), probed),
                                         static_cast<std::int64_t>(Device.Bytes.size()));
    if (guess.PartitionTable) {
        Device.InfoFlags |= InfoHasPartitionTable;
    }
    Device.InfoFlags |= InfoIsImageFile;
}

// The whole walk of one input: drives detected on the image, then listed and saved.
inline void WalkImage(const std::uint8_t* Data, std::size_t Size) {
    if (Size < 512 || Size > MaxImageBytes) {
        return;
    }
    static const TSinkFolder sink;
    TProgramContext context;
    context.DebugLevel = 0;
    TMemoryDevice device(ImageBytes(Data, Size));
    FlagAsImage(device);
    TDriveList drives;
    drives.DetectDrives(device);
    WalkDrives(context, drives, sink);
}

} // namespace recovery::fuzz
