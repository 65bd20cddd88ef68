// recovery-cli ls: the items of a drive's roots as a table or as JSON lines (path, type, size, deleted
// and lost flags, condition, first cluster, modification time, the path recover saves it under), one
// folder or, with -r, whole trees.
#include "cli/CliApp.h"
#include "cli/CliSource.h"
#include "cli/ConsoleText.h"
#include "cli/ItemPaths.h"
#include "cli/Json.h"
#include "cli/LostSearch.h"
#include "core/cdfs/CDFSDirectory.h"
#include "core/cdfs/CDFSFile.h"
#include "core/config/Translation.h"
#include "core/exfat/ExFATDirectory.h"
#include "core/exfat/ExFATFile.h"
#include "core/fat/FATDirectory.h"
#include "core/fat/FATFile.h"
#include "core/model/CustomDirectory.h"
#include "core/model/DosTime.h"
#include "core/model/DriveList.h"
#include "core/model/SaveFiles.h"
#include "core/ntfs/NTFSDirectory.h"
#include "core/ntfs/NTFSFile.h"
#include "core/startup/Format.h"

#include <algorithm>
#include <charconv>

namespace recovery::cli {

namespace {

struct TLsOptions {
    bool Json = false;
    bool Recursive = false;
    bool HeaderShown = false;
};

// The path as the table shows it: in double quotes (with " and \ escaped) when a name in it begins or
// ends with a blank, so the blank is seen.
std::string TablePath(const std::string& Path) {
    bool blankAtEnd = false;
    std::size_t start = 0;
    while (start <= Path.size()) {
        std::size_t end = Path.find('/', start);
        if (end == std::string::npos) {
            end = Path.size();
        }
        if (end > start &&
            (Path[start] == ' ' || Path[start] == '\t' || Path[end - 1] == ' ' || Path[end - 1] == '\t')) {
            blankAtEnd = true;
        }
        start = end + 1;
    }
    const std::string shown = EscapeForLog(Path);
    if (!blankAtEnd) {
        return shown;
    }
    std::string quoted = "\"";
    for (const char c : shown) {
        if (c == '"' || c == '\\') {
            quoted.push_back('\\');
        }
        quoted.push_back(c);
    }
    return quoted + "\"";
}

// Where recover --to DIR writes Item, relative to DIR: "<drive>/<root>/" and every name below the root
// made safe as the save driver makes it (a name that an earlier item of the same run took is numbered
// there in addition). Built from the items themselves, so names holding "/" or ".." stay unambiguous.
std::string SavedPath(const TCustomItem& Item, int RootIndex, std::size_t DriveIndex) {
    std::vector<std::string> parts;
    const TCustomItem* at = &Item;
    for (int depth = 0; at != nullptr && at->Parent != nullptr && depth <= MaxDirDepth; ++depth) {
        parts.push_back(SafeLeafName(at->GetName(), false));
        at = at->Parent;
    }
    std::string path = std::to_string(DriveIndex) + "/" + RootName(RootIndex);
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
        path += "/" + *part;
    }
    return path;
}

// Where a copy under Searched was found: its Location ("Root\\a") with "/" between the names.
std::string SearchedLocation(const TCustomItem& Item) {
    std::string location = ToUtf8(Item.Location);
    std::replace(location.begin(), location.end(), '\\', '/');
    return location;
}

void PrintItem(TCliContext& Context, TLsOptions& Options, std::size_t DriveIndex, TCustomItem& Item,
               int RootIndex) {
    auto* fatFile = dynamic_cast<TFATFile*>(&Item);
    auto* file = dynamic_cast<TCustomFile*>(&Item);
    if (file != nullptr) {
        file->CalcCondition();
    }
    const auto* fatDirectory = dynamic_cast<const TFATDirectory*>(&Item);
    const std::int64_t size = file != nullptr ? file->Size : 0;
    const bool deleted = (Item.ItemFlags & ItemDeleted) != 0;
    const bool lost = (Item.ItemFlags & ItemLost) != 0;
    // Folders have a condition only when they are deleted.
    const char* condition = file != nullptr || deleted ? ConditionWord(Item.Condition) : "unknown";
    const auto* ntfsFile = dynamic_cast<const TNTFSFile*>(&Item);
    const auto* ntfsDirectory = dynamic_cast<const TNTFSDirectory*>(&Item);
    std::int64_t cluster = fatFile != nullptr ? fatFile->FirstCluster
                                              : (fatDirectory != nullptr ? fatDirectory->FirstCluster : 0);
    if (ntfsFile != nullptr) {
        cluster = ntfsFile->RawClus;
    } else if (const auto* exfatFile = dynamic_cast<const TExFATFile*>(&Item)) {
        cluster = exfatFile->FirstCluster;
    } else if (const auto* exfatDirectory = dynamic_cast<const TExFATDirectory*>(&Item)) {
        cluster = exfatDirectory->FirstCluster;
    } else if (const auto* cdFile = dynamic_cast<const TCDFSFile*>(&Item)) {
        cluster = cdFile->Extent; // the first sector on the disc
    } else if (const auto* cdDirectory = dynamic_cast<const TCDFSDirectory*>(&Item)) {
        cluster = cdDirectory->Extent;
    }
    const std::string modified = IsoDosDateTime(Item.ModifiedDate, Item.ModifiedTime);
    const std::string path = ItemPath(Item, RootIndex);
    if (Options.Json) {
        TJsonObject object;
        object.Add("drive", static_cast<std::int64_t>(DriveIndex))
            .Add("path", path)
            .Add("type", Item.IsDirectory() ? "dir" : "file")
            .Add("size", size)
            .Add("deleted", deleted)
            .Add("lost", lost)
            .Add("condition", condition)
            .Add("first_cluster", cluster)
            .Add("saved_path", SavedPath(Item, RootIndex, DriveIndex));
        // NTFS items name their MFT record (the roots of a drive have none).
        if ((ntfsFile != nullptr || ntfsDirectory != nullptr) && Item.Parent != nullptr) {
            object.Add("mft_entry",
                       static_cast<std::int64_t>(ntfsFile != nullptr ? ntfsFile->MFTfileRef
                                                                     : ntfsDirectory->MFTfileRef));
        }
        if (modified.empty()) {
            object.AddNull("modified");
        } else {
            object.Add("modified", modified);
        }
        if (RootIndex == 5) {
            object.Add("location", SearchedLocation(Item));
        }
        WriteText(Context.Out, object.Str() + "\n");
    } else {
        if (!Options.HeaderShown) {
            Options.HeaderShown = true;
            WriteText(Context.Out, Format("%-5s %-4s %12s  %-9s %-19s  %s\n",
                                          {"DRIVE", "TYPE", "SIZE", "CONDITION", "MODIFIED", "PATH"}));
        }
        WriteText(Context.Out,
                  Format("%-5d %-4s %12d  %-9s %-19s  %s%s\n",
                         {static_cast<long long>(DriveIndex), Item.IsDirectory() ? "dir" : "file", size,
                          condition, modified.empty() ? std::string("-") : modified, TablePath(path),
                          deleted ? "  (deleted)" : ""}));
        if (RootIndex == 5 && !Item.Location.empty()) {
            WriteText(Context.Out, Format("%-5s found in %s\n", {"", TablePath(SearchedLocation(Item))}));
        }
    }
}

void ListChildren(TCliContext& Context, TLsOptions& Options, std::size_t DriveIndex,
                  TCustomDirectory& Directory, int RootIndex, int Level) {
    if (Level > MaxDirDepth) {
        return;
    }
    if (!Directory.Children) {
        Directory.ReadDirectory();
    }
    if (!Directory.Children) {
        return;
    }
    for (const std::unique_ptr<TCustomItem>& child : *Directory.Children) {
        PrintItem(Context, Options, DriveIndex, *child, RootIndex);
        if (Options.Recursive && child->IsDirectory()) {
            ListChildren(Context, Options, DriveIndex, static_cast<TCustomDirectory&>(*child), RootIndex,
                         Level + 1);
        }
    }
}

} // namespace

