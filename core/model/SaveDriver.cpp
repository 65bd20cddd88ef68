#include "core/model/SaveDriver.h"

#include "core/config/Translation.h"
#include "core/diskio/Device.h"
#include "core/diskio/ImageFileDevice.h"
#include "core/diskio/LocalDevice.h"
#include "core/model/CustomDirectory.h"
#include "core/model/CustomDrive.h"
#include "core/model/SaveFiles.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/NativeText.h"
#include "core/startup/ProgramContext.h"
#include "core/startup/Progress.h"
#include "core/startup/UserInteraction.h"

#include <fstream>
#include <sys/stat.h>

#ifndef _WIN32
#include <sys/sysmacros.h>
#endif

namespace recovery {

namespace {

TProgramContext* Context() {
    return TProgramContext::Current();
}

#ifndef _WIN32
// The whole disk a block device number belongs to, as its sysfs name ("sda" for sda1, "nvme0n1" for p1).
std::string WholeDiskOf(dev_t Device) {
    std::error_code error;
    const std::filesystem::path link =
        "/sys/dev/block/" + std::to_string(major(Device)) + ":" + std::to_string(minor(Device));
    std::filesystem::path real = std::filesystem::canonical(link, error);
    if (error) {
        return {};
    }
    // A partition has a "partition" file; its parent folder is the whole disk.
    if (std::filesystem::exists(real / "partition", error)) {
        real = real.parent_path();
    }
    return PathToUtf8(real.filename());
}
#endif

} // namespace

bool OnSamePhysicalDisk(const std::filesystem::path& Dir, const std::string& Node) {
#ifdef _WIN32
    (void)Dir;
    (void)Node;
    return false;
#else
    struct stat target {};
    struct stat node {};
    if (stat(Dir.c_str(), &target) != 0 || stat(Node.c_str(), &node) != 0 || !S_ISBLK(node.st_mode)) {
        return false;
    }
    const std::string a = WholeDiskOf(target.st_dev);
    const std::string b = WholeDiskOf(node.st_rdev);
    return !a.empty() && a == b;
#endif
}

TSaveDriver::TSaveDriver(TCustomDrive& Drive, std::filesystem::path Target)
    : Drive(Drive), Target(std::move(Target)) {}

Result<void> TSaveDriver::CheckTarget(std::int64_t NeededBytes) const {
    std::error_code error;
    std::filesystem::path existing = std::filesystem::absolute(Target, error);
    while (!existing.empty() && !std::filesystem::exists(existing, error) && existing.has_parent_path() &&
           existing.parent_path() != existing) {
        existing = existing.parent_path();
    }
    const TProgramContext* context = Context();
    const bool allowSame = context != nullptr && context->Options.allowSavingOnSameDevice;
    if (const auto* image = dynamic_cast<const TImageFileDevice*>(Drive.Device)) {
        const std::filesystem::path imagePath = PathFromUtf16(image->FileName);
        if (std::filesystem::equivalent(imagePath, Target, error) || LiesUnder(Target, imagePath)) {
            return MakeError(TErrorCode::InvalidArgument,
                             ToUtf8(TR("NOTICE: Do NOT save to a drive you wish to recover data from!")));
        }
    } else if (const auto* local = dynamic_cast<const TLocalDevice*>(Drive.Device)) {
        if (!allowSame && OnSamePhysicalDisk(existing, local->NodePath)) {
            return MakeError(TErrorCode::InvalidArgument,
                             ToUtf8(TR("NOTICE: Do NOT save to a drive you wish to recover data from!")));
        }
    }
    const std::uint64_t free = FreeSpaceOf(existing);
    if (NeededBytes > 0 && free < static_cast<std::uint64_t>(NeededBytes)) {
        return MakeError(TErrorCode::InvalidArgument,
                         ToUtf8(Format(TR("Not enough disk space on drive %s!"), {PathToUtf8(existing)})));
    }
    return {};
}

std::int64_t TSaveDriver::TotalSize(TCustomDirectory& Directory, bool DeletedOnly) {
    TProgramContext* context = Context();
    const bool recursive = context != nullptr ? context->Walk.Recursive : false;
    if (context != nullptr) {
        context->Walk.Recursive = true;
    }
    std::int64_t total = 0;
    Directory.ForEachChild([&](TCustomItem& Item) {
        if (const auto* file = dynamic_cast<const TCustomFile*>(&Item)) {
            if (!DeletedOnly || file->IsDeletedItem()) {
                total += std::max<std::int64_t>(file->Size, 0);
            }
        }
        return true;
    });
    if (context != nullptr) {
        context->Walk.Recursive = recursive;
    }
    return total;
}

void TSaveDriver::Start(std::int64_t Total) {
    std::error_code error;
    FatOrNtfsTarget =
        IsFatOrNtfsTarget(std::filesystem::exists(Target, error) ? Target : Target.parent_path());
    State.Buffer.assign(TSaveState::DefaultBufferSize, 0);
    State.IgnoreErrors = false;
    TProgramContext* context = Context();
    State.StatusDialog = context != nullptr ? context->Progress : nullptr;
    if (State.StatusDialog != nullptr) {
        State.StatusDialog->StartStatus(TR("Saving files..."), TR("Preparing for saving..."), false, true,
                                        true);
        State.StatusDialog->SetTotal(Total);
        State.StatusDialog->SetUpdateInterval(0);
        State.StatusDialog->Show();
    }
}

void TSaveDriver::Finish() {
    if (State.StatusDialog != nullptr) {
        State.StatusDialog->Hide();
    }
    State.StatusDialog = nullptr;
    State.Buffer.clear();
    State.Buffer.shrink_to_fit();
}

bool TSaveDriver::EnsureFolder(const std::filesystem::path& Folder) {
    std::error_code error;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(Folder, error))) {
        return true;
    }
    if (!LiesUnder(Folder, Target) && Folder != Target) {
        return false;
    }
    const bool made = std::filesystem::create_directories(Folder, error);
    if (made) {
        ++Report.FoldersCreated;
    }
    if (error) {
        const std::u16string text = Format(TR("Could not create directory: %s!"), {PathToUtf8(Folder)});
        LogMsg(Format("TCustomDrive.SaveDirectory: %s", {text}));
        return false;
    }
    return true;
}

