#include "ui/MainForm.h"

#include "core/config/OEMIni.h"
#include "core/config/OEMSystem.h"
#include "core/config/Options.h"
#include "core/config/ProcessStarter.h"
#include "core/config/Translation.h"
#include "core/diskio/PDiskIO.h"
#include "core/fat/FATdrive.h"
#include "core/model/CustomDirectory.h"
#include "core/model/SaveDriver.h"
#include "core/model/SaveFiles.h"
#include "core/ntfs/NTFSdrive.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"
#include "ui/QtText.h"
#include "ui/QtUserInteraction.h"
#include "ui/dialogs/DriveDlg.h"
#include "ui/dialogs/DriveInfoDialog.h"
#include "ui/dialogs/FormExitApp.h"
#include "ui/dialogs/LanguageDialog.h"
#include "ui/dialogs/OptionsDialog.h"
#include "ui/dialogs/StatusDialog.h"
#include "ui/models/DirectoryTreeModel.h"
#include "ui/models/ItemListModel.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMimeDatabase>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStatusBar>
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

// The Backspace key of the list goes to the parent folder; Enter acts like a double click.
class TListKeys : public QObject {
public:
    explicit TListKeys(TMainForm& Form) : QObject(&Form), Form(Form) {}

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() == QEvent::KeyPress) {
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
    ViewStyle = 2;
    OwnInteraction = std::make_unique<TQtUserInteraction>();
    OwnInteraction->Owner = this;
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
        DriveDlg = new TDriveDlg(*this);
        Activated = false;
        DeviceScanPending = true;
        SetMode(1);
        ApplyOemSettings();
        // The signature database comes with the lost-data search; until then start-up passes it by.
        LogMsg("TMainForm.FormCreate: file signature database not used in this version, skipped");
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
}

IUserInteraction& TMainForm::Interaction() {
    return Program.Interaction != nullptr ? *Program.Interaction : *OwnInteraction;
}

void TMainForm::SetPictureOf(QWidget* Control, const std::string& FileName) {
    const Result<std::string> bytes = LoadResourceBitmap(FileName);
    if (!bytes.Ok()) {
        return;
    }
    QPixmap picture;
    picture.loadFromData(reinterpret_cast<const uchar*>(bytes.Value().data()),
                         static_cast<uint>(bytes.Value().size()));
    picture.setMask(picture.createMaskFromColor(QColor(255, 0, 255)));
    if (auto* label = qobject_cast<QLabel*>(Control)) {
        label->setPixmap(picture);
    } else if (auto* button = qobject_cast<QToolButton*>(Control)) {
        button->setIcon(QIcon(picture));
        button->setIconSize(picture.size());
    }
}

