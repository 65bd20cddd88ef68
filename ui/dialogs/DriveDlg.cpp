#include "ui/dialogs/DriveDlg.h"

#include "core/config/OEMIni.h"
#include "core/config/OEMSystem.h"
#include "core/config/Translation.h"
#include "core/diskio/CDImageDevice.h"
#include "core/diskio/ImageFile.h"
#include "core/diskio/ImageFileDevice.h"
#include "core/diskio/LocalDevice.h"
#include "core/fat/FATdrive.h"
#include "core/model/ImageProbe.h"
#include "core/model/LostDriveSearch.h"
#include "core/model/SessionFile.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"
#include "core/startup/U3.h"
#include "core/startup/UserInteraction.h"
#include "ui/AccessNotice.h"
#include "ui/MainForm.h"
#include "ui/Pictures.h"
#include "ui/QtText.h"
#include "ui/dialogs/BadSecDialog.h"
#include "ui/dialogs/OptionsDialog.h"
#include "ui/dialogs/StatusDialog.h"

#include <QActionGroup>
#include <QApplication>
#include <QBitmap>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace recovery::ui {

namespace {

const char* const SessionFilter = TRN("Draventa session files (*.dvs)|*.dvs|All files|*.*");

// Node image by device type: removable 0, fixed 1, CD 2, network 3.
int DeviceImage(const TDevice& Device) {
    switch (Device.DevType) {
    case DevTypeFloppy:
    case DevTypeRemovable:
        return 0;
    case DevTypeCDROM:
        return 2;
    case DevTypeRemote:
        return 3;
    default:
        return 1;
    }
}

const char* const DriveImageNames[] = {"drvremovable", "drvfixed", "drvcdrom", "drvnetwork"};

} // namespace

