#include "ui/MainForm.h"

#include "core/config/MailViewer.h"
#include "core/config/OEMIni.h"
#include "core/config/OEMSystem.h"
#include "core/config/Options.h"
#include "core/config/ProcessStarter.h"
#include "core/config/Translation.h"
#include "core/diskio/PDiskIO.h"
#include "core/fat/FATdrive.h"
#include "core/model/CustomDirectory.h"
#include "core/model/FileListReport.h"
#include "core/model/SaveDriver.h"
#include "core/model/SaveFiles.h"
#include "core/ntfs/NTFSdrive.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/NativeText.h"
#include "core/startup/ProgramContext.h"
#include "ui/AccessNotice.h"
#include "ui/Pictures.h"
#include "ui/QtLanguage.h"
#include "ui/QtText.h"
#include "ui/QtUserInteraction.h"
#include "ui/ViewCommands.h"
#include "ui/dialogs/DriveDlg.h"
#include "ui/dialogs/DriveInfoDialog.h"
#include "ui/dialogs/FindDialog.h"
#include "ui/dialogs/FormExitApp.h"
#include "ui/dialogs/HelpWindow.h"
#include "ui/dialogs/LanguageDialog.h"
#include "ui/dialogs/OptionsDialog.h"
#include "ui/dialogs/StatusDialog.h"
#include "ui/dialogs/WizardDialog.h"
#include "ui/models/DirectoryTreeModel.h"
#include "ui/models/ItemListModel.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QMimeData>
#include <QMimeDatabase>
#include <QProcess>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <unistd.h>

namespace recovery::ui {

namespace {

const char* const FolderImageNames[] = {"file",        "filedel",    "filefound",     "folder", "folderdel",
                                        "folderfound", "folderopen", "folderopendel", "recycle"};

// The Backspace key of the list goes to the parent folder; Enter acts like a double click; a resized list
// gives its name column the width that is left.
class TListKeys : public QObject {
public:
    explicit TListKeys(TMainForm& Form) : QObject(&Form), Form(Form) {}

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() == QEvent::Resize) {
            Form.FitListColumns();
        }
        // Keys an open cell editor passed on (Return that ends a rename) are not the list's commands.
        if (Event->type() == QEvent::KeyPress && QApplication::focusWidget() == Form.TreeRightView()) {
            const auto* key = static_cast<QKeyEvent*>(Event);
            if (key->key() == Qt::Key_Backspace) {
                Form.GoToParentFolder();
                return true;
            }
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                Form.OpenListRow(Form.TreeRightView()->currentIndex());
                return true;
            }
        }
        return QObject::eventFilter(Watched, Event);
    }

private:
    TMainForm& Form;
};

// Resident memory of this process in bytes, from /proc/self/statm (0 when unknown).
long long ResidentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    const long page = sysconf(_SC_PAGESIZE);
    return fields.size() > 1 ? fields[1].toLongLong() * (page > 0 ? page : 4096) : 0;
}

} // namespace

TMainForm::TOperation::TOperation(TMainForm& FormValue) : Form(FormValue) {
    if (Form.OperationDepth++ == 0) {
        Form.SetCommandsEnabled(false);
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
}

TMainForm::TOperation::~TOperation() {
    if (--Form.OperationDepth == 0) {
        QApplication::restoreOverrideCursor();
        Form.SetCommandsEnabled(true);
        if (Form.CloseRequested) {
            QTimer::singleShot(0, &Form, &QWidget::close);
        }
    }
}

TMainForm::TMainForm(TProgramContext& ProgramValue, QWidget* Parent)
    : QMainWindow(Parent), Program(ProgramValue) {
    setObjectName(QStringLiteral("MainForm"));
    setAcceptDrops(true);
    ViewStyle = 2;
    OwnInteraction = std::make_unique<TQtUserInteraction>();
    OwnInteraction->Owner = this;
    ViewCmds = std::make_unique<TViewCommands>(*this);
    try {
        LoadImages();
        CreateOptions(Program);
        LoadProgramOptions(Program);
        CreateActions();
        CreateControls();
        CreateMenus();
        LogMsg(std::string(69, '-'));
        LogMsg(Format(
            "application started (%s), OEM product: %s",
            {QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")).toStdString(),
             Program.OEMIni != nullptr ? Program.OEMIni->ProductNameLong : std::string()}));
        LogMsg(Format("File version %s", {std::string(RECOVERY_VERSION)}));
        LogMsg(
            Format("OEM version %s", {Program.OEMIni != nullptr ? Program.OEMIni->Version : std::string()}));
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            LogMsg(Format("Screen resolution: %d x %d", {screen->size().width(), screen->size().height()}));
        }
        Status = new TStatusDialog(Program.Clock, this);
        Program.Progress = Status;
        Program.FileTypes = &FileTypeNames;
        DriveDlg = new TDriveDlg(*this);
        CreateFindDialog();
        CreateCommandDialogs();
        Activated = false;
        DeviceScanPending = true;
        SetMode(1);
        ApplyOemSettings();
        // The signature database is loaded when a scan first needs it (ProgramSignatures), not at start-up.
        LogMsg("TMainForm.FormCreate: file signature database loaded on first use");
        ApplyOptions();
        TranslateTexts();
        HideEmptyMenus();
        auto* timer = new QTimer(this);
        timer->setObjectName(QStringLiteral("Timer1"));
        connect(timer, &QTimer::timeout, this, &TMainForm::UpdateMemoryText);
        timer->start(3000);
    } catch (const std::exception& error) {
        LogMsg(Format("TMainForm.FormCreate: EXCEPTION occured %s at address: %p", {error.what(), nullptr}));
    }
    LogMsg("Exiting TMainForm.Formcreate");
}

TMainForm::~TMainForm() {
    // The trees hold pointers into the drive list: they let go first, then drives before devices.
    LeftModel->Clear();
    RightModel->Clear();
    CurrentDrive = nullptr;
    CurrentDevice = nullptr;
    DriveList.Clear();
    DeviceList.Clear();
    if (Program.Progress == Status) {
        Program.Progress = nullptr;
    }
    if (Program.FileTypes == &FileTypeNames) {
        Program.FileTypes = nullptr;
    }
}

IUserInteraction& TMainForm::Interaction() {
    return Program.Interaction != nullptr ? *Program.Interaction : *OwnInteraction;
}

void TMainForm::SetPictureOf(QWidget* Control, const std::string& FileName, const QString& ThemeName) {
    if (auto* label = qobject_cast<QLabel*>(Control)) {
        const Result<std::string> bytes = LoadResourceBitmap(FileName);
        QPixmap picture;
        if (bytes.Ok() && picture.loadFromData(reinterpret_cast<const uchar*>(bytes.Value().data()),
                                               static_cast<uint>(bytes.Value().size()))) {
            picture.setMask(picture.createMaskFromColor(QColor(255, 0, 255)));
            label->setPixmap(picture);
        }
    } else if (auto* button = qobject_cast<QToolButton*>(Control)) {
        button->setIcon(ProgramIcon(FileName, ThemeName));
        button->setIconSize(QSize(32, 32));
    }
}

void TMainForm::LoadImages() {
    SetUpIconTheme();
    // Index: 0 file, 1 deleted file, 2 found file, 3 folder, 4 deleted folder, 5 found folder, 6 open
    // folder, 7 open deleted folder, 8 recycle bin.
    const std::pair<const char*, TOverlay> kinds[] = {
        {"text-x-generic", TOverlay::None},  {"text-x-generic", TOverlay::Deleted},
        {"text-x-generic", TOverlay::Found}, {"folder", TOverlay::None},
        {"folder", TOverlay::Deleted},       {"folder", TOverlay::Found},
        {"folder-open", TOverlay::None},     {"folder-open", TOverlay::Deleted},
        {"user-trash", TOverlay::None}};
    for (std::size_t i = 0; i < std::size(FolderImageNames); ++i) {
        for (const char* prefix : {"sm", "lg"}) {
            const std::string name = std::string(prefix) + FolderImageNames[i] + ".bmp";
            QIcon picture =
                IsOemPicture(name)
                    ? ResourceIcon(name)
                    : ProgramIcon(std::string(), QString::fromLatin1(kinds[i].first), kinds[i].second);
            if (picture.isNull()) {
                picture = ResourceIcon(name);
            }
            (prefix[0] == 's' ? SmallImages : LargeImages).push_back(picture);
        }
    }
}

QAction* TMainForm::AddAction(QMenu* Menu, const char* Name, const char* Text, const QKeySequence& Shortcut) {
    auto* action = new QAction(this);
    action->setObjectName(QString::fromLatin1(Name));
    action->setShortcut(Shortcut);
    TextOf[Name] = Text;
    if (Menu != nullptr) {
        Menu->addAction(action);
    }
    Actions.push_back(action);
    return action;
}

QAction* TMainForm::Action(const char* Name) const {
    for (QAction* action : Actions) {
        if (action->objectName() == QLatin1String(Name)) {
            return action;
        }
    }
    return nullptr;
}

void TMainForm::CreateActions() {}

