#include "ui/dialogs/WelcomeDialog.h"

#include "core/config/MailViewer.h"
#include "core/config/OEMIni.h"
#include "core/config/ProcessStarter.h"
#include "core/config/Translation.h"
#include "core/diskio/DiskIOConfig.h"
#include "core/diskio/LocalDevice.h"
#include "core/diskio/WipeAccess.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"
#include "ui/MainForm.h"
#include "ui/QtText.h"
#include "ui/models/DirectoryTreeModel.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace recovery::ui {

TWelcomeDialog::TWelcomeDialog(TMainForm& MainValue, bool ThreeTasksValue)
    : QDialog(&MainValue), Main(MainValue), ThreeTasks(ThreeTasksValue), Tasks(ThreeTasksValue) {
    setObjectName(ThreeTasks ? QStringLiteral("WelcomeDialog") : QStringLiteral("WelcomeDialogStd"));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(this);
    title->setObjectName(QStringLiteral("LabelTitle"));
    title->setStyleSheet(QStringLiteral("font-size: 13pt; font-weight: 600; color: #1f3a73;"));
    Texts.push_back({title, ThreeTasks ? TRN("Welcome to $productnamelong$") : TRN("$productnameshort$")});
    layout->addWidget(title);
    auto* hint = new QLabel(this);
    hint->setWordWrap(true);
    Texts.push_back(
        {hint, TRN("The $productnameshort$ Wizard can help you choose the right options for your needs.")});
    layout->addWidget(hint);
    ButtonPanel = new QWidget(this);
    ButtonPanel->setObjectName(QStringLiteral("PanelButtons"));
    auto* panel = new QVBoxLayout(ButtonPanel);
    panel->setContentsMargins(0, 8, 0, 8);
    layout->addWidget(ButtonPanel);
    QPushButton* recover = AddButton("ButtonRecoverDeleted", TRN("Recover deleted files"));
    QPushButton* search = AddButton("ButtonSearchByName", TRN("Search deleted files by file name"));
    connect(recover, &QPushButton::clicked, this, [this] { Choose(TWelcomeTask::RecoverDeleted); });
    connect(search, &QPushButton::clicked, this, [this] { Choose(TWelcomeTask::SearchByName); });
    if (ThreeTasks) {
        ButtonEmail = AddButton("ButtonSearchEmails", TRN("Search deleted e-mails"));
        connect(ButtonEmail, &QPushButton::clicked, this, [this] { Choose(TWelcomeTask::SearchEmails); });
    }
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    if (!ThreeTasks) {
        ButtonHelp = new QPushButton(this);
        ButtonHelp->setObjectName(QStringLiteral("ButtonHelp"));
        Texts.push_back({ButtonHelp, TRN("Help!")});
        connect(ButtonHelp, &QPushButton::clicked, this, [this] { Main.Help(); });
        bottom->addWidget(ButtonHelp);
        const TOEMIni* oem = Main.Program.OEMIni.get();
        if (oem != nullptr && !oem->ReadBool(OemMainSection, "helpsystem", true)) {
            ButtonHelp->hide();
        }
    }
    auto* close = new QPushButton(this);
    close->setObjectName(ThreeTasks ? QStringLiteral("ButtonCancel") : QStringLiteral("ButtonSkip"));
    Texts.push_back({close, ThreeTasks ? TRN("Cancel") : TRN("Skip")});
    connect(close, &QPushButton::clicked, this, [this] { Choose(TWelcomeTask::None); });
    bottom->addWidget(close);
    layout->addLayout(bottom);
    TranslateTexts();
}

QPushButton* TWelcomeDialog::AddButton(const char* Name, const char* Text) {
    auto* button = new QPushButton(ButtonPanel);
    button->setObjectName(QString::fromLatin1(Name));
    button->setMinimumHeight(40);
    Texts.push_back({button, Text});
    ButtonPanel->layout()->addWidget(button);
    return button;
}

void TWelcomeDialog::TranslateTexts() {
    setWindowTitle(Qs(TranslateText(ThreeTasks ? "Welcome to $productnamelong$" : "$productnameshort$")));
    for (const auto& [object, text] : Texts) {
        const QString shown = Qs(TranslateText(text));
        if (auto* label = qobject_cast<QLabel*>(object)) {
            label->setText(shown);
        } else if (auto* button = qobject_cast<QPushButton*>(object)) {
            button->setText(shown);
        }
    }
}