void PrintItemLine(TCliContext& Context, bool Json, std::size_t DriveIndex, TCustomItem& Item, int RootIndex,
                   bool& HeaderShown) {
    TLsOptions options;
    options.Json = Json;
    options.HeaderShown = HeaderShown;
    PrintItem(Context, options, DriveIndex, Item, RootIndex);
    HeaderShown = options.HeaderShown;
}

void PrintTree(TCliContext& Context, bool Json, std::size_t DriveIndex, TCustomDirectory& Directory,
               int RootIndex) {
    TLsOptions options;
    options.Json = Json;
    options.Recursive = true;
    SetWalkForRoot(Context.Program, RootIndex);
    ListChildren(Context, options, DriveIndex, Directory, RootIndex, 0);
}

int RunLs(TCliContext& Context, const std::vector<std::string>& Args) {
    TLsOptions options;
    std::vector<std::string> positional;
    long long driveIndex = -1;
    bool lost = false;
    for (std::size_t i = 1; i < Args.size(); ++i) {
        const std::string& arg = Args[i];
        if (arg == "--lost") {
            lost = true;
        } else if (arg == "--json") {
            options.Json = true;
        } else if (arg == "-r") {
            options.Recursive = true;
        } else if (arg == "--drive" && i + 1 < Args.size()) {
            const std::string& value = Args[++i];
            const auto parsed = std::from_chars(value.data(), value.data() + value.size(), driveIndex);
            if (parsed.ec != std::errc() || parsed.ptr != value.data() + value.size() || driveIndex < 0) {
                PrintError(Context,
                           CliText(Format(TR("ls: --drive takes a drive index, not '%s'"), {value})));
                return ExitUsage;
            }
        } else if (!arg.empty() && arg[0] == '-') {
            PrintError(Context, CliText(Format(TR("ls: unknown option '%s'"), {arg})));
            return ExitUsage;
        } else {
            positional.push_back(arg);
        }
    }
    if (const int taken = TakeSourceDrives(Context, "ls", positional); taken != ExitOk) {
        return taken;
    }
    if (positional.size() > 1) {
        PrintError(Context, CliText(TR("ls: takes at most one PATH")));
        return ExitUsage;
    }
    TDriveList& drives = *Context.Drives;
    if (driveIndex >= 0 && static_cast<std::size_t>(driveIndex) >= drives.Count()) {
        PrintError(Context, CliText(Format(TR("ls: there is no drive %d"), {driveIndex})));
        return ExitUsage;
    }
    if (lost) {
        TLostSearchOptions search;
        search.DriveIndex = driveIndex;
        if (const int searched = RunLostSearch(Context, "ls", search); searched != ExitOk) {
            return searched;
        }
    }
    bool found = positional.empty();
    for (std::size_t d = 0; d < drives.Count(); ++d) {
        if (driveIndex >= 0 && d != static_cast<std::size_t>(driveIndex)) {
            continue;
        }
        TCustomDrive& drive = *drives.Items(d);
        if (positional.empty()) {
            for (int r = 1; r <= TCustomDrive::RootCount; ++r) {
                TCustomDirectory* root = drive.Root(r);
                if (root == nullptr) {
                    continue;
                }
                PrintItem(Context, options, d, *root, r);
                if (options.Recursive) {
                    SetWalkForRoot(Context.Program, r);
                    ListChildren(Context, options, d, *root, r, 0);
                }
            }
            continue;
        }
        int rootIndex = 0;
        TCustomItem* item = FindItem(Context.Program, drive, positional.front(), rootIndex);
        if (item == nullptr) {
            continue;
        }
        found = true;
        if (auto* directory = dynamic_cast<TCustomDirectory*>(item)) {
            ListChildren(Context, options, d, *directory, rootIndex, options.Recursive ? 0 : MaxDirDepth);
        } else {
            PrintItem(Context, options, d, *item, rootIndex);
        }
    }
    if (!found) {
        PrintError(Context, CliText(Format(TR("ls: no such path: %s"), {positional.front()})));
        return ExitUsage;
    }
    return ExitOk;
}

} // namespace recovery::cli