void TMainForm::CreateMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("ElMainMenu1"));
    auto addMenu = [this, bar](const char* Name, const char* Text) {
        QMenu* menu = bar->addMenu(QString());
        menu->setObjectName(QString::fromLatin1(Name));
        TextOf[Name] = Text;
        Menus.push_back(menu);
        return menu;
    };
    QMenu* object = addMenu("MenuObject", TRN("&Object"));
    // Ctrl+O opens an image file, the usual first step with a copy of a disk; Ctrl+D opens a drive.
    connect(AddAction(object, "MenuOpenDrive", TRN("Open &drive..."), QKeySequence(Qt::CTRL | Qt::Key_D)),
            &QAction::triggered, this, &TMainForm::OpenDrive);
    connect(
        AddAction(object, "MenuOpenImage", TRN("Open &image file..."), QKeySequence(Qt::CTRL | Qt::Key_O)),
        &QAction::triggered, this, [this] { OpenImageFile(QString()); });
    AddAction(object, "MenuRename", TRN("&Rename..."), QKeySequence(Qt::Key_F2));
    AddAction(object, "MenuProperties", TRN("&Properties..."));
    QMenu* viewAs = object->addMenu(QString());
    viewAs->setObjectName(QStringLiteral("MenuViewAs"));
    TextOf["MenuViewAs"] = TRN("&View as...");
    Menus.push_back(viewAs);
    connect(AddAction(viewAs, "MenuViewAsFile", TRN("&file..."), QKeySequence(Qt::CTRL | Qt::Key_V)),
            &QAction::triggered, this, [this] { ViewCmds->ViewFile(); });
    connect(AddAction(viewAs, "MenuViewAsText", TRN("&text..."), QKeySequence(Qt::CTRL | Qt::Key_T)),
            &QAction::triggered, this, [this] { ViewCmds->ViewAsText(); });
    connect(AddAction(viewAs, "MenuViewAsHex", TRN("&hex dump..."), QKeySequence(Qt::CTRL | Qt::Key_H)),
            &QAction::triggered, this, [this] { ViewCmds->ViewAsHex(); });
    connect(AddAction(object, "MenuSaveTo", TRN("&Save to..."), QKeySequence(Qt::CTRL | Qt::Key_S)),
            &QAction::triggered, this, &TMainForm::SaveData);
    connect(
        AddAction(object, "MenuSaveAndView", TRN("Save &and view..."), QKeySequence(Qt::CTRL | Qt::Key_E)),
        &QAction::triggered, this, &TMainForm::SaveAndView);
    object->addSeparator();
    AddAction(object, "MenuPrintFileList", TRN("Prin&t file list..."), QKeySequence(Qt::CTRL | Qt::Key_P));
    connect(
        AddAction(object, "MenuSaveFileList", TRN("Sa&ve file list..."), QKeySequence(Qt::CTRL | Qt::Key_L)),
        &QAction::triggered, this, &TMainForm::SaveFileList);
    connect(AddAction(object, "MenuFind", TRN("&Find...")), &QAction::triggered, this, &TMainForm::FindFiles);
    connect(AddAction(object, "MenuOptions", TRN("&Options...")), &QAction::triggered, this,
            &TMainForm::ShowOptions);
    object->addSeparator();
    connect(AddAction(object, "MenuExit", TRN("E&xit")), &QAction::triggered, this, [this] {
        LogMsg("User selected: Exit");
        close();
    });

    QMenu* edit = addMenu("MenuEdit", TRN("&Edit"));
    connect(AddAction(edit, "MenuSelectAll", TRN("Select &all"), QKeySequence(Qt::CTRL | Qt::Key_A)),
            &QAction::triggered, this, &TMainForm::SelectAll);
    connect(AddAction(edit, "MenuInvertSelection", TRN("&Invert selection")), &QAction::triggered, this,
            &TMainForm::InvertSelection);

    QMenu* view = addMenu("MenuView", TRN("&View"));
    QAction* toolbar = AddAction(view, "MenuToolbar", TRN("&Toolbar"));
    toolbar->setCheckable(true);
    toolbar->setChecked(true);
    connect(toolbar, &QAction::toggled, this, [this](bool On) { Toolbar1->setVisible(On); });
    QAction* statusBarItem = AddAction(view, "MenuStatusBar", TRN("Stat&us bar"));
    statusBarItem->setCheckable(true);
    statusBarItem->setChecked(true);
    connect(statusBarItem, &QAction::toggled, this, [this](bool On) { statusBar()->setVisible(On); });
    view->addSeparator();
    for (const auto& [name, text] : {std::pair{"MenuCondGood", TRN("Condition &good")},
                                     std::pair{"MenuCondFair", TRN("Condition &fair")},
                                     std::pair{"MenuCondPoor", TRN("Condition &poor")},
                                     std::pair{"MenuCondUnknown", TRN("Condition u&nknown")}}) {
        QAction* item = AddAction(view, name, text);
        item->setCheckable(true);
        item->setChecked(true);
        connect(item, &QAction::triggered, this, &TMainForm::ConditionItemToggled);
    }
    QAction* deletedOnly = AddAction(view, "MenuDeletedOnly", TRN("&Deleted only"));
    deletedOnly->setCheckable(true);
    connect(deletedOnly, &QAction::toggled, this, [this](bool On) {
        RightModel->SetDeletedOnly(On);
        UpdateStatusTexts();
    });
    view->addSeparator();
    connect(AddAction(view, "MenuLanguage", TRN("Lan&guage...")), &QAction::triggered, this,
            &TMainForm::ChooseLanguage);
    view->addSeparator();
    IconGroup = new QActionGroup(this);
    QAction* large = AddAction(view, "MenuLargeIcons", TRN("&Large icons"));
    QAction* small = AddAction(view, "MenuSmallIcons", TRN("&Small icons"));
    for (QAction* item : {large, small}) {
        item->setCheckable(true);
        IconGroup->addAction(item);
    }
    small->setChecked(true);
    connect(large, &QAction::triggered, this, [this] { SetViewStyle(1); });
    connect(small, &QAction::triggered, this, [this] { SetViewStyle(2); });
    QMenu* arrange = view->addMenu(QString());
    arrange->setObjectName(QStringLiteral("MenuArrange"));
    TextOf["MenuArrange"] = TRN("&Arrange items...");
    Menus.push_back(arrange);
    ArrangeGroup = new QActionGroup(this);
    for (const auto& [name, text, column] :
         {std::tuple{"MenuByName", TRN("by &name"), 0}, std::tuple{"MenuByDate", TRN("by &date"), 2},
          std::tuple{"MenuBySize", TRN("by &size"), 1}, std::tuple{"MenuByType", TRN("by &type"), 5}}) {
        QAction* item = AddAction(arrange, name, text);
        item->setCheckable(true);
        ArrangeGroup->addAction(item);
        const int sortColumn = column;
        connect(item, &QAction::triggered, this, [this, sortColumn] {
            SortColumn = sortColumn;
            SetSortAscending(SortAscending);
        });
    }
    Action("MenuByName")->setChecked(true);
    arrange->addSeparator();
    OrderGroup = new QActionGroup(this);
    QAction* ascending = AddAction(arrange, "MenuAscending", TRN("&ascending order"));
    QAction* descending = AddAction(arrange, "MenuDescending", TRN("&descending order"));
    for (QAction* item : {ascending, descending}) {
        item->setCheckable(true);
        OrderGroup->addAction(item);
    }
    ascending->setChecked(true);
    connect(ascending, &QAction::triggered, this, [this] { SetSortAscending(true); });
    connect(descending, &QAction::triggered, this, [this] { SetSortAscending(false); });

    QMenu* info = addMenu("MenuInfo", TRN("&Info"));
    connect(AddAction(info, "MenuDriveInfo", TRN("&Drive info...")), &QAction::triggered, this,
            &TMainForm::ShowDriveInfo);
    AddAction(info, "MenuSystemInfo", TRN("&System info..."));

    QMenu* tools = addMenu("MenuTools", TRN("&Tools"));
    connect(AddAction(tools, "MenuFindLostData", TRN("&Find lost data...")), &QAction::triggered, this,
            [this] {
                LogMsg("User selected: Find Lost Data");
                FindLostData(true);
            });
    AddAction(tools, "MenuEmailRecovery", TRN("&Email recovery..."));

    QMenu* help = addMenu("MenuHelp", TRN("&Help"));
    connect(AddAction(help, "MenuHelpTopics", TRN("&Help topics"), QKeySequence(Qt::Key_F1)),
            &QAction::triggered, this, &TMainForm::Help);
    AddAction(help, "MenuLaunchWizard", TRN("Launch &Wizard"));
    AddAction(help, "MenuUpdateNow", TRN("&Update Now"));
    connect(AddAction(help, "MenuWebSite", TRN("%s web &site")), &QAction::triggered, this,
            &TMainForm::OpenWebSite);
    AddAction(help, "MenuAbout", TRN("&About..."));

    // The list's pop-up menu offers the save and view commands.
    TreeRight->addAction(Action("MenuSaveTo"));
    TreeRight->addAction(Action("MenuSaveAndView"));
    QAction* wipe = AddAction(nullptr, "MenuWipe", TRN("Wipe"));
    connect(wipe, &QAction::triggered, this, &TMainForm::Wipe);
    TreeRight->addAction(wipe);
    // The pop-up's view items (their own texts, the same commands).
    connect(AddAction(nullptr, "PopupView", TRN("&View...")), &QAction::triggered, this,
            [this] { ViewCmds->ViewFile(); });
    connect(AddAction(nullptr, "PopupViewAsText", TRN("View as &text...")), &QAction::triggered, this,
            [this] { ViewCmds->ViewAsText(); });
    connect(AddAction(nullptr, "PopupViewAsHex", TRN("View as &hex dump...")), &QAction::triggered, this,
            [this] { ViewCmds->ViewAsHex(); });
    for (const char* name : {"PopupView", "PopupViewAsText", "PopupViewAsHex"}) {
        TreeRight->addAction(Action(name));
    }
}