TDriveDlg::TDriveDlg(TMainForm& MainValue) : QDialog(&MainValue), Main(MainValue) {
    setObjectName(QStringLiteral("DriveDlg"));
    setWindowFlag(Qt::Tool, true);
    setModal(false);
    resize(690, 449);
    auto* outer = new QHBoxLayout(this);
    auto* left = new QWidget(this);
    left->setObjectName(QStringLiteral("PanelDrvSelection"));
    left->setFixedWidth(425);
    auto* layout = new QVBoxLayout(left);
    layout->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(left, 1);
    auto* bar = new QMenuBar(this);
    bar->setObjectName(QStringLiteral("DriveMenuBar"));
    outer->setMenuBar(bar);
    QMenu* drive = bar->addMenu(QString());
    drive->setObjectName(QStringLiteral("MenuDrive"));
    Texts.push_back({drive, TRN("&Drive")});
    QAction* openImage = AddItem(drive, "MenuOpenImagefile", TRN("Open from &image file..."));
    MenuSaveImagefile = AddItem(drive, "MenuSaveImagefile", TRN("&Save to image file..."));
    drive->addSeparator();
    QAction* loadSession = AddItem(drive, "MenuLoadSession", TRN("&Load session"));
    QAction* saveSession = AddItem(drive, "MenuSaveSession", TRN("&Save session"));
    drive->addSeparator();
    QAction* badSec = AddItem(drive, "MenuBadSec", TRN("&Bad sector management"));
    QAction* rescan = AddItem(drive, "MenuRescan", TRN("R&escan local drives"));
    QMenu* view = bar->addMenu(QString());
    view->setObjectName(QStringLiteral("MenuView"));
    Texts.push_back({view, TRN("&View")});
    MenuViewLocaldrives = AddItem(view, "MenuViewLocaldrives", TRN("&Local drives"));
    MenuViewImagedrives = AddItem(view, "MenuViewImagedrives", TRN("&Image drives"));
    auto* group = new QActionGroup(this);
    for (QAction* item : {MenuViewLocaldrives, MenuViewImagedrives}) {
        item->setCheckable(true);
        group->addAction(item);
    }
    MenuViewLocaldrives->setChecked(true);
    QMenu* tools = bar->addMenu(QString());
    tools->setObjectName(QStringLiteral("MenuTools"));
    Texts.push_back({tools, TRN("&Tools")});
    MenuQuickscan = AddItem(tools, "MenuQuickscan", TRN("&Quick scan..."));
    MenuFullscanfindformat = AddItem(tools, "MenuFullscanfindformat", TRN("&Full scan/ find format..."));
    QMenu* options = bar->addMenu(QString());
    options->setObjectName(QStringLiteral("MenuOptions"));
    Texts.push_back({options, TRN("&Options...")});
    QAction* optionsItem = AddItem(options, "MenuOptionsItem", TRN("&Options..."));

    PageControl1 = new QTabWidget(left);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    TreeLog = new QTreeWidget(PageControl1);
    TreeLog->setObjectName(QStringLiteral("TreeLog"));
    TreeLog->setHeaderHidden(true);
    TreeLog->setRootIsDecorated(false);
    TreePhys = new QTreeWidget(PageControl1);
    TreePhys->setObjectName(QStringLiteral("TreePhys"));
    TreePhys->setHeaderHidden(true);
    TreePhys->setRootIsDecorated(false);
    PageControl1->addTab(TreeLog, QString());
    PageControl1->addTab(TreePhys, QString());
    layout->addWidget(PageControl1, 1);
    LabelDriveInfo = new QLabel(left);
    LabelDriveInfo->setObjectName(QStringLiteral("LabelDriveInfo"));
    layout->addWidget(LabelDriveInfo);
    Memo1 = new QPlainTextEdit(left);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setMaximumHeight(110);
    layout->addWidget(Memo1);
    Labelstatus = new QLabel(left);
    Labelstatus->setObjectName(QStringLiteral("Labelstatus"));
    Labelstatus->setWordWrap(true);
    Labelstatus->setStyleSheet(QStringLiteral("color: green;"));
    layout->addWidget(Labelstatus);
    auto* buttons = new QHBoxLayout;
    ButtonOK = new QPushButton(left);
    ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
    ButtonCancel = new QPushButton(left);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    ButtonHelp = new QPushButton(left);
    ButtonHelp->setObjectName(QStringLiteral("ButtonHelp"));
    ButtonScanOptions = new QPushButton(left);
    ButtonScanOptions->setObjectName(QStringLiteral("ButtonScanOptions"));
    buttons->addWidget(ButtonScanOptions);
    buttons->addStretch(1);
    buttons->addWidget(ButtonOK);
    buttons->addWidget(ButtonCancel);
    buttons->addWidget(ButtonHelp);
    layout->addLayout(buttons);
    PanelFindingDrives = CreateFindPanel();
    outer->addWidget(PanelFindingDrives);
    connect(ButtonHelp, &QPushButton::clicked, this, [this] {
        LogMsg("User selected: Help (drive dialog)");
        if (Main.Program.Translation != nullptr) {
            Main.ShowHelpPage(Main.Program.Translation->CurrentInfo().HelpPageDrv);
        }
    });

    connect(ButtonOK, &QPushButton::clicked, this, &TDriveDlg::ButtonOKClick);
    connect(ButtonCancel, &QPushButton::clicked, this, &TDriveDlg::ButtonCancelClick);
    connect(openImage, &QAction::triggered, this, &TDriveDlg::MenuOpenImagefileClick);
    connect(MenuSaveImagefile, &QAction::triggered, this, &TDriveDlg::MenuSaveImagefileClick);
    connect(loadSession, &QAction::triggered, this, &TDriveDlg::MenuLoadSessionClick);
    connect(saveSession, &QAction::triggered, this, &TDriveDlg::MenuSaveSessionClick);
    connect(badSec, &QAction::triggered, this, &TDriveDlg::MenuBadSecClick);
    connect(rescan, &QAction::triggered, this, &TDriveDlg::MenuRescanClick);
    connect(optionsItem, &QAction::triggered, this, &TDriveDlg::MenuOptionsClick);
    connect(ButtonScanOptions, &QPushButton::clicked, this, &TDriveDlg::MenuOptionsClick);
    // Until the wizard drives this dialog, every scan command asks for its range first.
    connect(ButtonQuickScan, &QPushButton::clicked, this, [this] { StartScan(true, true); });
    connect(MenuQuickscan, &QAction::triggered, this, [this] { StartScan(true, true); });
    connect(ButtonFullScan, &QPushButton::clicked, this, [this] { StartScan(true, false); });
    connect(MenuFullscanfindformat, &QAction::triggered, this, [this] { StartScan(true, false); });
    connect(MenuViewLocaldrives, &QAction::triggered, this, [this] { SetImageView(false); });
    connect(MenuViewImagedrives, &QAction::triggered, this, [this] { SetImageView(true); });
    connect(TreeLog, &QTreeWidget::itemSelectionChanged, this, &TDriveDlg::SelectionChanged);
    connect(TreePhys, &QTreeWidget::itemSelectionChanged, this, &TDriveDlg::SelectionChanged);
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int) { SelectionChanged(); });
    connect(TreeLog, &QTreeWidget::itemDoubleClicked, this, [this] { ButtonOKClick(); });

    const TOEMIni* oem = Main.Program.OEMIni.get();
    if (oem != nullptr && !oem->ReadBool(OemMainSection, "allowImageRecovery", true)) {
        openImage->setVisible(false);
        MenuSaveImagefile->setVisible(false);
        view->menuAction()->setVisible(false);
    }
    if (!FindLostDrivesAllowed()) {
        PageControl1->setTabVisible(1, false);
        tools->menuAction()->setVisible(false);
        PhysicalPageAllowed = false;
    }
    if (oem != nullptr && !oem->ReadBool(OemMainSection, "helpsystem", true)) {
        ButtonHelp->hide();
    }
    EnableScans(false, false);
    UpdateWidth();
    TranslateTexts();
}

