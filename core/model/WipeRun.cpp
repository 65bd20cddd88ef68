#include "core/model/WipeRun.h"

#include "core/config/Translation.h"
#include "core/model/CustomDrive.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/NativeText.h"
#include "core/startup/ProgramContext.h"
#include "core/startup/Progress.h"

#include <algorithm>

namespace recovery {

namespace {

const std::string Dashes(69, '-');

// Takes Item out of its parent's children and frees it.
void RemoveItem(TCustomItem& Item) {
    TCustomDirectory* parent = Item.Parent;
    if (parent != nullptr && parent->Children) {
        std::erase_if(*parent->Children,
                      [&](const std::unique_ptr<TCustomItem>& Child) { return Child.get() == &Item; });
    }
}

} // namespace

TWipeRun::TWipeRun(TCustomDrive& Drive, std::filesystem::path MountPoint,
                   std::function<void(const std::u16string&)> Report)
    : Drive(Drive), MountPoint(std::move(MountPoint)), Report(std::move(Report)) {
    const TProgramContext* context = TProgramContext::Current();
    Status = context != nullptr ? context->Progress : nullptr;
}

bool TWipeRun::Cancelled() const {
    return WasCancelled || (Status != nullptr && Status->Cancelled());
}

void TWipeRun::Progress() {
    if (Status != nullptr) {
        Status->SetStatusTexts(TR("Wipe..."), TR("Wiping is in progress - please wait."),
                               Format(TR("Erased files: %d"), {Drive.FilesWiped}),
                               Format(TR("Erased folders: %d"), {Drive.FoldersWiped}));
    }
}

Result<void> TWipeRun::WritePiece(TWipeFile& File, std::int64_t Offset, std::span<const std::uint8_t> Bytes,
                                  TWipeError& Error) {
    return File.WriteAt(Offset, Bytes, Error);
}

std::optional<TWipeFolder> TWipeRun::OpenParentOf(const TCustomItem& Item, std::u16string& Leaf,
                                                  std::u16string& Path, TWipeError& Error) {
    // The names below the root, as read from the volume.
    std::vector<std::u16string> names{Item.NameAsRead()};
    const TCustomDirectory* current = Item.Parent;
    for (int steps = 0; current != nullptr && current->Parent != nullptr; ++steps) {
        if (steps > MaxDirDepth) {
            return std::nullopt;
        }
        names.push_back(current->NameAsRead());
        current = current->Parent;
    }
    if (current == nullptr || current != Drive.RootDir.get()) {
        Error = {0, "not an item of the drive's Root tree"};
        return std::nullopt;
    }
    std::reverse(names.begin(), names.end());
    Leaf = names.back();
    Path = PathToUtf16(MountPoint);
    for (const std::u16string& name : names) {
        Path += u"/" + name;
    }
    Result<TWipeFolder> folder = TWipeFolder::OpenRoot(MountPoint, Error);
    for (std::size_t i = 0; folder.Ok() && i + 1 < names.size(); ++i) {
        folder = folder.Value().OpenFolder(names[i], Error);
    }
    if (!folder.Ok()) {
        if (Error.Text.empty()) {
            Error.Text = folder.Error().Message;
        }
        return std::nullopt;
    }
    return std::move(folder.Value());
}

int TWipeRun::WipeFile(TCustomFile& File) {
    int result = 2;
    std::u16string leaf;
    std::u16string path;
    TWipeError error;
    std::optional<TWipeFolder> folder = OpenParentOf(File, leaf, path, error);
    Result<TWipeFile> opened = folder ? folder->OpenFile(leaf, error)
                                      : Result<TWipeFile>(MakeError(TErrorCode::NotFound, error.Text));
    if (!opened.Ok()) {
        Line(Format(TR("Error: cannot get access to file %s, %d bytes. Code: %d, Msg: %s"),
                    {path, 0, error.Code, opened.Error().Message}));
        Line(TR("This file is probably used by another application or you do not have the rights to write to "
                "it."));
        LogMsgTimed(Format("TcustomDrive.WipeFile: exiting, result=%d", {result}));
        Progress();
        return result;
    }
    TWipeFile& file = opened.Value();
    // The same file or nothing: its size is the item's, it lies on the drive's volume, and where the
    // record number is known, it is that record.
    const std::optional<std::uint64_t> inode = ExpectedInode ? ExpectedInode(File) : std::nullopt;
    if (file.Size != File.Size || file.Volume != folder->Volume || (inode && *inode != file.Inode)) {
        Line(Format(TR("Not wiped: %s is not the file that was read (size %d, expected %d)"),
                    {path, file.Size, File.Size}));
        file.Keep();
        file.Close();
        Progress();
        return 2;
    }
    LogMsg(Format("TcustomDrive.WipeFile: wiping %s, size=%d", {path, file.Size}));
    if (file.MayKeepOldData) {
        Line(Format(TR("Note: %s may keep old data where one pass cannot reach (compressed, sparse or "
                       "copy-on-write)"),
                    {path}));
    }
    std::int64_t position = 0;
    bool failed = false;
    while (position < file.Size) {
        if (Cancelled()) {
            WasCancelled = true;
            break;
        }
        const auto piece = static_cast<std::size_t>(std::min<std::int64_t>(file.Size - position, BufferSize));
        const Result<void> written = WritePiece(file, position, std::span(Buffer.data(), piece), error);
        if (!written.Ok()) {
            Line(Format(TR("Error: cannot wipe file %s at position %d/%d bytes. Code: %d, Msg: %s"),
                        {path, position, file.Size, error.Code, error.Text}));
            failed = true;
            break;
        }
        position += static_cast<std::int64_t>(piece);
        if (Status != nullptr) {
            Status->Advance(static_cast<std::int64_t>(piece));
        }
    }
    if (WasCancelled) {
        Line(Format(TR("User canceled at file: %s, position %d"), {path, position}));
    } else if (!failed) {
        Line(Format(TR("File wiped: %s, %d bytes"), {path, file.Size}));
        ++Drive.FilesWiped;
    }
    LogMsgTimed("TcustomDrive.WipeFile: closing and deleting file...");
    file.Close();
    // Removed after the pass, as far as it went: the name no longer leads to the data.
    const Result<void> removed = folder->RemoveFile(leaf, error);
    if (!removed.Ok()) {
        Line(Format(TR("Error: could not remove file %s: %s"), {path, error.Text}));
        failed = true;
    }
    result = failed || WasCancelled ? 3 : 0;
    if (removed.Ok()) {
        RemoveItem(File); // File is freed here
    }
    LogMsgTimed(Format("TcustomDrive.WipeFile: exiting, result=%d", {result}));
    Progress();
    return result;
}

int TWipeRun::WipeDirectory(TCustomDirectory& Dir) {
    if (Cancelled()) {
        return 1;
    }
    const bool readHere = !Dir.Children;
    if (readHere) {
        Dir.ReadDirectory();
    }
    if (Status != nullptr) {
        Status->ResetEstimate();
    }
    // Children read here are freed on every way out, unless the folder itself goes.
    struct TFreeRead {
        TCustomDirectory* Dir;
        bool Armed;
        ~TFreeRead() {
            if (Armed && Dir != nullptr) {
                Dir->ClearChildren();
            }
        }
    } freeRead{&Dir, readHere};
    const std::size_t count = Dir.Children ? Dir.Children->size() : 0;
    Line(Format(TR("Processing folder %s, %d items"), {Dir.GetName(), count}));
    bool incomplete = false;
    std::vector<TCustomItem*> children;
    if (Dir.Children) {
        for (const auto& child : *Dir.Children) {
            children.push_back(child.get());
        }
    }
    for (TCustomItem* child : children) {
        int result = 0;
        if (child->ItemFlags != 0) {
            continue; // deleted and lost items are passed over and stay
        }
        if (auto* sub = dynamic_cast<TCustomDirectory*>(child)) {
            result = WipeDirectory(*sub);
        } else if (auto* file = dynamic_cast<TCustomFile*>(child)) {
            result = WipeFile(*file);
        }
        if (result == 1 || Cancelled()) {
            WasCancelled = true;
            return 1;
        }
        incomplete = incomplete || result != 0;
        Progress();
    }
    const bool empty = !Dir.Children || std::none_of(Dir.Children->begin(), Dir.Children->end(),
                                                     [](const auto& Child) { return Child->ItemFlags == 0; });
    if (incomplete || !empty) {
        ++Drive.FoldersWiped;
        return 2;
    }
    std::u16string path = PathToUtf16(MountPoint);
    if (Dir.Parent != nullptr) {
        std::u16string leaf;
        TWipeError error;
        std::optional<TWipeFolder> parent = OpenParentOf(Dir, leaf, path, error);
        const bool removed = parent && parent->RemoveFolder(leaf, error).Ok();
        ++Drive.FoldersWiped;
        if (!removed) {
            Line(Format(TR("Error: could not remove folder %s."), {path}));
            return 2;
        }
        Line(Format(TR("Folder %s has been wiped"), {path}));
        freeRead.Armed = false;
        RemoveItem(Dir); // Dir is freed here
        return 0;
    }
    ++Drive.FoldersWiped;
    return 0;
}

TWipeOutcome TWipeRun::WipeTreeItems(const std::vector<TCustomItem*>& Items) {
    LogMsgTimed("TCustomDrive.WipeTreeItems: entered " + Dashes);
    Buffer.assign(BufferSize, Pattern);
    TProgramContext* context = TProgramContext::Current();
    std::int64_t total = 0;
    if (context != nullptr) {
        context->Walk = {false, false, true};
    }
    for (TCustomItem* item : Items) {
        if (auto* file = dynamic_cast<TCustomFile*>(item); file != nullptr && file->ItemFlags == 0) {
            total += std::max<std::int64_t>(file->Size, 0);
        } else if (auto* dir = dynamic_cast<TCustomDirectory*>(item); dir != nullptr && dir->ItemFlags == 0) {
            dir->ForEachChild([&](TCustomItem& Child) {
                if (auto* f = dynamic_cast<TCustomFile*>(&Child); f != nullptr && f->ItemFlags == 0) {
                    total += std::max<std::int64_t>(f->Size, 0);
                }
                return !Cancelled();
            });
        }
    }
    LogMsgTimed(Format("TCustomDrive.WipeTreeItems: ...overall size is: %d", {total}));
    Line(Format(TR("Total data size: %d bytes"), {total}));
    if (Status != nullptr) {
        Status->StartStatus(TR("Wipe..."), TR("Wiping is in progress - please wait."), false, true, true,
                            Format(TR("Wiped files: %d"), {0}), Format(TR("Wiped folders: %d"), {0}));
        Status->SetTotal(total);
        Status->SetUpdateInterval(0);
        Status->Show();
    }
    Drive.FilesWiped = 0;
    Drive.FoldersWiped = 0;
    bool errors = false;
    LogMsg(Format("TCustomDrive.WipeTreeItems: itemcount is: %d", {Items.size()}));
    for (std::size_t n = 0; n < Items.size() && !Cancelled(); ++n) {
        TCustomItem* item = Items[n];
        int result = 0;
        if (auto* file = dynamic_cast<TCustomFile*>(item)) {
            LogMsg(Format("TCustomDrive.WipeTreeItems: item no %d is a file", {n}));
            if (file->ItemFlags != 0) {
                Line(Format(TR("Cannot wipe deleted or lost file: %s"), {file->GetName()}));
                result = 2;
            } else {
                result = WipeFile(*file);
            }
        } else if (auto* dir = dynamic_cast<TCustomDirectory*>(item)) {
            LogMsg(Format("TCustomDrive.WipeTreeItems: item no %d is a folder", {n}));
            if (dir->ItemFlags != 0) {
                Line(Format(TR("Cannot wipe deleted or lost folder: %s"), {dir->GetName()}));
                result = 2;
            } else {
                result = WipeDirectory(*dir);
            }
        }
        LogMsg(Format("TCustomDrive.WipeTreeItems: %d done, res=%d", {n, result}));
        errors = errors || result == 2 || result == 3;
        if (result == 1) {
            break;
        }
    }
    const bool aborted = Cancelled();
    Line(u"");
    Line(Format(TR("%d file(s) in %d folder(s) wiped"),
                {Drive.FilesWiped, std::max<std::uint32_t>(Drive.FoldersWiped, 1)}));
    LogMsg(Format("TCustomDrive.WipeTreeItems: %d files in %d directories wiped",
                  {Drive.FilesWiped, Drive.FoldersWiped}));
    Line(u"");
    const std::u16string outcome = aborted  ? TR("Wipe has been aborted by user")
                                   : errors ? TR("Wipe finished with write errors")
                                            : TR("Wipe successfully finished");
    Line(outcome);
    LogMsg("TCustomDrive.WipeTreeItems: " + ToUtf8(outcome));
    Buffer.clear();
    Buffer.shrink_to_fit();
    if (Status != nullptr) {
        Status->Hide();
    }
    LogMsg("TCustomDrive.WipeTreeItems: " + Dashes);
    return aborted ? TWipeOutcome::Aborted : (errors ? TWipeOutcome::WriteErrors : TWipeOutcome::Success);
}

} // namespace recovery
