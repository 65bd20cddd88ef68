// The save driver: one saving run of recovered files and folders into a target folder. It refuses a
// target on the disk being recovered (or the image file itself) and one without room, recreates folders,
// names every saved file through SafeLeafName (numbering duplicates), calls each file's SaveTo and
// records what failed, came back damaged or doubtful, going on after a failure when the user says so.
#pragma once

#include "core/model/SaveState.h"
#include "core/startup/Result.h"

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace recovery {

class TCustomDirectory;
class TCustomDrive;
class TCustomFile;
class TCustomItem;

struct TSaveProblem {
    std::filesystem::path Path; // the saved file's path
    std::u16string Reason;      // failed: why; damaged: empty
    std::int64_t UnreadableSectors = 0;
};

struct TSaveReport {
    std::int64_t FilesSaved = 0;
    std::int64_t FoldersCreated = 0;
    std::vector<TSaveProblem> Failed;
    std::vector<TSaveProblem> Damaged;
    std::vector<TSaveProblem> Doubtful; // saved, but their content is not trusted: Reason says why
    std::int64_t Fair = 0;              // saved from a guess that holds (a deleted file read around)
    std::vector<TSaveNote> Notes;       // saved files that came back in another form
    bool Cancelled = false;
};

class TSaveDriver {
public:
    // Target is the folder everything of this run is saved below (created when missing).
    TSaveDriver(TCustomDrive& Drive, std::filesystem::path Target);

    // Refuses a target on the source's physical disk (unless allowSavingOnSameDevice), inside the source
    // image's path, or with less free space than NeededBytes.
    Result<void> CheckTarget(std::int64_t NeededBytes) const;
    // Sizes of the files below Directory (with DeletedOnly only deleted ones), for the free-space check.
    static std::int64_t TotalSize(TCustomDirectory& Directory, bool DeletedOnly);

    // Saves the children of Directory into Folder (below Target); with DeletedOnly only deleted files,
    // and a folder is made only when something is saved into it. False when the run was stopped.
    bool SaveChildren(TCustomDirectory& Directory, const std::filesystem::path& Folder, bool DeletedOnly);
    // One file into Folder; 0 stops the run.
    int SaveFile(TCustomFile& File, const std::filesystem::path& Folder);

    // Starts the progress port for Total bytes and allocates the buffer; Finish hides it again.
    void Start(std::int64_t Total);
    void Finish();

    TSaveState State;
    TSaveReport Report;
    // Replace a file that was there before this run (--overwrite); files of this run are never replaced.
    bool ReplaceExisting = false;

private:
    bool EnsureFolder(const std::filesystem::path& Folder);
    bool SaveLevel(TCustomDirectory& Directory, const std::filesystem::path& Folder, bool DeletedOnly,
                   int Level);

    TCustomDrive& Drive;
    std::filesystem::path Target;
    std::set<std::filesystem::path> Created;
    std::set<std::filesystem::path> CreatedFolders;
    std::set<std::filesystem::path> CheckedFolders;
    bool FatOrNtfsTarget = false;
};

// True when Dir lies on the same physical (whole) disk as the device node Node.
bool OnSamePhysicalDisk(const std::filesystem::path& Dir, const std::string& Node);

} // namespace recovery