QWidget* TDriveDlg::CreateFindPanel() {
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("PanelFindingDrives"));
    panel->setFixedWidth(245);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(4, 4, 4, 4);
    const auto label = [this, panel, column](const char* Name, const char* Text) {
        auto* shown = new QLabel(panel);
        shown->setObjectName(QString::fromLatin1(Name));
        shown->setWordWrap(true);
        LabelTexts.push_back({shown, Text});
        column->addWidget(shown);
        return shown;
    };
    const auto picture = [panel](const char* Name, const char* Resource, const char* Theme) {
        auto* shown = new QLabel(panel);
        shown->setObjectName(QString::fromLatin1(Name));
        shown->setPixmap(ProgramIcon(Resource, QString::fromLatin1(Theme)).pixmap(48, 48));
        return shown;
    };
    QLabel* title = label("Label1", TRN("Finding a lost drive"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto* quickRow = new QHBoxLayout;
    quickRow->addWidget(picture("Image3", "findlostdrive.bmp", "drive-harddisk"));
    auto* quickText = new QVBoxLayout;
    quickRow->addLayout(quickText, 1);
    column->addLayout(quickRow);
    for (const auto& [name, text] : {std::pair{"Label2", TRN("Quick finding lost drives:")},
                                     std::pair{"Label3", TRN("1. Select physical drive")},
                                     std::pair{"Label4", TRN("2. Press 'Quick scan'")}}) {
        quickText->addWidget(label(name, text));
    }
    ButtonQuickScan = new QPushButton(panel);
    ButtonQuickScan->setObjectName(QStringLiteral("ButtonQuickScan"));
    ButtonQuickScan->setIcon(ProgramIcon("btnquickscan.bmp", QStringLiteral("system-search")));
    column->addWidget(ButtonQuickScan);
    column->addSpacing(12);
    auto* fullRow = new QHBoxLayout;
    fullRow->addWidget(picture("Image2", "findcorruptdrive.bmp", "dialog-warning"));
    auto* fullText = new QVBoxLayout;
    fullRow->addLayout(fullText, 1);
    column->addLayout(fullRow);
    for (const auto& [name, text] :
         {std::pair{"Label5", TRN("Finding correct file system format or corrupted drives:")},
          std::pair{"Label6", TRN("1. Select logical or physical drive")},
          std::pair{"Label7", TRN("2. Press 'Full scan'")}}) {
        fullText->addWidget(label(name, text));
    }
    QLabel* attention = label("Label8", TRN("Attention: Needs more time!"));
    attention->setStyleSheet(QStringLiteral("color: red;"));
    ButtonFullScan = new QPushButton(panel);
    ButtonFullScan->setObjectName(QStringLiteral("ButtonFullScan"));
    ButtonFullScan->setIcon(ProgramIcon("btnfullscan.bmp", QStringLiteral("system-search")));
    column->addWidget(ButtonFullScan);
    column->addStretch(1);
    return panel;
}

bool TDriveDlg::FindLostDrivesAllowed() const {
    const TOEMIni* oem = Main.Program.OEMIni.get();
    return oem == nullptr || oem->ReadBool(OemMainSection, "enableFindLostDrives", true);
}

void TDriveDlg::UpdateWidth() {
    if (!FindLostDrivesAllowed()) {
        ShowFindPanel = false;
    }
    PanelFindingDrives->setVisible(ShowFindPanel);
    resize(ShowFindPanel ? 690 : 445, height());
}

void TDriveDlg::EnableScans(bool Quick, bool Full) {
    ButtonQuickScan->setEnabled(Quick);
    MenuQuickscan->setEnabled(Quick);
    ButtonFullScan->setEnabled(Full);
    MenuFullscanfindformat->setEnabled(Full);
}

QAction* TDriveDlg::AddItem(QMenu* Menu, const char* Name, const char* Text) {
    QAction* action = Menu->addAction(QString());
    action->setObjectName(QString::fromLatin1(Name));
    Texts.push_back({action, Text});
    return action;
}

void TDriveDlg::TranslateTexts() {
    setWindowTitle(Qs(TR("Select drive")));
    for (const auto& [object, text] : Texts) {
        const QString shown = Qs(TranslateText(text));
        if (auto* action = qobject_cast<QAction*>(object)) {
            action->setText(shown);
        } else if (auto* menu = qobject_cast<QMenu*>(object)) {
            menu->setTitle(shown);
        }
    }
    PageControl1->setTabText(0, Qs(TR("Logical drive")));
    PageControl1->setTabText(1, Qs(TR("Physical drive")));
    LabelDriveInfo->setText(Qs(TR("Partition/Drive Information")));
    ButtonOK->setText(Qs(TR("OK")));
    ButtonCancel->setText(Qs(TR("Cancel")));
    ButtonHelp->setText(Qs(TR("Help")));
    ButtonScanOptions->setText(Qs(TR("Scan &options...")));
    ButtonQuickScan->setText(Qs(TR("&Quick scan...")));
    ButtonFullScan->setText(Qs(TR("&Full scan/ find format...")));
    for (const auto& [label, text] : LabelTexts) {
        label->setText(Qs(TranslateText(text)));
    }
}

QString TDriveDlg::DefaultStatusText() const {
    const TOEMIni* oem = Main.Program.OEMIni.get();
    if (oem == nullptr || oem->ReadBool(OemMainSection, "enableFindLostDrives", true)) {
        return Qs(
            TR("Notice: Select a logical  drive to recover data. If your drive is not available you may find "
               "your drive by choosing a \"Physical drive\""));
    }
    return Qs(TR("Select logical drive that contains data to be recovered."));
}

QString TDriveDlg::SizeText(double Bytes) {
    double mb = Bytes / 1048576.0;
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    if (mb >= 1000.0) {
        return locale.toString(mb / 1024.0, 'f', 2) + QStringLiteral(" GB");
    }
    return locale.toString(mb, 'f', 2) + QStringLiteral(" MB");
}

QString TDriveDlg::SessionFileName(const QDateTime& Moment) {
    return QStringLiteral("Draventa session") + Moment.toString(QStringLiteral(" dd.MM.yyyy  hh.mm"));
}

std::u16string TDriveDlg::DocumentsFolder() const {
    return Us(Main.StartFolder());
}

void TDriveDlg::ShowDriveDialog(bool ShowFindPanelValue) {
    ShowFindPanel = ShowFindPanelValue;
    UpdateWidth();
    UpdateInfo();
    show();
    raise();
    activateWindow();
}

void TDriveDlg::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    Main.SetCommandsEnabled(false);
    RefreshTrees();
}

