#include "ui/dialogs/OptionsDialog.h"

#include "core/config/OEMIni.h"
#include "core/config/Options.h"
#include "core/config/Translation.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"
#include "ui/QtText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace recovery::ui {

TOptionsDialog::TOptionsDialog(TProgramContext& ProgramValue, QWidget* Parent)
    : QDialog(Parent), Program(ProgramValue) {
    setObjectName(QStringLiteral("OptionsDialog"));
    setWindowTitle(Qs(TR("Options")));
    auto* layout = new QVBoxLayout(this);
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl1"));
    layout->addWidget(PageControl);
    const TOEMIni* oem = Program.OEMIni.get();
    const bool findLostDrives = oem == nullptr || oem->ReadBool(OemMainSection, "enableFindLostDrives", true);
    const bool wizard = oem == nullptr || oem->ReadBool(OemMainSection, "enableWizard", true);

    auto* display = new QWidget(PageControl);
    display->setObjectName(QStringLiteral("TabDisplay"));
    auto* displayLayout = new QVBoxLayout(display);
    auto* fontRow = new QHBoxLayout;
    fontRow->addWidget(new QLabel(Qs(TR("File list font:")), display));
    EditFontName = new QLineEdit(display);
    EditFontName->setObjectName(QStringLiteral("EditFontName"));
    EditFontName->setReadOnly(true);
    fontRow->addWidget(EditFontName, 1);
    auto* selectFont = new QPushButton(Qs(TR("S&elect...")), display);
    selectFont->setObjectName(QStringLiteral("ButtonSelectFont"));
    fontRow->addWidget(selectFont);
    displayLayout->addLayout(fontRow);
    auto* charRow = new QHBoxLayout;
    charRow->addWidget(new QLabel(Qs(TR("Character for deleted names:")), display));
    EditDeletedChar = new QLineEdit(display);
    EditDeletedChar->setObjectName(QStringLiteral("EditDeletedChar"));
    EditDeletedChar->setMaxLength(1);
    charRow->addWidget(EditDeletedChar);
    displayLayout->addLayout(charRow);
    AddCheck(display, "CheckUseSystemIcons", TR("Use system icons"), &TOptions::UseSystemIcons);
    QCheckBox* skip =
        AddCheck(display, "CheckSkipWizard", TR("Skip wizard on start"), &TOptions::SkipWizardOnStart);
    skip->setVisible(wizard);
    displayLayout->addStretch(1);
    PageControl->addTab(display, Qs(TR("Display")));

    auto* access = new QWidget(PageControl);
    access->setObjectName(QStringLiteral("TabDriveAccess"));
    auto* accessLayout = new QVBoxLayout(access);
    TreeDriveAccess = new QTreeWidget(access);
    TreeDriveAccess->setObjectName(QStringLiteral("TreeDriveAccess"));
    TreeDriveAccess->setHeaderLabels({Qs(TR("Drive")), Qs(TR("Description"))});
    TreeDriveAccess->setRootIsDecorated(false);
    TreeDriveAccess->setColumnWidth(0, 120);
    TreeDriveAccess->setColumnWidth(1, 200);
    auto addRow = [this](const QString& Drive, const QString& Description) {
        auto* row = new QTreeWidgetItem(TreeDriveAccess, {Drive, Description});
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setCheckState(0, Qt::Unchecked);
    };
    addRow(Qs(TR("Logical drives")), Qs(TR("DOS/Windows drives")));
    for (int i = 0; i < 256; ++i) {
        if (i < 128) {
            addRow(QStringLiteral("FD%1").arg(i), Qs(Format(TR("Floppy disk %d"), {i + 1})));
        } else {
            addRow(QStringLiteral("HD%1").arg(i), Qs(Format(TR("Hard drive/Removable %d"), {i - 127})));
        }
    }
    accessLayout->addWidget(TreeDriveAccess);
    auto* checkRow = new QHBoxLayout;
    auto* checkAll = new QPushButton(Qs(TR("Check all")), access);
    checkAll->setObjectName(QStringLiteral("ButtonCheckAll"));
    auto* uncheckAll = new QPushButton(Qs(TR("Uncheck all")), access);
    uncheckAll->setObjectName(QStringLiteral("ButtonUncheckAll"));
    checkRow->addWidget(checkAll);
    checkRow->addWidget(uncheckAll);
    accessLayout->addLayout(checkRow);
    AddCheck(access, "CheckEnableCache", TR("Enable read-ahead cache"), &TOptions::EnableCache);
    PageControl->addTab(access, Qs(TR("Drive access")));

    auto* files = new QWidget(PageControl);
    files->setObjectName(QStringLiteral("TabFiles"));
    auto* filesLayout = new QVBoxLayout(files);
    AddCheck(files, "CheckTimeStamps", TR("Recover original time stamps"),
             &TOptions::RecoverOriginalTimeStamps);
    AddCheck(files, "CheckAttributes", TR("Recover original attributes"),
             &TOptions::RecoverOriginalAttributes);
    AddCheck(files, "CheckAutoRename", TR("Rename duplicate files automatically"),
             &TOptions::AutoRenameDuplicates);
    AddCheck(files, "CheckSameDevice", TR("Allow saving on the source device"),
             &TOptions::allowSavingOnSameDevice);
    AddCheck(files, "CheckIgnoreAll", TR("Ignore all read errors"), &TOptions::IgnoreAllErrors);
    AddCheck(files, "CheckSkipUsed", TR("Read deleted files around clusters in use"),
             &TOptions::SkipUsedClusters);
    filesLayout->addStretch(1);
    PageControl->addTab(files, Qs(TR("Files")));

    auto* scan = new QWidget(PageControl);
    scan->setObjectName(QStringLiteral("TabScan"));
    auto* scanLayout = new QVBoxLayout(scan);
    AddCheck(scan, "CheckFindFAT", TR("Find FAT data"), &TOptions::FindFATData);
    AddCheck(scan, "CheckFindNTFS", TR("Find NTFS data"), &TOptions::FindNTFSData);
    AddCheck(scan, "CheckFindLost", TR("Find lost files"), &TOptions::FindLostFiles);
    AddCheck(scan, "CheckMPEGAudio", TR("Find MPEG audio"), &TOptions::FindMPEGAudio);
    AddCheck(scan, "CheckMPEGVideo", TR("Find MPEG video"), &TOptions::FindMPEGVideo);
    AddCheck(scan, "CheckOffice", TR("Find office files"), &TOptions::FindOfficeFiles);
    AddCheck(scan, "CheckZip", TR("Analyse zip files"), &TOptions::AnalyseZipFiles);
    AddCheck(scan, "CheckZeroSize", TR("Find files of size zero"), &TOptions::findZeroSizeFiles);
    AddCheck(scan, "CheckRebuildFolders", TR("Rebuild folder structure"), &TOptions::RebuildFolderStruc);
    AddCheck(scan, "CheckSkipBadClus", TR("Skip bad clusters"), &TOptions::SkipBadClus);
    QCheckBox* lost = AddCheck(scan, "CheckShowLost", TR("Show lost drives"), &TOptions::ShowLostDrives);
    QCheckBox* rebuilt =
        AddCheck(scan, "CheckShowRebuilt", TR("Show rebuilt drives"), &TOptions::ShowRebuiltDrives);
    lost->setVisible(findLostDrives);
    rebuilt->setVisible(findLostDrives);
    auto* form = new QFormLayout;
    AddCheck(scan, "CheckLimitMin", TR("Limit the minimum size"), &TOptions::limitLostMinSize);
    EditMinSize = new QLineEdit(scan);
    EditMinSize->setObjectName(QStringLiteral("EditMinSize"));
    AddCheck(scan, "CheckLimitMax", TR("Limit the maximum size"), &TOptions::limitLostMaxSize);
    EditMaxSize = new QLineEdit(scan);
    EditMaxSize->setObjectName(QStringLiteral("EditMaxSize"));
    EditMask = new QLineEdit(scan);
    EditMask->setObjectName(QStringLiteral("EditMask"));
    ComboFAT = new QComboBox(scan);
    ComboFAT->setObjectName(QStringLiteral("ComboFAT"));
    form->addRow(Qs(TR("Minimum size (bytes):")), EditMinSize);
    form->addRow(Qs(TR("Maximum size (bytes):")), EditMaxSize);
    form->addRow(Qs(TR("File mask:")), EditMask);
    form->addRow(Qs(TR("FAT to use:")), ComboFAT);
    scanLayout->addLayout(form);
    scanLayout->addStretch(1);
    PageControl->addTab(scan, Qs(TR("Scan options")));

    auto* box = new QDialogButtonBox(this);
    box->addButton(Qs(TR("OK")), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("OKBtn"));
    auto* save = box->addButton(Qs(TR("&Save")), QDialogButtonBox::ApplyRole);
    save->setObjectName(QStringLiteral("ButtonSave"));
    box->addButton(Qs(TR("Cancel")), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("CancelBtn"));
    layout->addWidget(box);
    connect(box, &QDialogButtonBox::accepted, this, [this] {
        TransferOptions();
        accept();
    });
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, [this] { SaveNow(); });
    auto setAll = [this](bool On) {
        for (int i = 0; i < TreeDriveAccess->topLevelItemCount(); ++i) {
            TreeDriveAccess->topLevelItem(i)->setCheckState(0, On ? Qt::Checked : Qt::Unchecked);
        }
    };
    connect(checkAll, &QPushButton::clicked, this, [setAll] { setAll(true); });
    connect(uncheckAll, &QPushButton::clicked, this, [setAll] { setAll(false); });
    connect(selectFont, &QPushButton::clicked, this, [this] {
        bool ok = false;
        const QFont chosen = QFontDialog::getFont(&ok, QFont(EditFontName->text(), FontSize), this);
        if (ok) {
            EditFontName->setText(chosen.family());
            FontSize = chosen.pointSize() < 8 ? 8 : (chosen.pointSize() > 14 ? 14 : chosen.pointSize());
        }
    });
    if (!findLostDrives) {
        PageControl->setTabVisible(PageScan, false);
    }
}