void TMainForm::CreateControls() {
    auto* central = new QWidget(this);
    auto* outer = new QHBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    LeftToolbar = new QWidget(central);
    LeftToolbar->setObjectName(QStringLiteral("LeftToolbar"));
    LeftToolbar->setFixedWidth(129);
    LeftToolbar->setAutoFillBackground(true);
    auto* buttons = new QVBoxLayout(LeftToolbar);
    buttons->setContentsMargins(2, 2, 2, 2);
    buttons->setSpacing(0);
    const std::tuple<const char*, const char*, const char*, const char*> list[] = {
        {"ButtonOpenDrive", TRN("Open Drive"), "buttonopendrive.bmp", "drive-harddisk"},
        {"ButtonOpenImage", TRN("Open Image"), "buttonopenimage.bmp", "document-open"},
        {"ButtonSaveTo", TRN("Save"), "buttonsaveto.bmp", "document-save"},
        {"ButtonView", TRN("View"), "buttonview.bmp", "document-print-preview"},
        {"ButtonFind", TRN("Find Files"), "buttonfind.bmp", "edit-find"},
        {"ButtonFindLostData", TRN("Find Lost Data"), "buttonfindlostdata.bmp", "system-search"},
        {"ButtonWipe", TRN("Wipe"), "buttonwipe.bmp", "edit-delete"},
        {"ButtonWizard", TRN("Wizard"), "buttonwizard.bmp", "tools-check-spelling"},
        {"ButtonHelp", TRN("Help"), "buttonhelp.bmp", "help-browser"},
        {"ButtonExit", TRN("Exit"), "buttonexit.bmp", "application-exit"}};
    for (const auto& [name, text, picture, theme] : list) {
        auto* button = new QToolButton(LeftToolbar);
        button->setObjectName(QString::fromLatin1(name));
        button->setFixedSize(125, 58);
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        SetPictureOf(button, picture, QString::fromLatin1(theme));
        TextOf[name] = text;
        Buttons[name] = button;
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    connect(Buttons["ButtonOpenDrive"], &QToolButton::clicked, this, &TMainForm::OpenDrive);
    connect(Buttons["ButtonOpenImage"], &QToolButton::clicked, this, [this] { OpenImageFile(QString()); });
    connect(Buttons["ButtonHelp"], &QToolButton::clicked, this, &TMainForm::Help);
    connect(Buttons["ButtonExit"], &QToolButton::clicked, this, [this] {
        LogMsg("User selected: Exit");
        close();
    });
    connect(Buttons["ButtonSaveTo"], &QToolButton::clicked, this, &TMainForm::SaveData);
    connect(Buttons["ButtonFind"], &QToolButton::clicked, this, &TMainForm::FindFiles);
    connect(Buttons["ButtonFindLostData"], &QToolButton::clicked, this, [this] {
        LogMsg("User selected: Find Lost Data");
        FindLostData(true);
    });
    connect(Buttons["ButtonWipe"], &QToolButton::clicked, this, &TMainForm::Wipe);
    connect(Buttons["ButtonView"], &QToolButton::clicked, this, [this] { ViewCmds->ViewFile(); });
    outer->addWidget(LeftToolbar);

    auto* right = new QWidget(central);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    Toolbar1 = new QWidget(right);
    Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    Toolbar1->setAutoFillBackground(true);
    auto* top = new QHBoxLayout(Toolbar1);
    top->setContentsMargins(15, 2, 15, 2);
    ImageLogo = new QLabel(Toolbar1);
    ImageLogo->setObjectName(QStringLiteral("ImageLogo"));
    top->addWidget(ImageLogo);
    top->addStretch(1);
    rightLayout->addWidget(Toolbar1);

    Notebook1 = new QStackedWidget(right);
    Notebook1->setObjectName(QStringLiteral("Notebook1"));
    BrowserPage = new QWidget(Notebook1);
    BrowserPage->setObjectName(QStringLiteral("BrowserPage"));
    auto* browser = new QHBoxLayout(BrowserPage);
    browser->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(Qt::Horizontal, BrowserPage);
    splitter->setObjectName(QStringLiteral("Splitter1"));
    auto* leftPane = new QWidget(splitter);
    leftPane->setObjectName(QStringLiteral("Notebook3"));
    auto* leftLayout = new QVBoxLayout(leftPane);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    ElHeader1 = new QLabel(leftPane);
    ElHeader1->setObjectName(QStringLiteral("ElHeader1"));
    leftLayout->addWidget(ElHeader1);
    TreeLeft = new QTreeView(leftPane);
    TreeLeft->setObjectName(QStringLiteral("TreeLeft"));
    TreeLeft->setHeaderHidden(true);
    LeftModel = new TDirectoryTreeModel(this);
    LeftModel->SetImages(SmallImages);
    TreeLeft->setModel(LeftModel);
    leftLayout->addWidget(TreeLeft);
    auto* rightPane = new QWidget(splitter);
    rightPane->setObjectName(QStringLiteral("Notebook2"));
    auto* listLayout = new QVBoxLayout(rightPane);
    listLayout->setContentsMargins(0, 0, 0, 0);
    ElHeader2 = new QLabel(rightPane);
    ElHeader2->setObjectName(QStringLiteral("ElHeader2"));
    listLayout->addWidget(ElHeader2);
    TreeRight = new QTreeView(rightPane);
    TreeRight->setObjectName(QStringLiteral("TreeRight"));
    TreeRight->setRootIsDecorated(false);
    TreeRight->setUniformRowHeights(true);
    TreeRight->setTextElideMode(Qt::ElideMiddle);
    TreeRight->header()->setStretchLastSection(false);
    TreeRight->setSelectionMode(QAbstractItemView::ExtendedSelection);
    TreeRight->setSelectionBehavior(QAbstractItemView::SelectRows);
    TreeRight->header()->setSectionsClickable(true);
    TreeRight->header()->setSortIndicatorShown(true);
    RightModel = new TItemListModel(this);
    RightModel->SetImages(SmallImages);
    TreeRight->setModel(RightModel);
    TreeRight->installEventFilter(new TListKeys(*this));
    TreeRight->setContextMenuPolicy(Qt::ActionsContextMenu);
    listLayout->addWidget(TreeRight);
    splitter->addWidget(leftPane);
    splitter->addWidget(rightPane);
    splitter->setStretchFactor(1, 3);
    browser->addWidget(splitter);
    DummyPage = new QWidget(Notebook1);
    DummyPage->setObjectName(QStringLiteral("DummyPage"));
    auto* dummy = new QVBoxLayout(DummyPage);
    Image3 = new QLabel(DummyPage);
    Image3->setObjectName(QStringLiteral("Image3"));
    Image3->setAlignment(Qt::AlignCenter);
    Image3->setScaledContents(true);
    dummy->addWidget(Image3);
    // Over the background: how to begin, for whoever sees the window for the first time.
    StartHint = new QLabel(Image3);
    StartHint->setObjectName(QStringLiteral("StartHint"));
    StartHint->setAlignment(Qt::AlignCenter);
    StartHint->setWordWrap(true);
    StartHint->setMinimumWidth(480);
    StartHint->setStyleSheet(QStringLiteral("color: #1f3a73; font-size: 12pt; background: transparent;"));
    auto* hintLayout = new QVBoxLayout(Image3);
    hintLayout->addWidget(StartHint, 0, Qt::AlignCenter);
    Notebook1->addWidget(BrowserPage);
    Notebook1->addWidget(DummyPage);
    rightLayout->addWidget(Notebook1, 1);
    outer->addWidget(right, 1);
    setCentralWidget(central);

    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar1"));
    const int widths[] = {300, 120, 150};
    for (int i = 0; i < 3; ++i) {
        StatusPanels[i] = new QLabel(bar);
        StatusPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        StatusPanels[i]->setMinimumWidth(widths[i]);
        bar->addWidget(StatusPanels[i], i == 0 ? 1 : 0);
    }

    connect(TreeLeft, &QTreeView::expanded, this, [this](const QModelIndex& Index) {
        ExpandNode(Index);
        LeftModel->SetExpanded(Index, true);
    });
    connect(TreeLeft, &QTreeView::collapsed, this,
            [this](const QModelIndex& Index) { LeftModel->SetExpanded(Index, false); });
    connect(TreeLeft->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TMainForm::TreeLeftSelectionChanged);
    connect(TreeRight->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        UpdateCommands();
        UpdateStatusTexts();
    });
    connect(TreeRight, &QTreeView::doubleClicked, this, &TMainForm::OpenListRow);
    connect(TreeRight->header(), &QHeaderView::sectionClicked, this, &TMainForm::SortBy);
}