void TDriveDlg::hideEvent(QHideEvent* Event) {
    QDialog::hideEvent(Event);
    if (!Main.OperationRunning()) {
        Main.SetCommandsEnabled(true);
    }
}

void TDriveDlg::reject() {
    ButtonCancelClick();
}

bool TDriveDlg::PassesRemovableFilter(const TDevice& Device) const {
    const TOEMIni* oem = Main.Program.OEMIni.get();
    const bool only = oem != nullptr && oem->ReadBool(OemMainSection, "onlyremovabledrives", false);
    const bool u3Only =
        oem != nullptr && oem->ReadBool(OemMainSection, "u3onlyremovabledrives", true) && IsU3Device();
    return Device.DevType == DevTypeRemovable || (!only && !u3Only);
}

void TDriveDlg::RefreshTrees() {
    ButtonOK->setEnabled(false);
    TreeLog->clear();
    TreePhys->clear();
    const bool imageView = MenuViewImagedrives->isChecked();
    auto icon = [](int Index, int State) {
        static const char* const states[] = {"drv", "drvlost", "drvbad"};
        static const char* const themes[] = {"drive-removable-media", "drive-harddisk", "media-optical",
                                             "network-server"};
        static const TOverlay overlays[] = {TOverlay::None, TOverlay::Found, TOverlay::Bad};
        const std::string resource = std::string(states[State]) + (DriveImageNames[Index] + 3) + ".bmp";
        // An OEM's own drive picture is taken as it is; the theme's gets the mark of its state.
        return IsOemPicture(resource)
                   ? ResourceIcon(resource)
                   : ProgramIcon(std::string(), QString::fromLatin1(themes[Index]), overlays[State]);
    };
    for (std::size_t index = 0; index < Main.DeviceList.Count(); ++index) {
        TDevice* device = Main.DeviceList.Items(index);
        const bool image = dynamic_cast<TImageFileDevice*>(device) != nullptr;
        const bool local = dynamic_cast<TLocalDevice*>(device) != nullptr;
        if ((imageView ? !image : !local) || !device->Listed || !PassesRemovableFilter(*device)) {
            continue;
        }
        auto* node = new QTreeWidgetItem(TreePhys, {Qs(device->Name)});
        node->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(device)));
        node->setIcon(0, icon(DeviceImage(*device), 0));
    }
    // Disks that could not be opened stay in sight, greyed, with the reason; they cannot be chosen.
    if (!imageView) {
        const bool asRoot = RunningAsRoot();
        for (const TDiskEntry& disk : Main.DeviceList.UnreadableDisks()) {
            auto* node = new QTreeWidgetItem(
                TreePhys,
                {QStringLiteral("%1   (%2)").arg(Qs8(disk.Path), UnreadableDiskReason(disk, asRoot))});
            node->setFlags(Qt::NoItemFlags);
            node->setToolTip(0, Qs8(disk.Error));
            node->setIcon(0, icon(disk.SystemType == TSystemDriveType::Removable ? 0 : 1, 2));
        }
    }
    const TOptions& options = Main.Program.Options;
    for (std::size_t index = 0; index < Main.DriveList.Count(); ++index) {
        TCustomDrive* drive = Main.DriveList.Items(index);
        const TDevice* device = drive->Device;
        // A drive without a device (a session record of an unknown class) is listed in both views.
        const bool image = dynamic_cast<const TImageFileDevice*>(device) != nullptr;
        const bool local = dynamic_cast<const TLocalDevice*>(device) != nullptr;
        if ((imageView && local) || (!imageView && image)) {
            continue;
        }
        if ((drive->DriveFlags & DriveLost) != 0 && !options.ShowLostDrives) {
            continue;
        }
        if ((drive->DriveFlags & (DriveRebuilt | DriveFromScan)) != 0 && !options.ShowRebuiltDrives) {
            continue;
        }
        if (device != nullptr && !PassesRemovableFilter(*device)) {
            continue;
        }
        const int deviceIndex = Main.DeviceList.IndexOf(device);
        const std::u16string on =
            deviceIndex >= 0 ? Main.DeviceList.GetDescription(static_cast<std::size_t>(deviceIndex), false)
                             : std::u16string();
        auto* node =
            new QTreeWidgetItem(TreeLog, {Qs(Format(TR("%s   on %s"), {drive->GetDisplayName(), on}))});
        node->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(drive)));
        const int state =
            (drive->DriveFlags & DriveFromSession) != 0 ? 2 : ((drive->DriveFlags & 7) != 0 ? 1 : 0);
        node->setIcon(0, icon(device != nullptr ? DeviceImage(*device) : 1, state));
    }
    SelectionChanged();
}

TCustomDrive* TDriveDlg::SelectedLogicalDrive() const {
    const QList<QTreeWidgetItem*> selected = TreeLog->selectedItems();
    if (selected.isEmpty()) {
        return nullptr;
    }
    return reinterpret_cast<TCustomDrive*>(selected.first()->data(0, Qt::UserRole).value<quintptr>());
}

