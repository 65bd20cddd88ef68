#include "ui/ViewCommands.h"

#include "core/config/MailViewer.h"
#include "core/config/ProcessStarter.h"
#include "core/config/Translation.h"
#include "core/model/CustomDirectory.h"
#include "core/model/CustomDrive.h"
#include "core/model/FileStream.h"
#include "core/model/ItemEdit.h"
#include "core/model/SaveDriver.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/NativeText.h"
#include "core/startup/ProgramContext.h"
#include "core/startup/UserInteraction.h"
#include "core/view/OpenRule.h"
#include "core/view/PrivateCopy.h"
#include "ui/FileStreamDevice.h"
#include "ui/MainForm.h"
#include "ui/QtText.h"
#include "ui/dialogs/ViewerDialog.h"

#include <QDesktopServices>
#include <QMimeDatabase>
#include <QTemporaryDir>
#include <QUrl>
#include <exception>

namespace recovery::ui {

namespace {

bool BelowDeleted(const TCustomDrive& Drive, const TCustomItem& Item) {
    const TCustomItem* top = &Item;
    for (int depth = 0; top->Parent != nullptr && depth <= MaxDirDepth; ++depth) {
        top = top->Parent;
    }
    return Drive.Root(2) == top;
}

} // namespace

TViewCommands::TViewCommands(TMainForm& Form) : Form(Form) {}

TViewCommands::~TViewCommands() = default;

TViewerDialog& TViewCommands::Viewer() {
    if (Dialog == nullptr) {
        Dialog = new TViewerDialog(&Form);
    }
    return *Dialog;
}

TCustomFile* TViewCommands::SelectedFile() const {
    const std::vector<TCustomItem*> items = Form.SelectedItems();
    return items.size() == 1 ? dynamic_cast<TCustomFile*>(items.front()) : nullptr;
}

bool TViewCommands::SizeAccepted(long long Size, bool Text) {
    if (!ViewAsksFirst(Size, Text ? TViewKind::Text : TViewKind::File)) {
        return true;
    }
    return Form.Interaction().AskYesNo(
        std::u16string(),
        Format(TR("File size exceeds %d Bytes. Continue anyway?"), {static_cast<long long>(ViewSizeLimit)}));
}

void TViewCommands::ViewFile() {
    LogMsg("TMainForm.MenuViewAsFileClick: user selected - view as File");
    TCustomFile* file = SelectedFile();
    if (file == nullptr) {
        return;
    }
    try {
        // A mailbox goes to the mail viewer when e-mail recovery is on.
        std::unique_ptr<TFileStream> stream = file->OpenStream();
        if (stream == nullptr || (IsMailboxName(file->GetName()) && Form.MailRecoveryOn())) {
            OpenWithProgram(*file);
            return;
        }
        if (!SizeAccepted(stream->Size(), false)) {
            return;
        }
        TFileStreamDevice device(*stream);
        if (!Viewer().View(device, file->GetName())) {
            OpenWithProgram(*file);
        }
    } catch (const std::exception& error) {
        LogMsg(Format("TMainForm.MenuViewAsFileClick: EXCEPTION occured %s at address: %p",
                      {error.what(), nullptr}));
    }
}

void TViewCommands::ViewAsText() {
    LogMsg("User selected: View as Text");
    TCustomFile* file = SelectedFile();
    if (file == nullptr) {
        return;
    }
    std::unique_ptr<TFileStream> stream = file->OpenStream();
    if (stream == nullptr || !SizeAccepted(stream->Size(), true)) {
        return;
    }
    TFileStreamDevice device(*stream);
    Viewer().ViewAsText(device, file->GetName());
}

bool TViewCommands::ShowHex(TCustomFile& File) {
    std::unique_ptr<TFileStream> stream = File.OpenStream();
    if (stream == nullptr) {
        return false;
    }
    TFileStreamDevice device(*stream);
    return Viewer().ViewAsHex(device, File.GetName());
}

void TViewCommands::ViewAsHex() {
    LogMsg("User selected: View as Hex");
    if (TCustomFile* file = SelectedFile()) {
        ShowHex(*file);
    }
}

void TViewCommands::OpenWithProgram(TCustomFile& File) {
    LogMsg("User selected: Button View");
    TCustomDrive* drive = File.Drive;
    if (drive == nullptr) {
        return;
    }
    try {
        std::unique_ptr<TFileStream> stream = File.OpenStream();
        if (stream == nullptr) {
            Form.Interaction().ShowMessage(TMessageKind::Error, std::u16string(),
                                           Format(TR("Could not save %s for viewing"), {File.GetName()}));
            return;
        }
        std::vector<std::uint8_t> head(view::OpenRuleHeadBytes);
        head.resize(stream->ReadAt(0, head));
        // A file that could run as a program is only ever shown as a hex dump.
        if (view::OpenVerdict(File.GetName(), head) == view::TOpenVerdict::HexOnly) {
            LogMsg(Format("TMainForm.ButtonViewClick: %s could run as a program, shown as hex",
                          {File.GetName()}));
            ShowHex(File);
            return;
        }
        // A mailbox for the configured mail viewer needs no question; any other type asks first.
        const bool mailbox = IsMailboxName(File.GetName()) && Form.MailRecoveryOn();
        if (!mailbox &&
            !Form.Interaction().AskYesNo(
                std::u16string(),
                Format(TR("%s will be copied to a private temporary folder and opened with the program your "
                          "desktop chooses for its type. Open it?"),
                       {File.GetName()}))) {
            return;
        }
        const QString privateFolder = Form.PrivateTempFolder();
        auto folder = std::make_unique<QTemporaryDir>(privateFolder + QStringLiteral("/view-XXXXXX"));
        if (privateFolder.isEmpty() || !folder->isValid()) {
            Form.Interaction().ShowMessage(TMessageKind::Error, std::u16string(),
                                           Format(TR("Could not save %s for viewing"), {File.GetName()}));
            return;
        }
        const std::filesystem::path target = PathFromUtf8(folder->path().toStdString());
        // The temporary folder must not lie on the disk being recovered.
        const TSaveDriver checker(*drive, target);
        if (const Result<void> checked = checker.CheckTarget(stream->Size()); !checked.Ok()) {
            Form.Interaction().ShowMessage(TMessageKind::Error, std::u16string(),
                                           Format(TR("Cannot save into %s: %s"),
                                                  {PathToUtf16(target), ToUtf16(checked.Error().Message)}));
            return;
        }
        Result<std::filesystem::path> copy = view::WritePrivateCopy(target, File.GetName(), *stream);
        if (!copy.Ok()) {
            LogMsg(Format("TMainForm.ButtonViewClick: %s", {copy.Error().Message}));
            Form.Interaction().ShowMessage(TMessageKind::Error, std::u16string(),
                                           Format(TR("Could not save %s for viewing"), {File.GetName()}));
            return;
        }
        const QString copyPath = Qs8(PathToUtf8(copy.Value()));
        Folders.push_back(std::move(folder));
        if (mailbox && Form.StartMailViewerFor(copy.Value())) {
            return;
        }
        // The desktop's own idea of the type is asked too.
        if (TMainForm::IsExecutableFile(copyPath)) {
            std::error_code ignored;
            std::filesystem::remove(copy.Value(), ignored);
            ShowHex(File);
            return;
        }
        const QString type = QMimeDatabase().mimeTypeForFile(copyPath).name();
        if (!Form.HasDesktopHandler(type)) {
            Form.Interaction().ShowMessage(
                TMessageKind::Information, std::u16string(),
                Format(TR("No program on this computer opens files of the type %s. The saved copy is in %s."),
                       {Us(type), Us(copyPath)}));
            return;
        }
        if (Form.Program.Processes != nullptr) {
            if (const Result<void> opened = Form.Program.Processes->OpenDocument(PathToUtf8(copy.Value()));
                !opened.Ok()) {
                LogMsg(
                    Format("TCustomDrive.SaveAndExecute: File execution error %s", {opened.Error().Message}));
            }
        } else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(copyPath))) {
            LogMsg(Format("TCustomDrive.SaveAndExecute: File execution error %s", {copyPath.toStdString()}));
        }
    } catch (const std::exception& error) {
        LogMsg(Format("TMainForm.ButtonViewClick: EXCEPTION occured %s at address: %p",
                      {error.what(), nullptr}));
    }
}