int TSaveDriver::SaveFile(TCustomFile& File, const std::filesystem::path& Folder) {
    std::filesystem::path path = Folder / PathFromUtf8(SafeLeafName(File.GetName(), FatOrNtfsTarget));
    const auto fail = [&](const std::u16string& Reason) {
        Report.Failed.push_back({path, Reason, 0});
        LogMsg(Format("TcustomDrive.SaveFile: failed: %s: %s", {PathToUtf8(path), Reason}));
        TProgramContext* context = Context();
        IUserInteraction* port = context != nullptr ? context->Interaction : nullptr;
        if (State.IgnoreErrors || port == nullptr) {
            return 1;
        }
        const bool go =
            port->AskContinueAfterError(Format(TR("Error writing to file %s"), {PathToUtf8(path)}) + u". " +
                                        TR("Do you want to continue?"));
        if (State.StatusDialog != nullptr) {
            State.StatusDialog->ResetEstimate();
        }
        State.IgnoreErrors = go;
        return go ? 1 : 0;
    };
    // A folder is made and checked once per run; the names in it are single safe components.
    const bool folderChecked = CheckedFolders.count(Folder) != 0;
    if (!folderChecked && !EnsureFolder(Folder)) {
        return fail(Format(TR("Could not create directory: %s!"), {PathToUtf8(Folder)}));
    }
    const std::filesystem::path wanted = path;
    std::error_code error;
    if (ReplaceExisting && Created.count(wanted) == 0 &&
        !std::filesystem::is_directory(std::filesystem::symlink_status(wanted, error))) {
        // A file of an earlier run: removed (a link itself, never what it points to), then written anew.
        std::filesystem::remove(wanted, error);
    }
    path = UniqueFileName(Folder, PathToUtf8(path.filename()));
    if (path != wanted) {
        LogMsg(
            Format("TcustomDrive.SaveFile: %s exists, saved as %s", {PathToUtf8(wanted), PathToUtf8(path)}));
    }
    if (!folderChecked) {
        if (!LiesUnder(path, Target)) {
            return fail(u"the name leaves the target folder");
        }
        if (const auto* image = dynamic_cast<const TImageFileDevice*>(Drive.Device)) {
            if (std::filesystem::equivalent(PathFromUtf16(image->FileName), Folder, error)) {
                return fail(TR("NOTICE: Do NOT save to a drive you wish to recover data from!"));
            }
        }
        CheckedFolders.insert(Folder);
    }
    const std::uint64_t free = FreeSpaceOf(Folder);
    if (free < static_cast<std::uint64_t>(std::max<std::int64_t>(File.Size, 0))) {
        return fail(Format(TR("Cannot save file %s. There is not enough free space on drive %s."),
                           {File.GetName(), PathToUtf8(Folder)}));
    }
    State.CurrentIsDeleted = File.IsDeletedItem();
    const std::int64_t ignoredBefore = Drive.Device != nullptr ? Drive.Device->IgnoredSectors : 0;
    LogMsg(Format("TcustomDrive.SaveFile: Saving file %s, size: %d", {File.GetName(), File.Size}));
    Created.insert(path);
    State.Notes.clear();
    State.DoubtReason.clear();
    State.SavedFair = false;
    const bool saved = File.SaveTo(path, State);
    const std::int64_t ignored = (Drive.Device != nullptr ? Drive.Device->IgnoredSectors : 0) - ignoredBefore;
    for (TSaveNote& note : State.Notes) {
        LogMsg(Format("TcustomDrive.SaveFile: %s: %s: %s", {note.Kind, PathToUtf16(note.Path), note.Text}));
        Report.Notes.push_back(std::move(note));
    }
    State.Notes.clear();
    if (State.Cancelled) {
        Report.Cancelled = true;
        return 0;
    }
    if (!saved) {
        return fail(State.LastError.empty() ? TR("Could not read source file!") : State.LastError);
    }
    ++Report.FilesSaved;
    if (ignored > 0) {
        Report.Damaged.push_back({path, {}, ignored});
    }
    if (!State.DoubtReason.empty()) {
        LogMsg(Format("TcustomDrive.SaveFile: doubtful: %s: %s", {PathToUtf8(path), State.DoubtReason}));
        Report.Doubtful.push_back({path, State.DoubtReason, 0});
    } else if (State.SavedFair) {
        ++Report.Fair;
    }
    return 1;
}