TDevice* TDriveDlg::SelectedDevice() const {
    const QList<QTreeWidgetItem*> selected = TreePhys->selectedItems();
    if (selected.isEmpty()) {
        return nullptr;
    }
    return reinterpret_cast<TDevice*>(selected.first()->data(0, Qt::UserRole).value<quintptr>());
}

QString TDriveDlg::StatusText() const {
    return Labelstatus->text();
}

QString TDriveDlg::MemoText() const {
    return Memo1->toPlainText();
}

void TDriveDlg::SelectionChanged() {
    TOptions& options = Main.Program.Options;
    if (PageControl1->currentIndex() == 0) {
        TCustomDrive* drive = SelectedLogicalDrive();
        options.FATSelectable = drive != nullptr;
        ButtonOK->setEnabled(drive != nullptr);
        // The quick scan looks at a whole device; a drive's sectors get the full scan (not on a CD).
        const bool cd =
            drive != nullptr && drive->Device != nullptr && drive->Device->DevType == DevTypeCDROM;
        EnableScans(false, drive != nullptr && drive->Device != nullptr && !cd);
        MenuSaveImagefile->setEnabled(drive != nullptr && drive->Device != nullptr);
        if (drive != nullptr) {
            TreePhys->clearSelection();
        } else {
            Memo1->clear();
        }
    } else {
        options.FATSelectable = false;
        TDevice* device = SelectedDevice();
        // OK on the physical page detects the device's drives and scans it, so it needs a device
        // with sectors; a CD has no lost partitions to look for.
        const bool scannable = device != nullptr && device->TotalSec > 0 && device->DevType != DevTypeCDROM;
        ButtonOK->setEnabled(scannable);
        EnableScans(scannable && device->DevType != DevTypeFloppy, scannable);
        MenuSaveImagefile->setEnabled(device != nullptr);
        Labelstatus->setText(
            Qs(TR("Notice: Select a logical  drive to recover data. If your drive is not available "
                  "you may find your drive by choosing a \"Physical drive\"")));
        Memo1->clear();
        if (device != nullptr) {
            TreeLog->clearSelection();
        }
    }
    UpdateInfo();
    if (PageReport) {
        const bool physical = PageControl1->currentIndex() == 1;
        PageReport(physical, physical ? SelectedDevice() != nullptr : TreeLog->topLevelItemCount() > 0);
    }
}

void TDriveDlg::SetWizardMode(TWizardMode Value) {
    Mode = Value;
    const bool normal = Mode == TWizardMode::Normal;
    const bool physicalOnly = Mode == TWizardMode::Physical;
    PageControl1->setTabVisible(0, !physicalOnly);
    PageControl1->setTabVisible(1, PhysicalPageAllowed &&
                                       (normal || physicalOnly || Mode == TWizardMode::LogicalAndPhysical));
    PageControl1->setCurrentIndex(physicalOnly ? 1 : 0);
    ButtonOK->setVisible(!physicalOnly);
    ButtonCancel->setVisible(normal);
    // The scan options, where the dialog has them, belong to the dialog outside the wizard.
    if (auto* options = findChild<QWidget*>(QStringLiteral("ButtonScanOptions"))) {
        options->setVisible(normal);
    }
    if (Mode == TWizardMode::Hidden) {
        hide();
    } else if (!normal) {
        if (isVisible()) {
            RefreshTrees();
        } else {
            ShowDriveDialog(true);
        }
    }
}

void TDriveDlg::UpdateInfo() {
    Memo1->clear();
    TOptions& options = Main.Program.Options;
    if (PageControl1->currentIndex() == 0) {
        TCustomDrive* drive = SelectedLogicalDrive();
        if (drive == nullptr) {
            return;
        }
        const TDevice* device = drive->Device;
        const double bytesPerSec = device != nullptr ? device->BytesPerSec : 512.0;
        if ((drive->DriveFlags & DriveLost) != 0) {
            Labelstatus->setText(Qs(TR("A lost drive which is not listed in partition table of your drive")));
        } else if ((drive->DriveFlags & DriveRebuilt) != 0) {
            Labelstatus->setText(
                Qs(TR("A drive whose system structure information (bootsector) was rebuilt in memory")));
        } else if ((drive->DriveFlags & DriveFromScan) != 0) {
            Labelstatus->setText(
                Qs(TR("A drive containing lost files found by scanning for file system specific data")));
        } else {
            Labelstatus->setText(DefaultStatusText());
        }
        QStringList lines;
        lines << Qs(Format(TR("File system: %s"), {drive->GetFileSystemName()}));
        lines << Qs(
            Format(TR("Size: %s"), {Us(SizeText(static_cast<double>(drive->PartSectors) * bytesPerSec))}));
        lines << Qs(Format(u"%d/ %d", {static_cast<long long>(drive->PartSectors),
                                       static_cast<long long>(device != nullptr ? device->TotalSec : 0)}));
        lines << Qs(
            Format(TR("Start: %s"), {Us(SizeText(static_cast<double>(drive->PartOfs) * bytesPerSec))}));
        lines << Qs(Format(TR("On device: %s"), {device != nullptr ? device->Name : std::u16string()}));
        if ((drive->DriveFlags & DriveFromScan) != 0 && drive->RootDir != nullptr) {
            std::int64_t dirs = 0;
            std::int64_t files = 0;
            drive->RootDir->CountItems(dirs, files, true);
            lines << Qs(Format(TR("Files: %d"), {static_cast<long long>(files)}));
            lines << Qs(Format(TR("Directories: %d"), {static_cast<long long>(dirs)}));
        }
        Memo1->setPlainText(lines.join(QLatin1Char('\n')));
        if (auto* fat = dynamic_cast<TFATdrive*>(drive)) {
            options.FATSelectable = true;
            options.SelectedFAT = fat->FATInUse;
            options.FATCount = fat->BPB.NumFATs;
        } else {
            options.FATSelectable = false;
        }
    } else {
        const TDevice* device = SelectedDevice();
        if (device == nullptr) {
            return;
        }
        QStringList lines;
        lines << Qs(device->Name);
        lines << Qs(Format(TR("Size: %s"),
                           {Us(SizeText(static_cast<double>(device->TotalSec) * device->BytesPerSec))}));
        lines << Qs(TR("Start sector")) + QStringLiteral(" 0");
        lines << Qs(TR("End sector")) + QStringLiteral(" %1").arg(device->TotalSec);
        lines << Qs(TR("Bytes in a sector:")) + QStringLiteral(" %1").arg(device->BytesPerSec);
        Memo1->setPlainText(lines.join(QLatin1Char('\n')));
        Labelstatus->setText(DefaultStatusText());
    }
}