QCheckBox* TOptionsDialog::AddCheck(QWidget* Page, const char* Name, const std::u16string& Text,
                                    bool TOptions::*Field) {
    auto* box = new QCheckBox(Qs(Text), Page);
    box->setObjectName(QString::fromLatin1(Name));
    Page->layout()->addWidget(box);
    Checks.push_back({box, Field});
    return box;
}

void TOptionsDialog::Fill() {
    const TOptions& options = Program.Options;
    for (const TCheck& check : Checks) {
        check.Box->setChecked(options.*check.Field);
    }
    TreeDriveAccess->topLevelItem(0)->setCheckState(0, options.LogDriveAccess ? Qt::Checked : Qt::Unchecked);
    for (int i = 0; i < 256; ++i) {
        TreeDriveAccess->topLevelItem(i + 1)->setCheckState(
            0, options.PhysDriveAccess[static_cast<std::size_t>(i)] ? Qt::Checked : Qt::Unchecked);
    }
    EditFontName->setText(Qs8(options.FileListFont.Name));
    FontSize = options.FileListFont.Size;
    EditDeletedChar->setText(QString(QChar(options.DeletedChar)));
    EditMinSize->setText(QString::number(options.LostMinSize));
    EditMaxSize->setText(QString::number(options.LostMaxSize));
    EditMask->setText(Qs(options.FindFilesMask));
    ComboFAT->clear();
    ComboFAT->setEnabled(options.FATSelectable);
    if (options.FATSelectable) {
        ComboFAT->addItem(Qs(TR("no FAT")));
        for (int copy = 1; copy <= options.FATCount; ++copy) {
            ComboFAT->addItem(Qs(Format(u"FAT %d", {copy})));
        }
        ComboFAT->setCurrentIndex(options.SelectedFAT);
    }
}