void TMainForm::ApplyOemSettings() {
    const TOEMIni* oem = Program.OEMIni.get();
    auto flag = [oem](const char* Key, bool Default) {
        return oem != nullptr ? oem->ReadBool(OemMainSection, Key, Default) : Default;
    };
    // The four condition items and the mask they give.
    Action("MenuCondGood")->setChecked(flag("defaultMenuCondGood", true));
    Action("MenuCondFair")->setChecked(flag("defaultMenuCondFair", true));
    Action("MenuCondPoor")->setChecked(flag("defaultMenuCondPoor", true));
    Action("MenuCondUnknown")->setChecked(flag("defaultMenuCondUnknown", true));
    ConditionItemToggled();
    const std::tuple<const char*, const char*, const char*> menuPictures[] = {
        {"MenuOpenDrive", "mobjopendrive.bmp", "drive-harddisk"},
        {"MenuOpenImage", "mopenimagefile.bmp", "document-open"},
        {"MenuSaveTo", "mobjsaveto.bmp", "document-save"},
        {"MenuSaveAndView", "mobjsaveandview.bmp", "document-save-as"},
        {"MenuOptions", "mobjoptions.bmp", "preferences-system"},
        {"MenuExit", "mobjexit.bmp", "application-exit"},
        {"MenuSelectAll", "meditselectall.bmp", "edit-select-all"},
        {"MenuDriveInfo", "minfodrive.bmp", "dialog-information"},
        {"MenuHelpTopics", "mhelptopics.bmp", "help-contents"},
        {"MenuWebSite", "mhelpwebsite.bmp", "applications-internet"},
        {"MenuAbout", "", "help-about"}};
    for (const auto& [name, picture, theme] : menuPictures) {
        Action(name)->setIcon(ProgramIcon(picture, QString::fromLatin1(theme)));
    }
    if (!flag("UseImagesInMenu", true)) {
        for (QAction* action : Actions) {
            action->setIcon(QIcon());
        }
    }
    if (flag("showLogoInGUI", true)) {
        // The OEM's logo when it ships one; else the product's name and version, set as text.
        if (IsOemPicture("logosmall.bmp")) {
            SetPictureOf(ImageLogo, "logosmall.bmp");
        } else {
            const QString product =
                Qs8(oem != nullptr && !oem->ProductNameLong.empty() ? oem->ProductNameLong
                                                                    : std::string("Draventa"));
            const QString version = Qs8(oem != nullptr ? oem->Version : std::string());
            ImageLogo->setTextFormat(Qt::RichText);
            ImageLogo->setText(
                QStringLiteral("<span style=\"font-size:16pt; font-weight:600; color:#1f3a73\">%1</span>"
                               "&nbsp;&nbsp;<span style=\"font-size:10pt; color:#556\">%2</span>")
                    .arg(product.toHtmlEscaped(), version.toHtmlEscaped()));
        }
    }
    SetPictureOf(Image3, "mainbackground.bmp");
    if (!flag("allowImageRecovery", true)) {
        Action("MenuOpenImage")->setVisible(false);
        Buttons["ButtonOpenImage"]->hide();
        setAcceptDrops(false);
    }
    const std::string website =
        oem != nullptr ? oem->ReadString(OemMainSection, "website", "") : std::string();
    Action("MenuWebSite")->setVisible(!website.empty() && flag("ShowMenuWebsitelink", true));
    // The buttons the configuration turns off stay hidden; it never shows one that is not built.
    const std::pair<const char*, const char*> switches[] = {
        {"ButtonOpenDrive", "enableButtonOpen"},
        {"ButtonOpenImage", "enableButtonOpen"},
        {"ButtonHelp", "enableButtonHelp"},
        {"ButtonFind", "enableButtonFindFiles"},
        {"ButtonFindLostData", "enableButtonFindLostData"},
        {"ButtonWipe", "enableButtonWipe"},
        {"ButtonExit", "enableButtonExit"}};
    for (const auto& [button, key] : switches) {
        if (!flag(key, true)) {
            Buttons[button]->hide();
        }
    }
    if (!flag("enableFindLostData", oem == nullptr)) {
        Action("MenuFindLostData")->setVisible(false);
        Buttons["ButtonFindLostData"]->hide();
    }
    Action("MenuWipe")->setVisible(flag("enableButtonWipe", true));
    auto colour = [oem](const char* Key, int Default) {
        const int value = oem != nullptr ? oem->ReadInteger(OemMainSection, Key, Default) : Default;
        // Colours are stored as 0x00BBGGRR.
        return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
    };
    QPalette left = LeftToolbar->palette();
    left.setColor(QPalette::Window, colour("LeftToolbarColor", 0xFF8080));
    LeftToolbar->setPalette(left);
    QPalette top = Toolbar1->palette();
    top.setColor(QPalette::Window, colour("ToolBar1Color", 0xFFFFFF));
    Toolbar1->setPalette(top);
    if (oem != nullptr) {
        Toolbar1->setFixedHeight(oem->ReadInteger(OemMainSection, "Toolbar1Height", 76));
    }
    const int minWidth = oem != nullptr ? oem->ReadInteger(OemMainSection, "MinWidth", 640) : 640;
    const int minHeight = oem != nullptr ? oem->ReadInteger(OemMainSection, "MinHeight", 480) : 480;
    setMinimumSize(minWidth, minHeight);
    if (flag("MaximizeMainWindow", false)) {
        setWindowState(Qt::WindowMaximized);
    } else {
        const int width = oem != nullptr ? oem->ReadInteger(OemMainSection, "startupwidth", 900) : 900;
        const int height = oem != nullptr ? oem->ReadInteger(OemMainSection, "startupheight", 640) : 640;
        resize(width, height);
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            move(screen->availableGeometry().center() - rect().center());
        }
    }
    ComposeCaption();
}

void TMainForm::TranslateTexts() {
    for (QAction* action : Actions) {
        const auto text = TextOf.find(action->objectName().toStdString());
        if (text != TextOf.end()) {
            std::u16string shown = TranslateText(text->second);
            if (action->objectName() == QLatin1String("MenuWebSite")) {
                shown =
                    Format(shown, {Program.OEMIni != nullptr ? Program.OEMIni->ProductName : std::string()});
            }
            action->setText(Qs(shown));
        }
    }
    for (QMenu* menu : Menus) {
        const auto text = TextOf.find(menu->objectName().toStdString());
        if (text != TextOf.end()) {
            menu->setTitle(Qs(TranslateText(text->second)));
        }
    }
    for (const auto& [name, button] : Buttons) {
        button->setText(Qs(TranslateText(TextOf[name])));
    }
    ElHeader1->setText(Qs(TR("Folders")));
    StartHint->setText(Qs(TR("Open a drive (Ctrl+D) or an image file of a disk (Ctrl+O) to begin. An image "
                             "file can also be dropped on this window.")));
    if (CurrentDrive == nullptr) {
        ElHeader2->setText(Qs(Format(TR("Content of '%s'"), {std::u16string()})));
    }
}

void TMainForm::HideEmptyMenus() {
    for (QMenu* menu : Menus) {
        bool any = false;
        for (QAction* action : menu->actions()) {
            any = any || (action->isVisible() && !action->isSeparator());
        }
        menu->menuAction()->setVisible(any);
    }
}

void TMainForm::ComposeCaption() {
    const TOEMIni* oem = Program.OEMIni.get();
    std::string longName = oem != nullptr ? oem->ProductNameLong : std::string("Draventa");
    std::string additional = oem != nullptr ? oem->ReadString(OemMainSection, "productadditional", "") : "";
    const bool translate = oem != nullptr && oem->ReadBool(OemMainSection, "TranslateCaption", false);
    QString longText = translate ? Qs(TranslateText(longName)) : Qs8(longName);
    QString additionalText =
        translate && !additional.empty() ? Qs(TranslateText(additional)) : Qs8(additional);
    const bool showVersion = oem != nullptr && oem->ReadBool(OemMainSection, "showVersionInTitleBar", false);
    const QString version = showVersion ? Qs8(oem->Version) : QString();
    ProductCaption = QStringLiteral("%1 %2").arg(longText, version).trimmed();
    if (!additionalText.isEmpty()) {
        ProductCaption += QStringLiteral(" - ") + additionalText;
    }
    if (oem != nullptr && oem->ReadBool(OemMainSection, "showBuildInTitleBar", false)) {
        ProductCaption += QStringLiteral("  (%1)").arg(Qs8(oem->Build));
    }
    setWindowTitle(Mode == 2 && CurrentDrive != nullptr
                       ? ProductCaption + QStringLiteral(" - ") + Qs(CurrentDrive->GetDisplayName())
                       : ProductCaption);
}

void TMainForm::showEvent(QShowEvent* Event) {
    QMainWindow::showEvent(Event);
    if (!Activated) {
        QTimer::singleShot(0, this, &TMainForm::FirstActivation);
    }
}

void TMainForm::FirstActivation() {
    if (Activated) {
        return;
    }
    Activated = true;
    LogMsgTimed(">READY");
    LogMsg(std::string(69, '-'));
    LogMsg("");
    raise();
    if (Program.Translation != nullptr && Program.Translation->LanguageCount() > 0 &&
        !Program.Translation->LanguageActive()) {
        StatusPanels[0]->setText(Qs(TR("Setting language...")));
        TLanguageChoiceSettings settings;
        if (Program.OEMIni != nullptr) {
            settings.DefaultLanguageBaseID =
                Program.OEMIni->ReadInteger(OemMainSection, "defaultlanguagebaseid", 0);
            settings.UseSystemLanguage =
                Program.OEMIni->ReadBool(OemMainSection, "UseMSUserDefaultLangID", false);
        }
        settings.OptionLanguageBaseID = Program.Options.LanguageBaseID;
        settings.SystemLangID = UserDefaultLangID();
        const bool native = Program.OEMIni == nullptr ||
                            Program.OEMIni->ReadBool(OemMainSection, "showNativeLanguagesNames", true);
        ChooseStartLanguage(*Program.Translation, settings, [this, native](const TTranslation& Translation) {
            TLanguageDialog dialog(this);
            return dialog.Execute(Translation, native);
        });
        LanguageChanged();
    }
    ElHeader2->setText(Qs(Format(TR("Content of '%s'"), {std::u16string()})));
    StatusPanels[0]->clear();
    const bool help =
        Program.OEMIni == nullptr || Program.OEMIni->ReadBool(OemMainSection, "helpsystem", true);
    const bool languageHelp = Program.Translation == nullptr || Program.Translation->CurrentInfo().EnableHelp;
    if (!help || !languageHelp) {
        Buttons["ButtonHelp"]->hide();
        Action("MenuHelpTopics")->setVisible(false);
    }
    // The notice only when the machine lists disks and not one of them can be read; it names the cause
    // the back-end saw and its remedy.
    if (Program.PDiskIO != nullptr) {
        Program.PDiskIO->Init();
        const QString notice = AccessNoticeText(Program.PDiskIO->ListDisks(), RunningAsRoot());
        if (!notice.isEmpty()) {
            LogMsg(Format("TMainForm: %s", {notice.toStdString()}));
            Interaction().ShowMessage(TMessageKind::Information, std::u16string(), Us(notice));
        }
    }
    ComposeCaption();
    HideEmptyMenus();
    LogMsg(Format("translated OEM productname: %s", {ProductCaption.toStdString()}));
    if (!StartImage.isEmpty()) {
        const QString image = StartImage;
        StartImage.clear();
        LogMsg(Format("TMainForm: image file named on the command line: %s", {image.toStdString()}));
        OpenImageFile(image);
    } else if (WizardOffered() && !Program.Options.SkipWizardOnStart &&
               (Program.Translation == nullptr || Program.Translation->CurrentInfo().EnableWizard)) {
        StartWizard();
    }
}