void TViewCommands::SaveAndView() {
    LogMsg("User selected: Save and View");
    TCustomFile* file = SelectedFile();
    TCustomDrive* drive = file != nullptr ? file->Drive : nullptr;
    if (drive == nullptr) {
        return;
    }
    try {
        TFileQuestion question;
        question.Caption = TR("Select Directory...");
        question.Folder = Us(Form.StartFolder());
        const std::optional<std::u16string> chosen = Form.Interaction().AskFolder(question);
        if (!chosen) {
            return;
        }
        Form.RememberFolder(Qs(*chosen), true);
        const std::filesystem::path target = PathFromUtf16(*chosen);
        TSaveDriver driver(*drive, target);
        if (const Result<void> checked = driver.CheckTarget(file->Size); !checked.Ok()) {
            Form.Interaction().ShowMessage(
                TMessageKind::Error, std::u16string(),
                Format(TR("Cannot save into %s: %s"), {*chosen, ToUtf16(checked.Error().Message)}));
            return;
        }
        const bool deleted = BelowDeleted(*drive, *file);
        Form.Program.Walk = {deleted, deleted, false};
        int saved = 0;
        {
            const TMainForm::TOperation operation(Form);
            driver.Start(file->Size);
            saved = driver.SaveFile(*file, target);
            driver.Finish();
        }
        if (saved == 0 || driver.Report.FilesSaved == 0) {
            return;
        }
        OpenWithProgram(*file);
    } catch (const std::exception& error) {
        LogMsg(Format("TMainForm.MenuSaveAndViewClick: EXCEPTION occured %s at address: %p",
                      {error.what(), nullptr}));
    }
}

} // namespace recovery::ui