int TOptionsDialog::SizeFieldValue(const QString& Text) {
    bool ok = false;
    const qlonglong value = Text.trimmed().toLongLong(&ok, 10);
    if (!ok || value < 1 || value > 2147483647LL) {
        return 2147483647;
    }
    return static_cast<int>(value);
}

void TOptionsDialog::TransferOptions() {
    TOptions& options = Program.Options;
    for (const TCheck& check : Checks) {
        options.*check.Field = check.Box->isChecked();
    }
    options.LogDriveAccess = TreeDriveAccess->topLevelItem(0)->checkState(0) == Qt::Checked;
    for (int i = 0; i < 256; ++i) {
        options.PhysDriveAccess[static_cast<std::size_t>(i)] =
            TreeDriveAccess->topLevelItem(i + 1)->checkState(0) == Qt::Checked;
    }
    options.FileListFont.Name = EditFontName->text().toStdString();
    options.FileListFont.Size = FontSize;
    if (!EditDeletedChar->text().isEmpty()) {
        options.DeletedChar = EditDeletedChar->text().at(0).unicode();
    }
    if (options.FATSelectable && ComboFAT->currentIndex() >= 0) {
        options.SelectedFAT = static_cast<std::uint8_t>(ComboFAT->currentIndex());
    }
    options.LostMinSize = SizeFieldValue(EditMinSize->text());
    options.LostMaxSize = SizeFieldValue(EditMaxSize->text());
    EditMinSize->setText(QString::number(options.LostMinSize));
    EditMaxSize->setText(QString::number(options.LostMaxSize));
    options.FindFilesMask = Us(EditMask->text());
    options.FindFilesMaskList = SplitMaskList(options.FindFilesMask);
}

bool TOptionsDialog::SaveNow() {
    TransferOptions();
    return SaveProgramOptions(Program);
}

bool TOptionsDialog::Execute(int Page) {
    Fill();
    if (Page >= 0 && Page < PageControl->count()) {
        PageControl->setCurrentIndex(Page);
    }
    return exec() == QDialog::Accepted;
}

} // namespace recovery::ui
