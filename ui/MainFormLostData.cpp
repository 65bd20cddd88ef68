// The main window's commands that change what a drive holds: "Find lost data..." fills the drive's
// Lost and Other Lost roots, and Wipe overwrites and removes existing files of a mounted partition
// through its file system, then shows the wipe report. Kept apart from MainForm.cpp, which builds
// the window and browses the drive.
#include "core/config/OEMIni.h"
#include "core/config/Translation.h"
#include "core/diskio/Device.h"
#include "core/diskio/ImageFileDevice.h"
#include "core/diskio/LocalDevice.h"
#include "core/diskio/WipeAccess.h"
#include "core/model/CustomDirectory.h"
#include "core/model/WipeRun.h"
#include "core/ntfs/NTFSFile.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/NativeText.h"
#include "core/startup/ProgramContext.h"
#include "core/startup/UserInteraction.h"
#include "ui/MainForm.h"
#include "ui/QtText.h"
#include "ui/dialogs/WipeForm.h"
#include "ui/models/DirectoryTreeModel.h"
#include "ui/models/ItemListModel.h"

#include <QApplication>
#include <QDateTime>
#include <QItemSelectionModel>
#include <QTreeView>
#include <cstdlib>

namespace recovery::ui {

namespace {

constexpr int LostRoot = 3;
constexpr int OtherLostRoot = 4;

bool HoldsItems(const TCustomDirectory* Root) {
    return Root != nullptr && Root->Children && !Root->Children->empty();
}

// The root an item hangs below (the item itself for a root).
const TCustomItem* TopOf(const TCustomItem& Item) {
    const TCustomItem* top = &Item;
    for (int depth = 0; top->Parent != nullptr && depth < 4096; ++depth) {
        top = top->Parent;
    }
    return top;
}

} // namespace

void TMainForm::FindLostData(bool AskRange) {
    const TOEMIni* oem = Program.OEMIni.get();
    if ((oem != nullptr && !oem->ReadBool(OemMainSection, "enableFindLostData", false)) ||
        CurrentDrive == nullptr || OperationRunning()) {
        return;
    }
    TLostDataRequest request;
    request.AskRange = AskRange;
    bool found = false;
    {
        const TOperation operation(*this);
        found = CurrentDrive->FindLostData(request);
    }
    LogMsg(Format("TMainForm.FindLostData: %s", {found ? "search done" : "nothing searched"}));
    if (!found) {
        return;
    }
    QApplication::processEvents();
    for (const int root : {LostRoot, OtherLostRoot}) {
        const QModelIndex node = LeftModel->RootIndex(root);
        if (!node.isValid()) {
            continue;
        }
        LeftModel->ChildrenRead(node);
        TreeLeft->collapse(node);
        if (HoldsItems(CurrentDrive->Root(root))) {
            TreeLeft->selectionModel()->setCurrentIndex(node, QItemSelectionModel::ClearAndSelect);
            TreeLeft->scrollTo(node);
            TreeLeft->expand(node);
        }
    }
    UpdateStatusTexts();
}

std::unique_ptr<TWipeform> TMainForm::RunWipe(const std::filesystem::path& MountPoint,
                                              const std::vector<TCustomItem*>& Items) {
    TCustomDrive* drive = CurrentDrive;
    auto form = std::make_unique<TWipeform>(Interaction(), this);
    LogMsg("TMainForm.Wipe: wipeform.clear", 2);
    form->Clear();
    form->SetDrive(drive);
    form->SetFolder(Us(StartFolder()));
    const std::u16string now = Us(QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy  hh.mm")));
    // The product's names come from the OEM configuration, as in the window's caption.
    const TOEMIni* oem = Program.OEMIni.get();
    const std::u16string longName = ToUtf16(oem != nullptr ? oem->ProductNameLong : std::string("Draventa"));
    const std::u16string shortName = ToUtf16(oem != nullptr ? oem->ProductName : std::string("Draventa"));
    form->AddLine(longName + u" - " + TR("Wipe report of drive:") + u" \"" + drive->GetDisplayName() + u"\"");
    form->AddLine(now);
    form->SetReportFileName(TR("Wipe report") + u" " + now + u".txt");
    form->AddLine(std::u16string());
    form->AddLine(
        Format(TR("( Drive partition offset: %d, Partition sectors: %d, File system: %s, Device: %s )"),
               {drive->PartOfs, drive->PartSectors, drive->GetFileSystemName(), CurrentDevice->Name}));
    form->AddLine(std::u16string());
    // The run frees what it wipes: the trees let go of every item before it starts.
    ClearTrees();
    LogMsg("TMainForm.Wipe: drv.WipeTreeItems", 2);
    {
        const TOperation operation(*this);
        TWipeRun run(*drive, MountPoint, [&form](const std::u16string& Line) { form->AddLine(Line); });
        if (drive->GetFileSystemName() == u"NTFS") {
            // ntfs-3g numbers its files by their MFT record: the same file or nothing.
            run.ExpectedInode = [](const TCustomFile& File) -> std::optional<std::uint64_t> {
                const auto* ntfs = dynamic_cast<const TNTFSFile*>(&File);
                return ntfs != nullptr && ntfs->MFTfileRef != 0
                           ? std::optional<std::uint64_t>(ntfs->MFTfileRef)
                           : std::nullopt;
            };
        }
        run.WipeTreeItems(Items);
    }
    form->AddLine(std::u16string());
    form->AddLine(shortName + u" - " + TR("the end of the wipe report"));
    return form;
}

void TMainForm::Wipe() {
    LogMsgTimed("TMainForm.Wipe: entering wipe", 2);
    const std::vector<TCustomItem*> items = SelectedItems();
    TCustomDrive* drive = CurrentDrive;
    if (CurrentDevice == nullptr || drive == nullptr || items.empty() || OperationRunning()) {
        LogMsgTimed("TMainForm.Wipe: Done", 2);
        return;
    }
    IUserInteraction& ask = Interaction();
    // Only a partition the system has mounted is written to, through its file system; an image file
    // or a partition that is not mounted is refused with the reason, before anything is asked.
    std::string node;
    if (const auto* local = dynamic_cast<const TLocalDevice*>(CurrentDevice)) {
        node = local->NodePath;
    } else if (const auto* image = dynamic_cast<const TImageFileDevice*>(CurrentDevice)) {
        node = PathToUtf8(PathFromUtf16(image->FileName));
    }
    const char* mountInfo = std::getenv("RECOVERY_MOUNTINFO");
    const Result<std::filesystem::path> mountPoint = MountPointOfPartition(
        node, mountInfo != nullptr && *mountInfo != '\0' ? mountInfo : "/proc/self/mountinfo");
    if (!mountPoint.Ok()) {
        LogMsgTimed(
            Format("TMainForm.WipeFiles: user selection error: device %s is no local logical device (%s)",
                   {CurrentDevice->Name, mountPoint.Error().Message}),
            2);
        ask.ShowMessage(
            TMessageKind::Error, std::u16string(),
            TR("Files/ folders on this device cannot be wiped. Please choose a logical drive in the "
               "drive selection.") +
                u"\n\n" + Format(TR("Reason: %s"), {mountPoint.Error().Message}));
        LogMsgTimed("TMainForm.Wipe: Done", 2);
        return;
    }
    // What the list shows of Deleted, Lost or a search is no existing file: only items below Root are.
    for (const TCustomItem* item : items) {
        if (item->ItemFlags != 0 || item->Parent == nullptr || TopOf(*item) != drive->Root(1)) {
            LogMsgTimed(Format("TCustomDrive.Wipe: Cannot wipe deleted or lost file: %s", {item->GetName()}),
                        2);
            ask.ShowMessage(TMessageKind::Information, std::u16string(),
                            Format(TR("Cannot wipe deleted or lost file: %s"), {item->GetName()}));
            LogMsgTimed("TMainForm.Wipe: Done", 2);
            return;
        }
    }
    // Finds not saved yet on this device may lie in the space the wipe writes to.
    bool unsavedFinds = HoldsItems(drive->DeletedDir.get()) || HoldsItems(drive->LostDir.get()) ||
                        HoldsItems(drive->OtherLostDir.get()) || HoldsItems(drive->SearchedDir.get());
    for (std::size_t index = 0; index < DriveList.Count(); ++index) {
        const TCustomDrive* other = DriveList.Items(index);
        unsavedFinds = unsavedFinds || (other->Device == drive->Device && (other->DriveFlags & 7) != 0);
    }
    std::u16string question =
        TR("WARNING: Selected files/folders will be irrecoverable erased. Do you wish to continue?");
    if (unsavedFinds) {
        question = TR("This drive holds deleted, lost or found items that were not saved; the wipe can "
                      "overwrite their data.") +
                   u"\n\n" + question;
    }
    SetCommandsEnabled(false);
    if (!ask.AskYesNo(std::u16string(), question)) {
        SetCommandsEnabled(true);
        LogMsgTimed("TMainForm.Wipe: Done", 2);
        return;
    }
    std::unique_ptr<TWipeform> form = RunWipe(mountPoint.Value(), items);
    LogMsg("TMainForm.Wipe: wipeform.Execute", 2);
    form->Execute();
    LogMsg("TMainForm.Wipe: Loadtree", 2);
    LoadTree();
    SetCommandsEnabled(true);
    LogMsgTimed("TMainForm.Wipe: Done", 2);
}

} // namespace recovery::ui