bool TSaveDriver::SaveChildren(TCustomDirectory& Directory, const std::filesystem::path& Folder,
                               bool DeletedOnly) {
    return SaveLevel(Directory, Folder, DeletedOnly, 0);
}

bool TSaveDriver::SaveLevel(TCustomDirectory& Directory, const std::filesystem::path& Folder,
                            bool DeletedOnly, int Level) {
    if (Level > MaxDirDepth) {
        LogMsg("TCustomDrive.SaveDirectory: error! reclevel > maxdirdepth (damaged directory)");
        return true;
    }
    const bool readHere = !Directory.Children;
    if (readHere && !Directory.ReadDirectory()) {
        return true;
    }
    bool result = true;
    if (Directory.Children) {
        for (const std::unique_ptr<TCustomItem>& child : *Directory.Children) {
            if (State.StatusDialog != nullptr && State.StatusDialog->Cancelled()) {
                Report.Cancelled = true;
                result = false;
                break;
            }
            if (auto* file = dynamic_cast<TCustomFile*>(child.get())) {
                if (DeletedOnly && !file->IsDeletedItem()) {
                    continue;
                }
                if (SaveFile(*file, Folder) == 0) {
                    result = false;
                    break;
                }
            } else if (auto* directory = dynamic_cast<TCustomDirectory*>(child.get())) {
                if (directory == &Directory || !State.Recursive) {
                    continue;
                }
                std::filesystem::path sub =
                    Folder / PathFromUtf8(SafeLeafName(directory->GetName(), FatOrNtfsTarget));
                const TProgramContext* context = Context();
                std::error_code error;
                // Two folders of one name in this run: the later one is numbered. A folder of an earlier
                // run (recover --overwrite) is used as it is.
                // Whatever is not a folder under that name (a file saved before, whose name was made
                // safe to the same text: "a/b" and "a_b") is never a folder's place: the folder is numbered
                // as files are, so its files are not lost.
                const std::filesystem::file_status existing = std::filesystem::symlink_status(sub, error);
                const bool takenByOther =
                    std::filesystem::exists(existing) && !std::filesystem::is_directory(existing);
                if (takenByOther || (context != nullptr && context->Options.AutoRenameDuplicates &&
                                     CreatedFolders.count(sub) != 0 && std::filesystem::exists(existing))) {
                    sub = UniqueFolderName(Folder, PathToUtf8(sub.filename()));
                }
                CreatedFolders.insert(sub);
                if (!DeletedOnly || directory->IsDeletedItem()) {
                    // A folder saved as a whole is made even when it is empty.
                    EnsureFolder(sub);
                }
                if (!SaveLevel(*directory, sub, DeletedOnly, Level + 1)) {
                    result = false;
                    break;
                }
            }
        }
    }
    if (readHere) {
        Directory.ClearChildren();
    }
    return result;
}

} // namespace recovery