void TMainForm::LanguageChanged() {
    if (Program.Translation == nullptr || !Program.Translation->LanguageActive()) {
        return;
    }
    ApplyQtLanguage(Qs(Program.Translation->CurrentInfo().ActLangAbbrev));
    // The language chosen is kept at once, so it is not asked again at the next start.
    const int baseID = Program.Translation->CurrentLanguageBaseID();
    if (Program.Options.LanguageBaseID != baseID) {
        Program.Options.LanguageBaseID = baseID;
        SaveProgramOptions(Program);
    }
    TranslateTexts();
    DriveDlg->TranslateTexts();
    if (CurrentDrive != nullptr) {
        RightModel->SetColumns(CurrentDrive->SetupColumns());
        const QModelIndexList selected = TreeLeft->selectionModel()->selectedIndexes();
        if (selected.size() == 1) {
            ShowDirectory(LeftModel->DirectoryAt(selected.first()));
        }
        UpdateStatusTexts();
    }
}

void TMainForm::ChooseLanguage() {
    LogMsg("User selected: Language");
    if (Program.Translation == nullptr || Program.Translation->LanguageCount() == 0) {
        return;
    }
    const bool native = Program.OEMIni == nullptr ||
                        Program.OEMIni->ReadBool(OemMainSection, "showNativeLanguagesNames", true);
    TLanguageDialog dialog(this);
    const std::optional<int> choice = dialog.Execute(*Program.Translation, native);
    if (!choice || *choice >= Program.Translation->LanguageCount()) {
        return;
    }
    // The language is set once per run: the choice is stored now and takes effect at the next start.
    const TLanguageInfo chosen = Program.Translation->GetLanguageInfo(*choice);
    LogMsg(Format("Language chosen for the next start: %s, id=%d", {chosen.DName, chosen.BaseID}));
    Program.Options.LanguageBaseID = chosen.BaseID;
    // The store takes the language it is given here, not the running one.
    const Result<void> saved =
        SaveOptions(Program.Options, OptionsStoreSettings(Program.OEMIni.get()), chosen.BaseID);
    if (!saved.Ok()) {
        LogMsg(Format("TOptions.SaveOptions: %s", {saved.Error().Message}));
        Interaction().ShowMessage(TMessageKind::Error, std::u16string(),
                                  TR("Could not write to registry:") + u" " + ToUtf16(saved.Error().Message));
        return;
    }
    if (chosen.BaseID != Program.Translation->CurrentLanguageBaseID()) {
        Interaction().ShowMessage(
            TMessageKind::Information, std::u16string(),
            Format(TR("The program will speak %s from its next start."),
                   {chosen.LangNameNative.empty() ? chosen.DName : chosen.LangNameNative}));
    }
}

void TMainForm::SetMode(int Value) {
    Mode = Value;
    const bool open = Mode == 2;
    Notebook1->setCurrentWidget(open ? BrowserPage : DummyPage);
    for (const char* name : {"MenuSelectAll", "MenuInvertSelection", "MenuDriveInfo"}) {
        Action(name)->setEnabled(open);
    }
    for (const char* name : {"MenuOpenDrive", "MenuOpenImage", "MenuOptions", "MenuExit", "MenuSystemInfo"}) {
        Action(name)->setEnabled(true);
    }
    if (!open) {
        ComposeCaption();
    }
    UpdateCommands();
}

void TMainForm::SetViewStyle(int Style) {
    ViewStyle = Style;
    if (Style == 1) {
        TreeRight->setIconSize(QSize(32, 32));
        RightModel->SetImages(LargeImages);
    } else if (Style == 2) {
        TreeRight->setIconSize(QSize(16, 16));
        RightModel->SetImages(SmallImages);
    }
    TreeRight->viewport()->update();
}

void TMainForm::ApplyOptions() {
    const TFontDescription& font = Program.Options.FileListFont;
    if (!font.Name.empty()) {
        QFont listFont(Qs8(font.Name), font.Size > 0 ? font.Size : 9);
        TreeLeft->setFont(listFont);
        TreeRight->setFont(listFont);
    }
    SetViewStyle(ViewStyle);
    TreeLeft->viewport()->update();
}

void TMainForm::SetCommandsEnabled(bool Enabled) {
    // While the drive dialog is up the window stays disabled; hiding the dialog enables it again.
    Enabled = Enabled && (DriveDlg == nullptr || !DriveDlg->isVisible());
    menuBar()->setEnabled(Enabled);
    centralWidget()->setEnabled(Enabled);
}

bool TMainForm::ScanDevices() {
    const TOperation operation(*this);
    ClearTrees();
    DriveList.Clear();
    DeviceList.Clear();
    Status->StartStatus(TR("Scanning devices"), std::u16string(), false, false, false, std::u16string(),
                        std::u16string(), TR("Please wait..."));
    Status->Show();
    DeviceList.DetectDevices(Status);
    bool cancelled = Status->Cancelled();
    if (!cancelled) {
        Status->SetStatusTexts(TR("Scanning drives"), std::u16string(), std::u16string(), std::u16string(),
                               TR("Please wait..."));
        for (std::size_t index = 0; index < DeviceList.Count(); ++index) {
            TDevice* device = DeviceList.Items(index);
            Status->SetStatusTexts(TR("Scanning drives"), Format(TR("On device: %s"), {device->Name}),
                                   std::u16string(), std::u16string(), TR("Please wait..."));
            if (Status->Cancelled()) {
                cancelled = true;
                break;
            }
            if (device->AutoDetectDrives) {
                DriveList.DetectDrives(*device);
            }
        }
        DriveList.dump();
    }
    Status->Hide();
    return !cancelled;
}

void TMainForm::OpenDrive() {
    LogMsg("User selected: Open Drive");
    bool scanned = true;
    if (DeviceScanPending) {
        DeviceScanPending = false;
        scanned = ScanDevices();
    }
    if (scanned) {
        DriveDlg->ShowDriveDialog(true);
    } else {
        BringToFront();
    }
}

void TMainForm::OpenImageFile(const QString& Path) {
    LogMsg("User selected: Open image file");
    // The device scan comes first, as for a drive: a later first scan would drop the opened image.
    bool scanned = true;
    if (DeviceScanPending) {
        DeviceScanPending = false;
        scanned = ScanDevices();
    }
    if (!scanned) {
        BringToFront();
        return;
    }
    DriveDlg->ShowDriveDialog(true);
    DriveDlg->OpenImagefile(Path.isEmpty() ? std::nullopt : std::optional<std::u16string>(Us(Path)));
}

QString TMainForm::StartFolder() const {
    const QString last = Qs8(Program.Options.LastFolder);
    if (!last.isEmpty() && QFileInfo(last).isDir()) {
        return last;
    }
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

void TMainForm::RememberFolder(const QString& Path, bool IsFolder) {
    const QString folder = IsFolder ? QFileInfo(Path).absoluteFilePath() : QFileInfo(Path).absolutePath();
    if (folder.isEmpty() || folder.toStdString() == Program.Options.LastFolder) {
        return;
    }
    Program.Options.LastFolder = folder.toStdString();
    SaveProgramLastFolder(Program);
}

namespace {

// The one local file a drag carries, or an empty text.
QString DraggedFile(const QMimeData* Data) {
    if (Data == nullptr || !Data->hasUrls() || Data->urls().size() != 1 ||
        !Data->urls().first().isLocalFile()) {
        return {};
    }
    return Data->urls().first().toLocalFile();
}

} // namespace

void TMainForm::dragEnterEvent(QDragEnterEvent* Event) {
    if (acceptDrops() && !OperationRunning() && !DraggedFile(Event->mimeData()).isEmpty()) {
        Event->acceptProposedAction();
    }
}

void TMainForm::dropEvent(QDropEvent* Event) {
    const QString path = DraggedFile(Event->mimeData());
    if (!acceptDrops() || OperationRunning() || path.isEmpty()) {
        return;
    }
    Event->acceptProposedAction();
    // The questions of opening run after the drop has ended, so the dragging program is not held.
    QTimer::singleShot(0, this, [this, path] { OpenImageFile(path); });
}

void TMainForm::ClearTrees() {
    TreeRight->clearSelection();
    TreeLeft->clearSelection();
    RightModel->Clear();
    LeftModel->Clear();
}

void TMainForm::OpenSelectedDrive(TCustomDrive* Drive) {
    ClearTrees();
    CurrentDrive = Drive;
    CurrentDevice = Drive != nullptr ? Drive->Device : nullptr;
    if (Drive == nullptr) {
        return;
    }
    if (auto* fat = dynamic_cast<TFATdrive*>(Drive)) {
        fat->FATInUse = Program.Options.SelectedFAT;
        fat->SkipBadClus = Program.Options.SkipBadClus;
    }
    if (auto* ntfs = dynamic_cast<TNTFSdrive*>(Drive)) {
        ntfs->SkipBadClusters = Program.Options.SkipBadClus;
    }
    ElHeader1->setText(Qs(TR("Folders")));
    LogMsg(Format("==> drive selected: %s, PartOfs: %d, PartSectors: %d, device: %s",
                  {Drive->Name, static_cast<long long>(Drive->PartOfs),
                   static_cast<long long>(Drive->PartSectors),
                   CurrentDevice != nullptr ? CurrentDevice->Name : std::u16string()}));
    SetMode(2);
    ComposeCaption();
    LogMsgTimed("Building tree");
    LoadTree();
    ReportDriveOpened();
}

void TMainForm::LoadTree() {
    if (CurrentDrive == nullptr) {
        return;
    }
    const TOperation operation(*this);
    ClearTrees();
    SortColumn = 0;
    SortAscending = true;
    LogMsg("TMainForm.AddDriveToTreeLeft: currDrv.AddTreeHeaderSections");
    RightModel->SetColumns(CurrentDrive->SetupColumns());
    const std::vector<TColumnInfo> columns = CurrentDrive->SetupColumns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        TreeRight->setColumnWidth(static_cast<int>(i), columns[i].Width);
    }
    Status->StartStatus(TR("Retrieving existing files & directories"), std::u16string(), false, false, true,
                        std::u16string(), std::u16string(), TR("Please wait..."));
    Status->Show();
    LogMsg("TMainForm.AddDriveToTreeLeft: currDrv.AddDriveToTreeLeft");
    Program.Walk = {false, true, false};
    LeftModel->SetDrive(CurrentDrive);
    Status->Hide();
    const QModelIndex first = LeftModel->index(0, 0);
    if (first.isValid()) {
        TreeLeft->selectionModel()->setCurrentIndex(first, QItemSelectionModel::ClearAndSelect);
        TreeLeft->scrollTo(first);
    }
    UpdateStatusTexts();
}