void TDriveDlg::ButtonOKClick() {
    SelectedDrive = nullptr;
    TDevice* device = PageControl1->currentIndex() == 1 ? SelectedDevice() : nullptr;
    if (device == nullptr) {
        SelectedDrive = SelectedLogicalDrive();
        if (SelectedDrive == nullptr) {
            return;
        }
        hide();
        Main.SetCommandsEnabled(true);
        Main.OpenSelectedDrive(SelectedDrive);
        return;
    }
    IUserInteraction& ask = Main.Interaction();
    if (Main.DriveList.HasLostDrives() &&
        ask.AskYesNo(std::u16string(),
                     TR("Remove previously found lost drives from list for clear displaying?"))) {
        Main.ClearTrees();
        Main.CurrentDrive = nullptr;
        Main.CurrentDevice = nullptr;
        Main.SetMode(1);
        Main.DriveList.ClearLostDrives();
    }
    // The drives of the device's partition table first, so the quick scan adds only what they miss.
    if (!Main.DriveList.DriveUsesDevice(device)) {
        const TMainForm::TOperation operation(Main);
        Main.DriveList.DetectDrives(*device);
    }
    SetImageView(dynamic_cast<TImageFileDevice*>(device) != nullptr);
    SelectDevice(device);
    StartScan(true, true);
}

void TDriveDlg::SelectDevice(const TDevice* Device) {
    PageControl1->setCurrentIndex(1);
    for (int row = 0; row < TreePhys->topLevelItemCount(); ++row) {
        QTreeWidgetItem* node = TreePhys->topLevelItem(row);
        if (node->data(0, Qt::UserRole).value<quintptr>() == reinterpret_cast<quintptr>(Device)) {
            node->setSelected(true);
            return;
        }
    }
}

void TDriveDlg::StartScan(bool AskRange, bool Quick) {
    if (!FindLostDrivesAllowed()) {
        return;
    }
    TCustomDrive* drive = PageControl1->currentIndex() == 0 ? SelectedLogicalDrive() : nullptr;
    TDevice* device =
        PageControl1->currentIndex() == 0 ? (drive != nullptr ? drive->Device : nullptr) : SelectedDevice();
    if (device == nullptr || device->DevType == DevTypeCDROM || (Quick && device->DevType == DevTypeFloppy)) {
        return;
    }
    LogMsg(Format("User selected: %s scan of %s", {Quick ? "Quick" : "Full", device->Name}));
    hide();
    // Sector numbers stay 64-bit from the drive or device through the range dialog to the scan.
    std::int64_t startSec = drive != nullptr ? drive->PartOfs : 0;
    std::int64_t endSec = drive != nullptr ? drive->PartOfs + drive->PartSectors - 1 : device->TotalSec - 1;
    endSec = std::min(endSec, device->TotalSec - 1);
    bool run = true;
    if (AskRange) {
        TSectorRangeQuestion range;
        range.TotalSec = device->TotalSec;
        range.BytesPerSec = device->BytesPerSec;
        range.MinSec = startSec;
        range.MaxSec = endSec;
        range.InfoText = TR("Select the sector range to scan for your logical drives.");
        const std::optional<TSectorRange> chosen = Main.Interaction().AskSectorRange(range);
        run = chosen.has_value();
        if (chosen) {
            // What comes back is kept inside the device, whatever the dialog allowed.
            startSec = std::max<std::int64_t>(chosen->Start, 0);
            endSec = std::min(chosen->End, device->TotalSec - 1);
        }
    }
    if (run && startSec < endSec && device->TotalSec > 0) {
        QApplication::processEvents();
        const TMainForm::TOperation operation(Main);
        std::int64_t found = 0;
        bool cancelled = false;
        if (Quick) {
            const TLostDriveScanReport report =
                FindLostDrivesQuick(Main.DriveList, *device, startSec, endSec, Main.Program.Progress);
            found = report.DrivesFound;
            cancelled = report.Cancelled;
        } else {
            const TFullLostDriveReport report =
                FindLostDrivesFull(Main.DriveList, *device, startSec, endSec, Main.Program.Progress);
            found = report.DrivesFound;
            cancelled = report.Cancelled;
        }
        LogMsg(Format("TDriveDlg.StartScan: sectors %d to %d, %d drives found%s",
                      {startSec, endSec, found, cancelled ? std::string(", cancelled") : std::string()}));
        PageControl1->setCurrentIndex(0);
    }
    Main.Program.Options.IgnoreAll = false;
    Main.Program.Options.RetryAll = false;
    setEnabled(true);
    show();
    RefreshTrees();
}