void TMainForm::LoadImages() {
    auto load = [](const std::string& Name) {
        const Result<std::string> bytes = LoadResourceBitmap(Name);
        QPixmap picture;
        if (bytes.Ok()) {
            picture.loadFromData(reinterpret_cast<const uchar*>(bytes.Value().data()),
                                 static_cast<uint>(bytes.Value().size()));
            picture.setMask(picture.createMaskFromColor(QColor(255, 0, 255)));
        }
        return QIcon(picture);
    };
    for (const char* name : FolderImageNames) {
        SmallImages.push_back(load(std::string("sm") + name + ".bmp"));
        LargeImages.push_back(load(std::string("lg") + name + ".bmp"));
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
    connect(AddAction(object, "MenuOpenDrive", TRN("Open &drive..."), QKeySequence(Qt::CTRL | Qt::Key_O)),
            &QAction::triggered, this, &TMainForm::OpenDrive);
    AddAction(object, "MenuRename", TRN("&Rename..."), QKeySequence(Qt::Key_F2));
    AddAction(object, "MenuProperties", TRN("&Properties..."));
    QMenu* viewAs = object->addMenu(QString());
    viewAs->setObjectName(QStringLiteral("MenuViewAs"));
    TextOf["MenuViewAs"] = TRN("&View as...");
    Menus.push_back(viewAs);
    AddAction(viewAs, "MenuViewAsFile", TRN("&file..."), QKeySequence(Qt::CTRL | Qt::Key_V));
    AddAction(viewAs, "MenuViewAsText", TRN("&text..."), QKeySequence(Qt::CTRL | Qt::Key_T));
    AddAction(viewAs, "MenuViewAsHex", TRN("&hex dump..."), QKeySequence(Qt::CTRL | Qt::Key_H));
    connect(AddAction(object, "MenuSaveTo", TRN("&Save to..."), QKeySequence(Qt::CTRL | Qt::Key_S)),
            &QAction::triggered, this, &TMainForm::SaveData);
    connect(
        AddAction(object, "MenuSaveAndView", TRN("Save &and view..."), QKeySequence(Qt::CTRL | Qt::Key_E)),
        &QAction::triggered, this, &TMainForm::SaveAndView);
    object->addSeparator();
    AddAction(object, "MenuPrintFileList", TRN("Prin&t file list..."), QKeySequence(Qt::CTRL | Qt::Key_P));
    AddAction(object, "MenuSaveFileList", TRN("Sa&ve file list..."), QKeySequence(Qt::CTRL | Qt::Key_L));
    AddAction(object, "MenuFind", TRN("&Find..."));
    connect(AddAction(object, "MenuOptions", TRN("&Options...")), &QAction::triggered, this,
            &TMainForm::ShowOptions);
    object->addSeparator();
    connect(AddAction(object, "MenuExit", TRN("E&xit")), &QAction::triggered, this, &QWidget::close);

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
    AddAction(tools, "MenuFindLostData", TRN("&Find lost data..."));
    AddAction(tools, "MenuEmailRecovery", TRN("&Email recovery..."));

    QMenu* help = addMenu("MenuHelp", TRN("&Help"));
    connect(AddAction(help, "MenuHelpTopics", TRN("&Help topics"), QKeySequence(Qt::Key_F1)),
            &QAction::triggered, this, &TMainForm::Help);
    AddAction(help, "MenuLaunchWizard", TRN("Launch &Wizard"));
    AddAction(help, "MenuUpdateNow", TRN("&Update Now"));
    connect(AddAction(help, "MenuWebSite", TRN("%s web &site")), &QAction::triggered, this,
            &TMainForm::OpenWebSite);
    AddAction(help, "MenuAbout", TRN("&About..."));

    // Commands that later parts of the program build are not offered until they exist.
    for (const char* name :
         {"MenuRename", "MenuProperties", "MenuViewAsFile", "MenuViewAsText", "MenuViewAsHex",
          "MenuPrintFileList", "MenuSaveFileList", "MenuFind", "MenuSystemInfo", "MenuFindLostData",
          "MenuEmailRecovery", "MenuLaunchWizard", "MenuUpdateNow", "MenuAbout"}) {
        Action(name)->setVisible(false);
    }
    viewAs->menuAction()->setVisible(false);
    // The list's pop-up menu offers the two save commands.
    TreeRight->addAction(Action("MenuSaveTo"));
    TreeRight->addAction(Action("MenuSaveAndView"));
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
    const std::tuple<const char*, const char*, const char*> list[] = {
        {"ButtonOpenDrive", TRN("Open Drive"), "buttonopendrive.bmp"},
        {"ButtonSaveTo", TRN("Save"), "buttonsaveto.bmp"},
        {"ButtonView", TRN("View"), "buttonview.bmp"},
        {"ButtonFind", TRN("Find Files"), "buttonfind.bmp"},
        {"ButtonFindLostData", TRN("Find Lost Data"), "buttonfindlostdata.bmp"},
        {"ButtonWipe", TRN("Wipe"), "buttonwipe.bmp"},
        {"ButtonWizard", TRN("Wizard"), "buttonwizard.bmp"},
        {"ButtonHelp", TRN("Help"), "buttonhelp.bmp"},
        {"ButtonExit", TRN("Exit"), "buttonexit.bmp"}};
    for (const auto& [name, text, picture] : list) {
        auto* button = new QToolButton(LeftToolbar);
        button->setObjectName(QString::fromLatin1(name));
        button->setFixedSize(125, 58);
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        SetPictureOf(button, picture);
        TextOf[name] = text;
        Buttons[name] = button;
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    connect(Buttons["ButtonOpenDrive"], &QToolButton::clicked, this, &TMainForm::OpenDrive);
    connect(Buttons["ButtonHelp"], &QToolButton::clicked, this, &TMainForm::Help);
    connect(Buttons["ButtonExit"], &QToolButton::clicked, this, &QWidget::close);
    connect(Buttons["ButtonSaveTo"], &QToolButton::clicked, this, &TMainForm::SaveData);
    for (const char* name :
         {"ButtonView", "ButtonFind", "ButtonFindLostData", "ButtonWipe", "ButtonWizard"}) {
        Buttons[name]->hide();
    }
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
    if (!flag("UseImagesInMenu", true)) {
        for (QAction* action : Actions) {
            action->setIcon(QIcon());
        }
    }
    if (flag("showLogoInGUI", true)) {
        SetPictureOf(ImageLogo, "logosmall.bmp");
    }
    SetPictureOf(Image3, "mainbackground.bmp");
    const std::string website =
        oem != nullptr ? oem->ReadString(OemMainSection, "website", "") : std::string();
    Action("MenuWebSite")->setVisible(!website.empty() && flag("ShowMenuWebsitelink", true));
    // The buttons the configuration turns off stay hidden; it never shows one that is not built.
    const std::pair<const char*, const char*> switches[] = {{"ButtonOpenDrive", "enableButtonOpen"},
                                                            {"ButtonHelp", "enableButtonHelp"},
                                                            {"ButtonExit", "enableButtonExit"}};
    for (const auto& [button, key] : switches) {
        if (!flag(key, true)) {
            Buttons[button]->hide();
        }
    }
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
        TranslateTexts();
        DriveDlg->TranslateTexts();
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
    // The administrator notice only when the machine lists disks and not one of them can be read.
    if (Program.PDiskIO != nullptr) {
        Program.PDiskIO->Init();
        const std::vector<TDiskEntry> disks = Program.PDiskIO->ListDisks();
        bool anyReadable = false;
        for (const TDiskEntry& disk : disks) {
            anyReadable = anyReadable || disk.Readable;
        }
        if (!disks.empty() && !anyReadable) {
            Interaction().ShowMessage(TMessageKind::Information, std::u16string(),
                                      TR("You are not working as administrator on this computer. This "
                                         "program will not run properly. "
                                         "Please log in as administrator and restart this application or ask "
                                         "your local administrator!"));
        }
    }
    ComposeCaption();
    HideEmptyMenus();
    LogMsg(Format("translated OEM productname: %s", {ProductCaption.toStdString()}));
}

void TMainForm::SetMode(int Value) {
    Mode = Value;
    const bool open = Mode == 2;
    Notebook1->setCurrentWidget(open ? BrowserPage : DummyPage);
    for (const char* name : {"MenuSelectAll", "MenuInvertSelection", "MenuDriveInfo"}) {
        Action(name)->setEnabled(open);
    }
    for (const char* name : {"MenuOpenDrive", "MenuOptions", "MenuExit", "MenuSystemInfo"}) {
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
    TreeRight->header()->setSortIndicator(SortColumn,
                                          SortAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
    Filling = false;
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
    Action("MenuSaveAndView")->setEnabled(false);
    if (any) {
        const std::vector<TCustomItem*> items = SelectedItems();
        Action("MenuSaveAndView")->setEnabled(items.size() == 1 && !items.front()->IsDirectory());
    }
    Buttons["ButtonSaveTo"]->setEnabled(any);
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
        long long bytes = 0;
        if (directory->Children) {
            for (const std::unique_ptr<TCustomItem>& child : *directory->Children) {
                if (const auto* file = dynamic_cast<const TCustomFile*>(child.get())) {
                    bytes += file->Size;
                }
            }
        }
        StatusPanels[1]->setText(Qs(Format(u"%d KB", {bytes / 1024})));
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
        StatusPanels[1]->setText(Qs(Format(u"%d KB", {bytes / 1024})));
    }
    RememberedPanel0 = StatusPanels[0]->text();
    RememberedPanel1 = StatusPanels[1]->text();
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
    if (item == nullptr || !item->IsDirectory()) {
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
    question.Folder = Us(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    const std::optional<std::u16string> chosen = Interaction().AskFolder(question);
    if (!chosen) {
        return;
    }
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
        Interaction().ShowMessage(
            clean ? TMessageKind::Information : TMessageKind::Warning, TR("Info"),
            Format(TR("%d file(s) saved, %d failed, %d saved with unreadable sectors, %d doubtful"),
                   {static_cast<long long>(report.FilesSaved), static_cast<long long>(report.Failed.size()),
                    static_cast<long long>(report.Damaged.size()),
                    static_cast<long long>(report.Doubtful.size())}));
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
    LogMsg("User selected: Save and View");
    const std::vector<TCustomItem*> items = SelectedItems();
    auto* file = items.size() == 1 ? dynamic_cast<TCustomFile*>(items.front()) : nullptr;
    if (CurrentDrive == nullptr || file == nullptr) {
        return;
    }
    try {
        // Each view gets a folder of its own below the private one: mode 0700, an unguessable name.
        const QString privateFolder = PrivateTempFolder();
        if (privateFolder.isEmpty()) {
            return;
        }
        auto folder = std::make_unique<QTemporaryDir>(privateFolder + QStringLiteral("/view-XXXXXX"));
        if (!folder->isValid()) {
            return;
        }
        const std::filesystem::path target(folder->path().toStdString());
        const bool deletedOnly = RootNumberOf(*CurrentDrive, *file) == 2;
        Program.Walk = {deletedOnly, deletedOnly, false};
        TSaveDriver driver(*CurrentDrive, target);
        int saved = 0;
        {
            const TOperation operation(*this);
            driver.Start(file->Size);
            saved = driver.SaveFile(*file, target);
            driver.Finish();
        }
        const std::filesystem::path copy = target / SafeLeafName(file->GetName(), false);
        if (saved == 0 || driver.Report.FilesSaved == 0 || !std::filesystem::exists(copy)) {
            Interaction().ShowMessage(TMessageKind::Error, std::u16string(),
                                      Format(TR("Could not save %s for viewing"), {file->GetName()}));
            return;
        }
        // The copy is only to be read: no execute bits, and nobody else may touch it.
        std::error_code ignored;
        std::filesystem::permissions(copy,
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::replace, ignored);
        const QString copyPath = QString::fromStdString(copy.string());
        ViewFolders.push_back(std::move(folder));
        if (IsExecutableFile(copyPath)) {
            Interaction().ShowMessage(
                TMessageKind::Warning, std::u16string(),
                Format(TR("%s could be run as a program and is not opened. The saved copy is in %s."),
                       {file->GetName(), Us(copyPath)}));
            return;
        }
        if (Program.Processes != nullptr) {
            const Result<void> opened = Program.Processes->OpenDocument(copy.string());
            if (!opened.Ok()) {
                LogMsg(Format("TMainForm.MenuSaveAndViewClick: %s", {opened.Error().Message}));
            }
        } else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(copyPath))) {
            LogMsg(Format("TMainForm.MenuSaveAndViewClick: no handler for %s", {copy.string()}));
        }
    } catch (const std::exception& error) {
        LogMsg(Format("TMainForm.MenuSaveAndViewClick: EXCEPTION occured %s at address: %p",
                      {error.what(), nullptr}));
    }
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
    if (CurrentDevice == nullptr) {
        return;
    }
    TDriveInfoDialog dialog(this);
    dialog.Execute(*CurrentDevice);
}

void TMainForm::Help() {
    LogMsg("User selected: Help");
    if (Program.Translation != nullptr) {
        OpenHelp(ToUtf8(Program.Translation->CurrentInfo().HelpPage));
    }
}

void TMainForm::OpenWebSite() {
    if (Program.OEMIni != nullptr) {
        const Result<void> opened = OpenAddress(Program.OEMIni->WebSite);
        if (!opened.Ok()) {
            LogMsg(
                Format("TMainForm: cannot open %s: %s", {Program.OEMIni->WebSite, opened.Error().Message}));
        }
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
    ImageLogo->setVisible(!ImageLogo->pixmap().isNull());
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

} // namespace recovery::ui