void TMainForm::ExpandNode(const QModelIndex& Index) {
    TCustomDirectory* directory = LeftModel->DirectoryAt(Index);
    if (Expanding || directory == nullptr || directory->Children) {
        return;
    }
    Expanding = true;
    {
        const TOperation operation(*this);
        try {
            Program.Walk = {directory->IsDeleted(), true, false};
            directory->ReadDirectory();
            LeftModel->ChildrenRead(Index);
        } catch (const std::exception& error) {
            LogMsgTimed(
                Format("TTreeLeftExpanding: EXCEPTION occured %s at address: %p", {error.what(), nullptr}));
            TreeLeft->collapse(Index);
        }
    }
    Expanding = false;
}

void TMainForm::ShowDirectory(TCustomDirectory* Directory) {
    if (Directory == nullptr || Filling) {
        return;
    }
    Filling = true;
    if (!Directory->Children) {
        const TOperation operation(*this);
        Program.Walk = {Directory->IsDeleted(), true, false};
        Directory->ReadDirectory();
        LeftModel->ChildrenRead(LeftModel->IndexOf(Directory));
    }
    std::vector<TCustomItem*> rows;
    if (Directory->Children) {
        Directory->SortChildren(SortAscending, SortColumn);
        rows.reserve(Directory->Children->size());
        for (const std::unique_ptr<TCustomItem>& child : *Directory->Children) {
            if (child == nullptr) {
                continue;
            }
            // Conditions are judged here, once, so the condition filter sees them and the list never
            // reads the disk while it paints.
            if (auto* file = dynamic_cast<TCustomFile*>(child.get())) {
                file->CalcCondition();
            }
            rows.push_back(child.get());
        }
    }
    RightModel->SetItems(std::move(rows));
    ApplyConditionFilter();
    FitListColumns();
    TreeRight->header()->setSortIndicator(SortColumn,
                                          SortAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
    Filling = false;
}

void TMainForm::FitListColumns() {
    QHeaderView* header = TreeRight->header();
    const int columns = RightModel->columnCount();
    if (columns == 0) {
        return;
    }
    // Every column but the name's as wide as its contents (and its title); the name takes the rest,
    // at least a readable width, and cuts longer names in the middle.
    int others = 0;
    for (int column = 1; column < columns; ++column) {
        TreeRight->resizeColumnToContents(column);
        const int title = header->fontMetrics().horizontalAdvance(
                              RightModel->headerData(column, Qt::Horizontal).toString()) +
                          2 * style()->pixelMetric(QStyle::PM_HeaderMargin) + 16;
        if (header->sectionSize(column) < title) {
            header->resizeSection(column, title);
        }
        others += header->sectionSize(column);
    }
    TreeRight->resizeColumnToContents(0);
    const int nameContents = header->sectionSize(0);
    const int rest = TreeRight->viewport()->width() - others;
    const int minimum = 12 * TreeRight->fontMetrics().averageCharWidth() + TreeRight->iconSize().width();
    header->resizeSection(0, std::max({rest, minimum, std::min(nameContents, 2 * minimum)}));
}

void TMainForm::ApplyConditionFilter() {
    RightModel->SetConditionMask(ConditionMask);
}

void TMainForm::ConditionItemToggled() {
    ConditionMask = (Action("MenuCondGood")->isChecked() ? ConditionGood : 0u) |
                    (Action("MenuCondFair")->isChecked() ? ConditionFair : 0u) |
                    (Action("MenuCondPoor")->isChecked() ? ConditionPoor : 0u) |
                    (Action("MenuCondUnknown")->isChecked() ? ConditionUnknown : 0u);
    ApplyConditionFilter();
    UpdateStatusTexts();
}

void TMainForm::SortBy(int Column) {
    SortAscending = Column == SortColumn ? !SortAscending : true;
    SortColumn = Column;
    SetSortAscending(SortAscending);
}

void TMainForm::SetSortAscending(bool Ascending) {
    SortAscending = Ascending;
    const QModelIndexList selected = TreeLeft->selectionModel()->selectedIndexes();
    if (selected.size() == 1) {
        TCustomDirectory* directory = LeftModel->DirectoryAt(selected.first());
        if (directory != nullptr && directory->Children) {
            ShowDirectory(directory);
        }
    }
}

void TMainForm::TreeLeftSelectionChanged() {
    const QModelIndexList selected = TreeLeft->selectionModel()->selectedIndexes();
    if (selected.size() == 1) {
        TreeLeft->scrollTo(selected.first());
        ShowDirectory(LeftModel->DirectoryAt(selected.first()));
    } else {
        RightModel->Clear();
    }
    UpdateCommands();
    UpdateStatusTexts();
}

std::vector<TCustomItem*> TMainForm::SelectedItems() const {
    std::vector<TCustomItem*> items;
    for (const QModelIndex& row : TreeRight->selectionModel()->selectedRows()) {
        if (TCustomItem* item = RightModel->ItemAt(row.row())) {
            items.push_back(item);
        }
    }
    if (items.empty()) {
        for (const QModelIndex& node : TreeLeft->selectionModel()->selectedIndexes()) {
            if (TCustomDirectory* directory = LeftModel->DirectoryAt(node)) {
                items.push_back(directory);
            }
        }
    }
    return items;
}

void TMainForm::UpdateCommands() {
    if (TreeRight == nullptr) {
        return;
    }
    const bool any = Mode == 2 && !SelectedItems().empty();
    Action("MenuSaveTo")->setEnabled(any);
    bool oneFile = false;
    if (any) {
        const std::vector<TCustomItem*> items = SelectedItems();
        oneFile = items.size() == 1 && !items.front()->IsDirectory();
    }
    for (const char* name : {"MenuSaveAndView", "MenuViewAsFile", "MenuViewAsText", "MenuViewAsHex",
                             "PopupView", "PopupViewAsText", "PopupViewAsHex"}) {
        Action(name)->setEnabled(oneFile);
    }
    Buttons["ButtonView"]->setEnabled(oneFile);
    Buttons["ButtonSaveTo"]->setEnabled(any);
    const bool drive = Mode == 2 && CurrentDrive != nullptr;
    Action("MenuFind")->setEnabled(drive);
    Action("MenuSaveFileList")->setEnabled(drive);
    Action("MenuPrintFileList")->setEnabled(drive);
    Buttons["ButtonFind"]->setEnabled(drive);
    Action("MenuFindLostData")->setEnabled(drive);
    Buttons["ButtonFindLostData"]->setEnabled(drive);
    const bool wipeable = any && CurrentDevice != nullptr && CurrentDevice->DevType != DevTypeCDROM;
    Action("MenuWipe")->setEnabled(wipeable);
    Buttons["ButtonWipe"]->setEnabled(wipeable);
    const bool focused = drive && (TreeRight->currentIndex().isValid() || TreeLeft->currentIndex().isValid());
    Action("MenuRename")->setEnabled(focused);
    Action("MenuProperties")->setEnabled(focused);
    if (WizardDlg != nullptr) {
        WizardDlg->EnableSaveButtons(any);
    }
}

void TMainForm::UpdateStatusTexts() {
    if (CurrentDrive == nullptr) {
        return;
    }
    const QModelIndexList rows = TreeRight->selectionModel()->selectedRows();
    const QModelIndexList nodes = TreeLeft->selectionModel()->selectedIndexes();
    if (rows.isEmpty() && nodes.size() == 1) {
        const TCustomDirectory* directory = LeftModel->DirectoryAt(nodes.first());
        if (directory == nullptr) {
            return;
        }
        const QString path = Qs(directory->GetPath(nullptr)) + QLatin1Char('\\') + Qs(directory->GetName());
        ElHeader2->setText(Qs(Format(TR("Content of '%s'"), {Us(ShortenPath(path, 15))})));
        StatusPanels[0]->setText(Qs(Format(TR("%d Object(s)"), {RightModel->rowCount()})));
        // A root counts everything read below it; a folder its own files.
        const long long bytes = FileBytes(*directory, directory->Parent == nullptr);
        StatusPanels[1]->setText(KiloBytesText(bytes));
    } else {
        long long bytes = 0;
        int count = 0;
        for (const QModelIndex& row : rows) {
            if (const TCustomItem* item = RightModel->ItemAt(row.row())) {
                ++count;
                if (const auto* file = dynamic_cast<const TCustomFile*>(item)) {
                    bytes += file->Size;
                }
            }
        }
        StatusPanels[0]->setText(Qs(Format(TR("%d Object(s) selected"), {count})));
        StatusPanels[1]->setText(KiloBytesText(bytes));
    }
    RememberedPanel0 = StatusPanels[0]->text();
    RememberedPanel1 = StatusPanels[1]->text();
}

long long TMainForm::FileBytes(const TCustomDirectory& Directory, bool Below) {
    long long bytes = 0;
    if (!Directory.Children) {
        return 0;
    }
    for (const std::unique_ptr<TCustomItem>& child : *Directory.Children) {
        if (const auto* file = dynamic_cast<const TCustomFile*>(child.get())) {
            bytes += file->Size;
        } else if (const auto* folder = dynamic_cast<const TCustomDirectory*>(child.get()); folder && Below) {
            bytes += FileBytes(*folder, true);
        }
    }
    return bytes;
}

QString TMainForm::KiloBytesText(long long Bytes) {
    // Rounded up, so a folder of small files never reads "0 KB".
    const long long kilobytes = Bytes > 0 ? (Bytes + 1023) / 1024 : 0;
    return QLocale().toString(kilobytes) + QStringLiteral(" KB");
}

QString TMainForm::StatusText(int Panel) const {
    return Panel >= 0 && Panel < 3 ? StatusPanels[Panel]->text() : QString();
}

QString TMainForm::ListHeaderText() const {
    return ElHeader2->text();
}

void TMainForm::GoToParentFolder() {
    const QModelIndexList nodes = TreeLeft->selectionModel()->selectedIndexes();
    if (nodes.size() != 1) {
        return;
    }
    const QModelIndex parentNode = nodes.first().parent();
    if (!parentNode.isValid()) {
        return;
    }
    TreeLeft->selectionModel()->setCurrentIndex(parentNode, QItemSelectionModel::ClearAndSelect);
    TreeLeft->scrollTo(parentNode);
    TreeRight->setFocus();
}

void TMainForm::OpenListRow(const QModelIndex& Index) {
    TCustomItem* item = RightModel->ItemAt(Index.row());
    if (item != nullptr && !item->IsDirectory()) {
        ViewCmds->ViewFile();
        return;
    }
    if (item == nullptr) {
        return;
    }
    auto* directory = static_cast<TCustomDirectory*>(item);
    const QModelIndexList nodes = TreeLeft->selectionModel()->selectedIndexes();
    if (nodes.size() == 1) {
        TreeLeft->expand(nodes.first());
    }
    const QModelIndex node = LeftModel->IndexOf(directory);
    if (!node.isValid()) {
        return;
    }
    TreeLeft->selectionModel()->setCurrentIndex(node, QItemSelectionModel::ClearAndSelect);
    TreeLeft->scrollTo(node);
    TreeRight->setFocus();
    if (RightModel->rowCount() > 0) {
        TreeRight->selectionModel()->setCurrentIndex(
            RightModel->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    UpdateStatusTexts();
}

void TMainForm::SelectAll() {
    TreeRight->selectAll();
}

void TMainForm::InvertSelection() {
    QItemSelection all(RightModel->index(0, 0),
                       RightModel->index(RightModel->rowCount() - 1, RightModel->columnCount() - 1));
    TreeRight->selectionModel()->select(all, QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
}

namespace {

// The root (1..5) an item lies below, 0 when it belongs to none of the drive's roots.
int RootNumberOf(const TCustomDrive& Drive, const TCustomItem& Item) {
    const TCustomItem* top = &Item;
    for (int depth = 0; top->Parent != nullptr && depth <= MaxDirDepth; ++depth) {
        top = top->Parent;
    }
    for (int number = 1; number <= TCustomDrive::RootCount; ++number) {
        if (Drive.Root(number) == top) {
            return number;
        }
    }
    return 0;
}

} // namespace

void TMainForm::SaveData() {
    LogMsg("User selected: Save to");
    const std::vector<TCustomItem*> items = SelectedItems();
    if (CurrentDrive == nullptr || items.empty()) {
        return;
    }
    TFileQuestion question;
    question.Caption = TR("Select Directory...");
    question.Folder = Us(StartFolder());
    const std::optional<std::u16string> chosen = Interaction().AskFolder(question);
    if (!chosen) {
        return;
    }
    RememberFolder(Qs(*chosen), true);
    try {
        // Below "Deleted" only deleted items are saved, read in the deleted view.
        const bool deletedOnly = RootNumberOf(*CurrentDrive, *items.front()) == 2;
        Program.Walk = {deletedOnly, deletedOnly, false};
        std::int64_t needed = 0;
        for (TCustomItem* item : items) {
            if (auto* directory = dynamic_cast<TCustomDirectory*>(item)) {
                needed += TSaveDriver::TotalSize(*directory, deletedOnly);
            } else if (const auto* file = dynamic_cast<const TCustomFile*>(item)) {
                needed += file->Size;
            }
        }
        const std::filesystem::path target(*chosen);
        TSaveDriver driver(*CurrentDrive, target);
        const Result<void> checked = driver.CheckTarget(needed);
        if (!checked.Ok()) {
            Interaction().ShowMessage(
                TMessageKind::Error, std::u16string(),
                Format(TR("Cannot save into %s: %s"), {*chosen, ToUtf16(checked.Error().Message)}));
            return;
        }
        {
            const TOperation operation(*this);
            driver.Start(needed);
            for (TCustomItem* item : items) {
                bool goOn = true;
                if (auto* directory = dynamic_cast<TCustomDirectory*>(item)) {
                    const std::filesystem::path folder =
                        directory->Parent != nullptr ? target / SafeLeafName(directory->GetName(), false)
                                                     : target;
                    goOn = driver.SaveChildren(*directory, folder, deletedOnly);
                } else if (auto* file = dynamic_cast<TCustomFile*>(item)) {
                    goOn = driver.SaveFile(*file, target) != 0;
                }
                if (!goOn || driver.Report.Cancelled) {
                    break;
                }
            }
            driver.Finish();
        }
        const TSaveReport& report = driver.Report;
        // Doubtful files (deleted ones whose clusters or content do not hold) are named in the log and
        // counted here; the list shows their condition.
        const bool clean = report.Failed.empty() && report.Damaged.empty() && report.Doubtful.empty();
        std::u16string summary = Format(
            TR("%d file(s) saved, %d failed, %d saved with unreadable sectors, %d doubtful"),
            {static_cast<long long>(report.FilesSaved), static_cast<long long>(report.Failed.size()),
             static_cast<long long>(report.Damaged.size()), static_cast<long long>(report.Doubtful.size())});
        // Files saved in another form (an encrypted NTFS file as its raw export) are said, not hidden.
        if (!report.Notes.empty()) {
            summary += u"\n" + Format(TR("%d file(s) saved in another form (see the log): %s"),
                                      {static_cast<long long>(report.Notes.size()),
                                       PathToUtf16(report.Notes.front().Path.filename())});
        }
        Interaction().ShowMessage(clean ? TMessageKind::Information : TMessageKind::Warning, TR("Info"),
                                  summary);
    } catch (const std::exception& error) {
        LogMsg(Format("TMainForm.SaveData: EXCEPTION occured %s at address: %p", {error.what(), nullptr}));
    }
}

bool TMainForm::IsExecutableFile(const QString& Path) {
    static const QStringList Extensions = {
        QStringLiteral("exe"),  QStringLiteral("com"), QStringLiteral("bat"),     QStringLiteral("cmd"),
        QStringLiteral("pif"),  QStringLiteral("scr"), QStringLiteral("msi"),     QStringLiteral("vbs"),
        QStringLiteral("js"),   QStringLiteral("jar"), QStringLiteral("ps1"),     QStringLiteral("sh"),
        QStringLiteral("bash"), QStringLiteral("run"), QStringLiteral("desktop"), QStringLiteral("appimage"),
        QStringLiteral("py"),   QStringLiteral("pl"),  QStringLiteral("lnk"),     QStringLiteral("hta"),
        QStringLiteral("wsf"),  QStringLiteral("cpl"), QStringLiteral("reg"),     QStringLiteral("elf"),
        QStringLiteral("so"),   QStringLiteral("dll"), QStringLiteral("ko")};
    const QString suffix = QFileInfo(Path).suffix().toLower();
    if (Extensions.contains(suffix)) {
        return true;
    }
    QFile file(Path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray head = file.read(4);
        // ELF, scripts with an interpreter line, DOS and Windows programs.
        if (head.startsWith("\x7f"
                            "ELF") ||
            head.startsWith("#!") || head.startsWith("MZ")) {
            return true;
        }
    }
    const QMimeDatabase types;
    const QMimeType type = types.mimeTypeForFile(Path);
    for (const char* name :
         {"application/x-executable", "application/x-sharedlib", "application/x-shellscript",
          "application/x-desktop", "application/x-ms-dos-executable", "application/x-msdownload",
          "text/x-python", "application/x-perl", "application/javascript"}) {
        if (type.inherits(QString::fromLatin1(name))) {
            return true;
        }
    }
    return false;
}

void TMainForm::SaveAndView() {
    ViewCmds->SaveAndView();
}

void TMainForm::ShowOptions() {
    LogMsg("User selected: Options");
    auto* fat = dynamic_cast<TFATdrive*>(CurrentDrive);
    Program.Options.FATSelectable = fat != nullptr;
    if (fat != nullptr) {
        Program.Options.SelectedFAT = fat->FATInUse;
        Program.Options.FATCount = fat->BPB.NumFATs;
    }
    TOptionsDialog dialog(Program, this);
    if (dialog.Execute(-1)) {
        ApplyOptions();
        if (fat != nullptr) {
            fat->FATInUse = Program.Options.SelectedFAT;
        }
        LoadTree();
    }
}

void TMainForm::ShowDriveInfo() {
    LogMsg("User selected: Drive Info");
    if (CurrentDevice == nullptr) {
        return;
    }
    TDriveInfoDialog dialog(this);
    dialog.Execute(*CurrentDevice);
}

void TMainForm::Help() {
    LogMsg("User selected: Help");
    if (Program.Translation != nullptr) {
        ShowHelpPage(Program.Translation->CurrentInfo().HelpPage);
    }
}

bool TMainForm::HasDesktopHandler(const QString& Type) const {
    if (DesktopHandler) {
        return DesktopHandler(Type);
    }
    // A process port of the caller's (a test's) stands for a desktop that opens everything.
    if (Program.Processes != nullptr) {
        return true;
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        return false;
    }
    const QString query = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty() || query.isEmpty()) {
        return false;
    }
    QProcess process;
    process.start(query, {QStringLiteral("query"), QStringLiteral("default"), Type});
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    return process.exitCode() == 0 && !process.readAllStandardOutput().trimmed().isEmpty();
}

void TMainForm::ShowHelpPage(const std::u16string& Page) {
    QString page = Qs(Page);
    page.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString root = Qs8((Program.ProgramDir / "help").string());
    const qsizetype hash = page.indexOf(QLatin1Char('#'));
    const QString file = QDir(root).filePath(hash < 0 ? page : page.left(hash));
    if (!THelpWindow::IsHelpFile(root, file)) {
        LogMsg(Format("TMainForm.ShowHelp: no help page %s", {file.toStdString()}));
        Interaction().ShowMessage(TMessageKind::Error, std::u16string(),
                                  Format(TR("The help page %s is missing."), {Us(file)}));
        return;
    }
    const bool browserCommand = Program.OEMIni != nullptr && !Program.OEMIni->BrowserCmd.empty();
    if (browserCommand || HasDesktopHandler(QStringLiteral("text/html"))) {
        OpenHelp(ToUtf8(Page));
        return;
    }
    LogMsg("TMainForm.ShowHelp: no program for web pages, the help window shows the page");
    if (HelpView == nullptr) {
        HelpView = new THelpWindow(this);
    }
    HelpView->ShowPage(root, page);
    HelpView->show();
    HelpView->raise();
}

void TMainForm::OpenWebSite() {
    if (Program.OEMIni == nullptr) {
        return;
    }
    const std::string& address = Program.OEMIni->WebSite;
    LogMsg(Format("User selected: TMainForm.MenuWebsiteLinkClick: product web site %s", {address}));
    // The configured address reaches the browser only as a web address.
    if (!IsWebAddress(address)) {
        Interaction().ShowMessage(TMessageKind::Error, std::u16string(),
                                  Format(TR("%s is not a web address (http or https)."), {address}));
        return;
    }
    const QString scheme = QUrl(Qs8(address)).scheme().toLower();
    if (Program.OEMIni->BrowserCmd.empty() &&
        !HasDesktopHandler(QStringLiteral("x-scheme-handler/") +
                           (scheme.isEmpty() ? QStringLiteral("https") : scheme))) {
        Interaction().ShowMessage(
            TMessageKind::Information, std::u16string(),
            Format(TR("No program on this computer opens web addresses. The address is %s"), {address}));
        return;
    }
    const Result<void> opened = OpenAddress(address);
    if (!opened.Ok()) {
        LogMsg(Format("TMainForm: cannot open %s: %s", {address, opened.Error().Message}));
    }
}

QString TMainForm::PrivateTempFolder() {
    if (TempFolder == nullptr) {
        // QTemporaryDir makes the folder with mkdtemp: mode 0700 and a random name.
        TempFolder = std::make_unique<QTemporaryDir>();
    }
    return TempFolder->isValid() ? TempFolder->path() : QString();
}

void TMainForm::UpdateMemoryText() {
    const long long bytes = ResidentBytes();
    StatusPanels[2]->setText(
        Qs(Format(TR("Memory usage: %D Bytes"), {bytes}) + Format(u" / %d MB", {bytes / 1048576})));
}

bool TMainForm::QueryClose() {
    const bool ask =
        Program.OEMIni != nullptr && Program.OEMIni->ReadBool(OemMainSection, "ShowShutdownDialog", false);
    if (!ask) {
        return true;
    }
    TFormExitApp dialog(this);
    return dialog.Execute(CurrentProcessStarter());
}

void TMainForm::closeEvent(QCloseEvent* Event) {
    if (OperationRunning()) {
        // The running operation still uses the lists: it is asked to stop and the window closes after it.
        CloseRequested = true;
        Status->Cancel();
        Event->ignore();
        return;
    }
    if (!QueryClose()) {
        CloseRequested = false;
        Event->ignore();
        return;
    }
    LogMsg(
        Format("application closed (%s)",
               {QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")).toStdString()}));
    DriveDlg->hide();
    Event->accept();
}

void TMainForm::resizeEvent(QResizeEvent* Event) {
    QMainWindow::resizeEvent(Event);
    ImageLogo->setVisible(!ImageLogo->pixmap().isNull() || !ImageLogo->text().isEmpty());
}

void TMainForm::BringToFront() {
    if (isMinimized()) {
        showNormal();
    } else {
        show();
    }
    raise();
    activateWindow();
}

QString TMainForm::ShortenPath(const QString& Path, int MaxLen) {
    const int length = static_cast<int>(Path.size());
    int cut = 0;
    int headEnd = -1;
    int tailStart = -1;
    for (int i = 0; i + 1 < length; ++i) {
        if (MaxLen >= length - cut + 5) {
            break;
        }
        if (Path[i] == QLatin1Char('\\')) {
            if (headEnd < 0) {
                headEnd = i;
            } else {
                cut = i - headEnd + 1;
                tailStart = i;
            }
        }
    }
    if (tailStart < 0) {
        return Path;
    }
    return Path.left(headEnd + 1) + QStringLiteral("...") + Path.mid(tailStart);
}

// Find ------------------------------------------------------------------------------------------------

void TMainForm::CreateFindDialog() {
    FindDlg = new TFindDialog(this);
    const TOEMIni* oem = Program.OEMIni.get();
    FindDlg->LostSearchOffered = oem == nullptr || oem->ReadBool(OemMainSection, "enableFindLostData", false);
    FindDlg->SearchedCleared = [this] {
        // What the trees showed of Searched is gone: its node and the list start afresh.
        if (CurrentDrive != nullptr && CurrentDrive->SearchedDir) {
            LeftModel->ChildrenRead(LeftModel->RootIndex(5));
            ShowDirectory(CurrentDrive->SearchedDir.get());
        }
    };
    FindDlg->RunGuarded = [this](const std::function<void()>& Walk) {
        const TOperation operation(*this);
        Walk();
    };
    FindDlg->StopRequested = [this] { return CloseRequested; };
    FindDlg->Finished = [this] {
        ShowSearched();
        WizardDlg->FindEnded();
    };
    FindDlg->Closed = [this] {
        SetCommandsEnabled(true);
        WizardDlg->FindEnded();
    };
}

void TMainForm::FindFiles() {
    LogMsg("User selected: Find");
    if (CurrentDrive == nullptr || OperationRunning()) {
        return;
    }
    SetCommandsEnabled(false);
    FindDlg->Open(CurrentDrive);
}

void TMainForm::ShowSearched() {
    SetCommandsEnabled(true);
    if (CurrentDrive == nullptr || !CurrentDrive->SearchedDir) {
        return;
    }
    const QModelIndex searched = LeftModel->RootIndex(5);
    if (!searched.isValid()) {
        return;
    }
    LeftModel->ChildrenRead(searched);
    TreeLeft->collapse(searched);
    TreeLeft->expand(searched);
    TreeLeft->selectionModel()->setCurrentIndex(searched, QItemSelectionModel::ClearAndSelect);
    TreeLeft->scrollTo(searched);
    ShowDirectory(CurrentDrive->SearchedDir.get());
    UpdateStatusTexts();
}

// File list report ------------------------------------------------------------------------------------

void TMainForm::SaveFileList() {
    LogMsg("User selected: Save file list");
    const QModelIndexList nodes = TreeLeft->selectionModel()->selectedIndexes();
    TCustomDirectory* directory = nodes.size() == 1 ? LeftModel->DirectoryAt(nodes.first()) : nullptr;
    if (CurrentDrive == nullptr || directory == nullptr || OperationRunning()) {
        return;
    }
    const bool recursive =
        Interaction().AskYesNo(TR("Confirm"), TR("Generate full folder structure report (recursive)?"));
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy  hh.mm"));
    TFileQuestion question;
    question.Caption = TR("NOTICE: Do NOT save to a drive you wish to recover data from!");
    question.Filter = TR("Text files (*.txt)|*.TXT|All files|*.*");
    question.DefaultExtension = u"TXT";
    question.FileName = Us(now) + u".txt";
    question.Folder = Us(StartFolder());
    const std::optional<std::u16string> chosen = Interaction().AskSaveFileName(question);
    if (!chosen || chosen->empty()) {
        return;
    }
    const std::filesystem::path target(*chosen);
    RememberFolder(Qs(*chosen), false);
    const auto failed = [this, &target](const std::string& Reason) {
        Interaction().ShowMessage(
            TMessageKind::Error, std::u16string(),
            Format(TR("The file list cannot be saved to %s (%s)"), {PathToUtf16(target), Reason}));
    };
    // The report is refused where saved files would be: on the disk being recovered.
    const TSaveDriver check(*CurrentDrive,
                            target.has_parent_path() ? target.parent_path() : std::filesystem::path("."));
    if (const Result<void> allowed = check.CheckTarget(0); !allowed.Ok()) {
        failed(allowed.Error().Message);
        return;
    }
    // The file itself too: an existing name could be the image being recovered, which is never replaced.
    if (const Result<void> allowed = TSaveDriver(*CurrentDrive, target).CheckTarget(0); !allowed.Ok()) {
        failed(allowed.Error().Message);
        return;
    }
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(target, error))) {
        if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(target, error)) ||
            !Interaction().AskOverwrite(
                Format(TR("%s already exists. Replace it?"), {PathToUtf16(target)}))) {
            return;
        }
        std::filesystem::remove(target, error);
    }
    TSaveFile file;
    if (const Result<void> created = file.Create(target); !created.Ok()) {
        failed(created.Error().Message);
        return;
    }
    bool written = true;
    {
        const TOperation operation(*this);
        Status->SetUpdateInterval(500);
        Status->StartStatus(TR("Generating file list - Please wait..."), std::u16string(), false, false,
                            false);
        Status->Show();
        TFileListReport report;
        report.Now = Us(now);
        report.Progress = Status;
        report.Write = [&](const std::u16string& Line) {
            const std::string text = ToUtf8(Line) + "\n";
            written = file.Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()) && written;
        };
        report.Run(*CurrentDrive, *directory, directory->IsDeleted(), recursive);
        Status->Hide();
    }
    if (!file.Close() || !written) {
        failed("write failed");
    }
}

} // namespace recovery::ui