void TDriveDlg::ButtonCancelClick() {
    hide();
    Main.SetCommandsEnabled(true);
    Main.BringToFront();
    if (Rejected) {
        Rejected();
    }
}

void TDriveDlg::SetImageView(bool ImageView) {
    (ImageView ? MenuViewImagedrives : MenuViewLocaldrives)->setChecked(true);
    RefreshTrees();
}

void TDriveDlg::MenuOpenImagefileClick() {
    OpenImagefile(std::nullopt);
}

bool TDriveDlg::OpenImagefile(const std::optional<std::u16string>& GivenPath) {
    IUserInteraction& ask = Main.Interaction();
    std::optional<std::u16string> chosen = GivenPath;
    if (!chosen) {
        TFileQuestion question;
        question.Caption = TR("Choose image file");
        question.Filter = TR("Drive images (*.*)|*.*");
        question.Folder = DocumentsFolder();
        chosen = ask.AskOpenFileName(question);
        if (chosen) {
            Main.RememberFolder(Qs(*chosen), false);
        }
    }
    bool opened = false;
    if (chosen) {
        // A path from a drop or the command line passes the same check as one from the dialog, and a
        // file that cannot be an image is refused before any question is asked.
        const std::u16string refusal = ImageFileRefusal(std::filesystem::path(*chosen));
        if (!refusal.empty()) {
            LogMsg(Format("TDriveDlg.MenuOpenImagefileClick: %s refused: %s", {*chosen, refusal}));
            ask.ShowMessage(TMessageKind::Error, std::u16string(),
                            Format(TR("Cannot open image file %s: %s"), {*chosen, refusal}));
            show();
            RefreshTrees();
            return false;
        }
        // An ISO file or a CUE sheet opens as a CD (no questions); any other file as a disk image.
        std::unique_ptr<TImageFileDevice> image;
        {
            const TMainForm::TOperation operation(Main);
            image = OpenImageOfKind(std::filesystem::path(*chosen), TImageKind::Auto, ProbeImage);
            opened = image && image->TotalSec > 0;
        }
        if (opened) {
            TDevice* device = Main.DeviceList.Add(std::move(image));
            {
                const TMainForm::TOperation operation(Main);
                Main.DriveList.DetectDrives(*device);
            }
            PageControl1->setCurrentIndex(Main.DriveList.DriveUsesDevice(device) ? 0 : 1);
            MenuViewImagedrives->setChecked(true);
        } else {
            ask.ShowMessage(TMessageKind::Error, std::u16string(),
                            Format(TR("Cannot open image file %s"), {*chosen}));
        }
    }
    show();
    RefreshTrees();
    return opened;
}

void TDriveDlg::MenuSaveImagefileClick() {
    TCustomDrive* drive = PageControl1->currentIndex() == 0 ? SelectedLogicalDrive() : nullptr;
    TDevice* device =
        drive != nullptr ? drive->Device : (PageControl1->currentIndex() == 1 ? SelectedDevice() : nullptr);
    if (device == nullptr || device->TotalSec <= 0) {
        return;
    }
    IUserInteraction& ask = Main.Interaction();
    TSectorRangeQuestion range;
    range.TotalSec = device->TotalSec;
    range.BytesPerSec = device->BytesPerSec;
    range.MinSec = drive != nullptr ? drive->PartOfs : 0;
    range.MaxSec = drive != nullptr ? drive->PartOfs + drive->PartSectors - 1 : device->TotalSec - 1;
    range.InfoText = TR("Select sector range for your file image");
    const std::optional<TSectorRange> chosenRange = ask.AskSectorRange(range);
    if (!chosenRange || chosenRange->End < chosenRange->Start) {
        return;
    }
    TFileQuestion question;
    question.Caption = TR("Choose file name for image file");
    question.Filter = TR("Drive images (*.*)|*.*");
    question.DefaultExtension = u"IMG";
    question.Folder = DocumentsFolder();
    const std::optional<std::u16string> chosen = ask.AskSaveFileName(question);
    if (!chosen) {
        return;
    }
    Main.RememberFolder(Qs(*chosen), false);
    const std::filesystem::path target(*chosen);
    if (const auto* local = dynamic_cast<const TLocalDevice*>(device)) {
        if (OnSamePhysicalDisk(target, local->NodePath)) {
            ask.ShowMessage(TMessageKind::Error, std::u16string(), TR("Cannot save on the same drive!"));
            return;
        }
    }
    const double needed =
        static_cast<double>(chosenRange->End - chosenRange->Start + 1) * device->BytesPerSec;
    const QStorageInfo storage(Qs(target.parent_path().u16string()));
    if (storage.isValid() && static_cast<double>(storage.bytesAvailable()) < needed) {
        ask.ShowMessage(TMessageKind::Error, std::u16string(),
                        Format(TR("Not enough disk space on drive %s!"), {Us(storage.rootPath())}));
        return;
    }
    bool created = false;
    {
        const TMainForm::TOperation operation(Main);
        created = device->CreateImageFile(target, chosenRange->Start, chosenRange->End);
    }
    if (!created) {
        ask.ShowMessage(TMessageKind::Error, std::u16string(),
                        Format(TR("Could not save image file %s"), {*chosen}));
    }
}