void TWelcomeDialog::ShowWelcome() {
    // The language may have been chosen after the dialog was made.
    TranslateTexts();
    Main.SetCommandsEnabled(false);
    Tasks.Show();
    ButtonPanel->setVisible(true);
    // The e-mail task needs the mail viewer; without one it is not offered.
    if (ButtonEmail != nullptr) {
        ButtonEmail->setVisible(Main.MailViewer().has_value());
    }
    show();
    raise();
    activateWindow();
}

void TWelcomeDialog::hideEvent(QHideEvent* Event) {
    QDialog::hideEvent(Event);
    Main.SetCommandsEnabled(true);
}

void TWelcomeDialog::Choose(TWelcomeTask Task) {
    Carry(Tasks.Choose(Task));
}

void TWelcomeDialog::DriveOpened() {
    TOpenedDrive drive;
    drive.DriveOpenMode = Main.Mode == 2 && Main.CurrentDrive != nullptr;
    const auto* local = dynamic_cast<const TLocalDevice*>(Main.CurrentDevice);
    drive.LocalDevice = local != nullptr;
    drive.MailViewer = Main.MailViewer().has_value();
    Result<std::filesystem::path> mountPoint =
        MakeError(TErrorCode::NotFound, "not a partition of this computer");
    if (local != nullptr && drive.MailViewer && Tasks.Pending() == TWelcomeTask::SearchEmails) {
        mountPoint = MountPointOfPartition(local->NodePath, TDiskIOConfig{}.MountInfo);
        if (!mountPoint.Ok()) {
            LogMsg(Format("TWelcomeDialog.DriveOpened: no mount point: %s", {mountPoint.Error().Message}));
        }
    }
    drive.HasMountPoint = mountPoint.Ok();
    const std::vector<TWelcomeAction> actions = Tasks.DriveOpened(drive);
    for (const TWelcomeAction action : actions) {
        if (action == TWelcomeAction::StartMailViewer && mountPoint.Ok()) {
            const std::filesystem::path program = *Main.MailViewer();
            LogMsg(Format("TCustomDrive.SaveAndExecute: File has email extension, trying to execute with "
                          "mailviewer at %s",
                          {PathToUtf8(program)}));
            const Result<void> started =
                CurrentProcessStarter().StartProcess(MountPointArguments(program, mountPoint.Value()), false);
            if (!started.Ok()) {
                LogMsg(Format("helpers.ExecuteFile: ERROR! %s", {started.Error().Message}));
            }
        }
    }
    Carry(actions);
}

void TWelcomeDialog::Carry(const std::vector<TWelcomeAction>& Actions) {
    QTreeView* tree = Main.TreeLeftView();
    TDirectoryTreeModel* model = Main.TreeModel();
    auto select = [tree, model](int Root) {
        const QModelIndex node = model->RootIndex(Root);
        if (node.isValid()) {
            tree->selectionModel()->setCurrentIndex(node, QItemSelectionModel::ClearAndSelect);
        }
        return node;
    };
    for (const TWelcomeAction action : Actions) {
        switch (action) {
        case TWelcomeAction::HideDialog:
            hide();
            break;
        case TWelcomeAction::OpenDrive:
            Main.OpenDrive();
            break;
        case TWelcomeAction::EnableEmailItem:
            Main.Action("MenuEmailRecovery")->setEnabled(true);
            break;
        case TWelcomeAction::FocusTree:
            tree->setFocus();
            break;
        case TWelcomeAction::SelectDeletedNode:
            select(2);
            break;
        case TWelcomeAction::ExpandDeletedNode:
            tree->expand(model->RootIndex(2));
            tree->viewport()->update();
            break;
        case TWelcomeAction::SelectSearchedNode:
            select(5);
            break;
        case TWelcomeAction::RunFind:
            Main.FindFiles();
            break;
        case TWelcomeAction::ExpandSearchedNode:
            tree->expand(model->RootIndex(5));
            break;
        case TWelcomeAction::SelectRootNode:
            select(1);
            break;
        case TWelcomeAction::EnableMainWindow:
            Main.SetCommandsEnabled(true);
            break;
        case TWelcomeAction::StartMailViewer:
            break; // started above, where the mount point is known
        }
    }
}

} // namespace recovery::ui