void TDriveDlg::MenuSaveSessionClick() {
    IUserInteraction& ask = Main.Interaction();
    TFileQuestion question;
    question.Caption = TR("NOTICE: Do NOT save to a drive you wish to recover data from!");
    question.Filter = TranslateText(SessionFilter);
    question.DefaultExtension = u"dvs";
    question.FileName = Us(SessionFileName(QDateTime::currentDateTime()));
    question.Folder = DocumentsFolder();
    const std::optional<std::u16string> chosen = ask.AskSaveFileName(question);
    if (!chosen) {
        return;
    }
    Main.RememberFolder(Qs(*chosen), false);
    Result<void> saved = MakeError(TErrorCode::InvalidArgument, "not saved");
    {
        const TMainForm::TOperation operation(Main);
        setEnabled(false);
        saved = SaveSessionFile(std::filesystem::path(*chosen), Main.DriveList);
        setEnabled(true);
    }
    if (saved.Ok()) {
        ask.ShowMessage(TMessageKind::Information, TR("Info"), TR("Draventa session sucessfully saved."));
    } else {
        // The session writer leaves an earlier file as it was; the user learns why nothing was written.
        LogMsg(Format("TDriveDlg.MenuSaveSessionClick: %s", {saved.Error().Message}));
        ask.ShowMessage(
            TMessageKind::Error, std::u16string(),
            Format(TR("Could not save the session file %s: %s"), {*chosen, ToUtf16(saved.Error().Message)}));
    }
}

void TDriveDlg::MenuLoadSessionClick() {
    IUserInteraction& ask = Main.Interaction();
    TFileQuestion question;
    question.Caption = TR("Load Draventa session");
    question.Filter = TranslateText(SessionFilter);
    question.DefaultExtension = u"dvs";
    question.Folder = DocumentsFolder();
    const std::optional<std::u16string> chosen = ask.AskOpenFileName(question);
    if (!chosen) {
        return;
    }
    Main.RememberFolder(Qs(*chosen), false);
    QFile probe(Qs(*chosen));
    if (!probe.open(QIODevice::ReadOnly)) {
        ask.ShowMessage(TMessageKind::Error, std::u16string(),
                        Format(TR("Cannot open session file %s"), {*chosen}));
        return;
    }
    probe.close();
    Result<TSessionLoadReport> loaded = MakeError(TErrorCode::InvalidArgument, "not loaded");
    {
        const TMainForm::TOperation operation(Main);
        setEnabled(false);
        // The trees and the current drive let go of the old drives before the list can be replaced.
        Main.ClearTrees();
        Main.CurrentDrive = nullptr;
        Main.CurrentDevice = nullptr;
        Main.SetMode(1);
        loaded = LoadSessionFile(std::filesystem::path(*chosen), Main.DeviceList, Main.DriveList, [this] {
            if (Main.DeviceScanPending) {
                Main.DeviceScanPending = false;
                Main.DeviceList.DetectDevices(Main.StatusDialog());
            }
        });
        setEnabled(true);
    }
    RefreshTrees();
    if (loaded.Ok()) {
        for (const std::string& message : loaded.Value().Messages) {
            LogMsg(Format("TDriveDlg.MenuLoadSessionClick: %s", {message}));
        }
        ask.ShowMessage(TMessageKind::Information, TR("Info"), TR("Draventa session sucessfully loaded."));
    } else {
        LogMsg(Format("TDriveDlg.MenuLoadSessionClick: %s", {loaded.Error().Message}));
        ask.ShowMessage(
            TMessageKind::Error, std::u16string(),
            Format(TR("Cannot load session file %s: %s"), {*chosen, ToUtf16(loaded.Error().Message)}));
    }
}

void TDriveDlg::MenuBadSecClick() {
    TDevice* device = nullptr;
    if (PageControl1->currentIndex() == 0) {
        if (TCustomDrive* drive = SelectedLogicalDrive()) {
            device = drive->Device;
        }
    } else {
        device = SelectedDevice();
    }
    if (device != nullptr) {
        TBadSecDialog dialog(this);
        dialog.Execute(*device);
    }
}

void TDriveDlg::MenuRescanClick() {
    IUserInteraction& ask = Main.Interaction();
    if (!ask.AskYesNo(TR("Rescan for drives"),
                      TR("This will also clear all \"lost drives\" that have been found from "
                         "the list!\\nAre you sure to proceed?"))) {
        return;
    }
    Main.ClearTrees();
    Main.CurrentDrive = nullptr;
    Main.CurrentDevice = nullptr;
    Main.SetMode(1);
    Main.DeviceScanPending = false;
    Main.ScanDevices();
    Main.SetCommandsEnabled(false);
    RefreshTrees();
}

void TDriveDlg::MenuOptionsClick() {
    LogMsg("User selected: Options");
    TOptionsDialog dialog(Main.Program, this);
    if (dialog.Execute(TOptionsDialog::PageScan)) {
        Main.ApplyOptions();
        RefreshTrees();
    }
}

} // namespace recovery::ui
