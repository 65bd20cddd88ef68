#include "ui/dialogs/FindDialog.h"

#include "core/config/Translation.h"
#include "core/diskio/Device.h"
#include "core/model/CustomDrive.h"
#include "core/model/FindRun.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "ui/MainForm.h"
#include "ui/QtText.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCollator>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeDatabase>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

namespace recovery::ui {

namespace {

TFindDate DateOf(const QDate& Date) {
    return {Date.year(), Date.month(), Date.day()};
}

} // namespace

std::vector<TFindDialog::TFileType> TFindDialog::InstalledFileTypes() {
    LogMsg("Getting installed file types...");
    std::map<QString, QStringList> byDescription;
    const QMimeDatabase database;
    for (const QMimeType& type : database.allMimeTypes()) {
        const QString description = type.comment();
        if (description.isEmpty() || type.suffixes().isEmpty()) {
            continue;
        }
        QStringList& extensions = byDescription[description];
        for (const QString& suffix : type.suffixes()) {
            const QString extension = QLatin1Char('.') + suffix;
            if (!extensions.contains(extension)) {
                extensions.push_back(extension);
            }
        }
    }
    std::vector<TFileType> types(byDescription.begin(), byDescription.end());
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseSensitive);
    std::sort(types.begin(), types.end(),
              [&](const TFileType& A, const TFileType& B) { return collator.compare(A.first, B.first) < 0; });
    LogMsg(Format("Getting icons for installed file types (%d)...", {types.size()}));
    return types;
}

TFindDialog::TFindDialog(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("FindDialog"));
    setWindowTitle(Qs(TR("Find")));
    setModal(false);
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    layout->addLayout(left);

    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(Qs(TR("Name:")), this));
    EditName = new QLineEdit(this);
    EditName->setObjectName(QStringLiteral("EditName"));
    nameRow->addWidget(EditName, 1);
    left->addLayout(nameRow);
    LabelScanning = new QLabel(this);
    LabelScanning->setObjectName(QStringLiteral("LabelScanning"));
    left->addWidget(LabelScanning);
    LabelHits = new QLabel(this);
    LabelHits->setObjectName(QStringLiteral("LabelHits"));
    left->addWidget(LabelHits);
    ListHits = new QListWidget(this);
    ListHits->setObjectName(QStringLiteral("ListHits"));
    left->addWidget(ListHits, 1);
    auto* buttons = new QHBoxLayout;
    ButtonStart = new QPushButton(Qs(TR("&Start")), this);
    ButtonStart->setObjectName(QStringLiteral("ButtonStart"));
    ButtonStart->setDefault(true);
    ButtonCancel = new QPushButton(Qs(TR("Cancel")), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    ButtonOptions = new QPushButton(this);
    ButtonOptions->setObjectName(QStringLiteral("ButtonOptions"));
    buttons->addWidget(ButtonStart);
    buttons->addWidget(ButtonCancel);
    buttons->addWidget(ButtonOptions);
    left->addLayout(buttons);

    GroupOptions = new QGroupBox(Qs(TR("Search options")), this);
    GroupOptions->setObjectName(QStringLiteral("GroupOptions"));
    auto* options = new QGridLayout(GroupOptions);
    int row = 0;
    const auto check = [&](const char* Name, const std::u16string& Text, bool Checked) {
        auto* box = new QCheckBox(Qs(Text), GroupOptions);
        box->setObjectName(QString::fromLatin1(Name));
        box->setChecked(Checked);
        options->addWidget(box, row++, 0, 1, 3);
        return box;
    };
    CheckCase = check("CheckCase", TR("Case sensitive"), false);
    CheckDeleted = check("CheckDeleted", TR("Search 'Deleted'"), true);
    CheckRoot = check("CheckRoot", TR("Search 'Root'"), true);
    CheckLost = check("CheckLost", TR("Search 'Lost'"), true);

    CheckType = check("CheckType", TR("File type"), false);
    ComboType = new QComboBox(GroupOptions);
    ComboType->setObjectName(QStringLiteral("ComboType"));
    ComboType->installEventFilter(this);
    options->addWidget(ComboType, row++, 0, 1, 3);

    CheckSize = check("CheckSize", TR("File size"), false);
    ComboSizeMode = new QComboBox(GroupOptions);
    ComboSizeMode->setObjectName(QStringLiteral("ComboSizeMode"));
    ComboSizeMode->addItem(Qs(TR("minimum")));
    ComboSizeMode->addItem(Qs(TR("maximum")));
    EditSize = new QSpinBox(GroupOptions);
    EditSize->setObjectName(QStringLiteral("EditSize"));
    EditSize->setRange(0, 2147483647);
    EditSize->setSuffix(QStringLiteral(" KB"));
    options->addWidget(ComboSizeMode, row, 0);
    options->addWidget(EditSize, row++, 1, 1, 2);

    CheckDate = check("CheckDate", TR("Date"), false);
    DatePanel = new QWidget(GroupOptions);
    auto* dates = new QGridLayout(DatePanel);
    dates->setContentsMargins(0, 0, 0, 0);
    ComboDateKind = new QComboBox(DatePanel);
    ComboDateKind->setObjectName(QStringLiteral("ComboDateKind"));
    ComboDateKind->addItem(Qs(TR("created")));
    ComboDateKind->addItem(Qs(TR("modified")));
    ComboDateKind->addItem(Qs(TR("last access")));
    ComboDateKind->setCurrentIndex(1);
    dates->addWidget(ComboDateKind, 0, 0, 1, 3);
    RadioBetween = new QRadioButton(Qs(TR("Between")), DatePanel);
    RadioBetween->setObjectName(QStringLiteral("RadioBetween"));
    RadioBetween->setChecked(true);
    DateFrom = new QDateEdit(DatePanel);
    DateFrom->setObjectName(QStringLiteral("DateFrom"));
    DateTo = new QDateEdit(DatePanel);
    DateTo->setObjectName(QStringLiteral("DateTo"));
    for (QDateEdit* edit : {DateFrom, DateTo}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    }
    // The range starts one month before today, plus one day, and ends today.
    const QDate today = QDate::currentDate();
    DateFrom->setDate(today.addMonths(-1).addDays(1));
    DateTo->setDate(today);
    dates->addWidget(RadioBetween, 1, 0);
    dates->addWidget(DateFrom, 1, 1);
    dates->addWidget(DateTo, 1, 2);
    RadioLastDays = new QRadioButton(Qs(TR("During the last")), DatePanel);
    RadioLastDays->setObjectName(QStringLiteral("RadioLastDays"));
    EditLastDays = new QSpinBox(DatePanel);
    EditLastDays->setObjectName(QStringLiteral("EditLastDays"));
    EditLastDays->setRange(0, 100000);
    EditLastDays->setValue(1);
    dates->addWidget(RadioLastDays, 2, 0);
    dates->addWidget(EditLastDays, 2, 1);
    dates->addWidget(new QLabel(Qs(TR("days")), DatePanel), 2, 2);
    RadioLastMonths = new QRadioButton(Qs(TR("During the last")), DatePanel);
    RadioLastMonths->setObjectName(QStringLiteral("RadioLastMonths"));
    EditLastMonths = new QSpinBox(DatePanel);
    EditLastMonths->setObjectName(QStringLiteral("EditLastMonths"));
    EditLastMonths->setRange(0, 10000);
    EditLastMonths->setValue(1);
    dates->addWidget(RadioLastMonths, 3, 0);
    dates->addWidget(EditLastMonths, 3, 1);
    dates->addWidget(new QLabel(Qs(TR("months")), DatePanel), 3, 2);
    options->addWidget(DatePanel, row++, 0, 1, 3);
    options->setRowStretch(row, 1);
    layout->addWidget(GroupOptions);

    Types = InstalledFileTypes();
    for (const TFileType& type : Types) {
        QString text = type.first;
        // A text in backslashes shows without them.
        if (text.startsWith(QLatin1Char('\\')) && text.size() >= 2) {
            text = text.mid(1, text.size() - 2);
        }
        ComboType->addItem(text);
    }
    ComboType->setCurrentIndex(Types.empty() ? -1 : 0);

    for (QCheckBox* box : {CheckType, CheckSize, CheckDate}) {
        connect(box, &QCheckBox::toggled, this, &TFindDialog::UpdateFilterControls);
    }
    connect(ButtonOptions, &QPushButton::clicked, this, [this] { SetOptionsOpen(!OptionsVisible); });
    connect(ButtonStart, &QPushButton::clicked, this, &TFindDialog::StartFinding);
    connect(EditName, &QLineEdit::returnPressed, this, &TFindDialog::StartFinding);
    connect(ButtonCancel, &QPushButton::clicked, this, &TFindDialog::Cancel);
    UpdateFilterControls();
    SetOptionsOpen(false);
}

void TFindDialog::UpdateFilterControls() {
    ComboType->setVisible(CheckType->isChecked());
    ComboSizeMode->setVisible(CheckSize->isChecked());
    EditSize->setVisible(CheckSize->isChecked());
    DatePanel->setVisible(CheckDate->isChecked());
}

void TFindDialog::SetOptionsOpen(bool Open) {
    OptionsVisible = Open;
    GroupOptions->setVisible(Open);
    ButtonOptions->setText(Qs(TR("Options")) + (Open ? QStringLiteral(" <<") : QStringLiteral(" >>")));
    adjustSize();
}

void TFindDialog::Open(TCustomDrive* DriveToSearch) {
    Drive = DriveToSearch;
    GroupOptions->setEnabled(true);
    ButtonStart->setEnabled(true);
    ButtonOptions->setEnabled(true);
    EditName->setEnabled(true);
    LabelScanning->clear();
    LabelHits->clear();
    ListHits->clear();
    Hits = 0;
    CancelFlag = false;
    if (Drive == nullptr) {
        CancelFlag = true;
        return;
    }
    const bool deleted = FindSearchesDeleted(*Drive);
    CheckDeleted->setChecked(deleted);
    CheckDeleted->setVisible(deleted);
    CheckLost->setVisible(LostSearchOffered);
    show();
    raise();
    activateWindow();
    EditName->setFocus();
}

TFindCriteria TFindDialog::Criteria() const {
    TFindCriteria criteria;
    criteria.Mask = Us(EditName->text());
    criteria.UseOptions = OptionsVisible;
    criteria.CaseSensitive = CheckCase->isChecked();
    criteria.SearchDeleted = CheckDeleted->isChecked() && !CheckDeleted->isHidden();
    criteria.SearchRoot = CheckRoot->isChecked();
    criteria.SearchLost = CheckLost->isChecked() && !CheckLost->isHidden();
    criteria.TypeFilter = CheckType->isChecked();
    const int type = ComboType->currentIndex();
    if (type >= 0 && static_cast<std::size_t>(type) < Types.size()) {
        for (const QString& extension : Types[static_cast<std::size_t>(type)].second) {
            criteria.TypeExtensions.push_back(Us(extension));
        }
    }
    criteria.SizeFilter = CheckSize->isChecked();
    criteria.SizeKB = EditSize->value();
    criteria.SizeMode = ComboSizeMode->currentIndex() == 1 ? TFindSizeMode::Maximum : TFindSizeMode::Minimum;
    criteria.DateFilter = CheckDate->isChecked();
    criteria.DateKind = ComboDateKind->currentIndex() == 0   ? TFindDateKind::Created
                        : ComboDateKind->currentIndex() == 2 ? TFindDateKind::Accessed
                                                             : TFindDateKind::Modified;
    const TFindDate today = DateOf(QDate::currentDate());
    if (RadioLastDays->isChecked()) {
        criteria.Range = TFindRange::LastDays(today, EditLastDays->value());
    } else if (RadioLastMonths->isChecked()) {
        criteria.Range = TFindRange::LastMonths(today, EditLastMonths->value());
    } else {
        const TFindDate from = DateOf(DateFrom->date());
        const TFindDate to = DateOf(DateTo->date());
        criteria.Range.From = FindTimeOf(from.Year, from.Month, from.Day);
        criteria.Range.To = FindTimeOf(to.Year, to.Month, to.Day) + LastSecondOfDay;
    }
    return criteria;
}

void TFindDialog::StartFinding() {
    if (Running || Drive == nullptr) {
        return;
    }
    LogMsg("TFindDlg.Startfinding: entered");
    const TFindCriteria criteria = Criteria();
    LogMsg(Format("User selected find files: %s, use options: %d, case sensitive: %d, folder deleted: %d, "
                  "folder root: %d, folder lost: %d type: %d, size: %d, sizevalue: %d, date: %d, "
                  "date range: %d - %d",
                  {criteria.Mask, criteria.UseOptions, criteria.CaseSensitive, criteria.SearchDeleted,
                   criteria.SearchRoot, criteria.SearchLost, criteria.TypeFilter, criteria.SizeFilter,
                   criteria.SizeKB, criteria.DateFilter, criteria.Range.From, criteria.Range.To}));
    Running = true;
    EditName->setEnabled(false);
    ButtonOptions->setEnabled(false);
    ButtonStart->setEnabled(false);
    GroupOptions->setEnabled(false);
    ButtonCancel->setFocus();
    ListHits->clear();
    Hits = 0;
    TFindRun run(*Drive, criteria);
    QElapsedTimer refresh;
    bool refreshed = false;
    run.OnCleared = [this] {
        if (SearchedCleared) {
            SearchedCleared();
        }
        QApplication::processEvents();
    };
    run.OnVisit = [&](const TCustomItem&, const std::u16string& Path) {
        // Pending events (the Cancel button among them) are handled a few times a second.
        if (!refreshed || refresh.elapsed() >= 100) {
            refreshed = true;
            LabelScanning->setText(Qs(TR("Scanning:")) + QLatin1Char(' ') +
                                   TMainForm::ShortenPath(Qs(Path), 30));
            QApplication::processEvents();
            refresh.restart();
        }
        return !CancelFlag && !(StopRequested && StopRequested());
    };
    run.OnHit = [&](const TCustomItem&) {
        Hits = run.HitCount;
        ListHits->clear();
        for (const std::u16string& name : run.LastHits) {
            ListHits->addItem(Qs(name));
        }
        LabelHits->setText(Qs(TR("Hits:")) + QLatin1Char(' ') + QString::number(Hits));
    };
    LogMsg(Format("TFindDlg.Startfinding: Finding files on drive %s...", {Drive->Name}));
    if (RunGuarded) {
        RunGuarded([&run] { run.Run(); });
    } else {
        run.Run();
    }
    Running = false;
    hide();
    ButtonOptions->setEnabled(true);
    if (Finished) {
        Finished();
    }
    LogMsg("TFindDialog.StartFinding: ...done (finding files)");
    LogMsg(std::string(69, '-'));
}

QStringList TFindDialog::HitLines() const {
    QStringList lines;
    for (int i = 0; i < ListHits->count(); ++i) {
        lines.push_back(ListHits->item(i)->text());
    }
    return lines;
}

void TFindDialog::Cancel() {
    CancelFlag = true;
    LogMsg("TFindDialog.ButtonCancelClick: ...user canceled finding files");
    hide();
    if (!Running && Closed) {
        Closed();
    }
}

void TFindDialog::closeEvent(QCloseEvent* Event) {
    CancelFlag = true;
    LogMsg("TFindDialog.Formclose: finddialog closed");
    QDialog::closeEvent(Event);
    if (!Running && Closed) {
        Closed();
    }
}

bool TFindDialog::eventFilter(QObject* Watched, QEvent* Event) {
    // A letter typed in the type list moves to the next line that begins with it, else the first one.
    if (Watched == ComboType && Event->type() == QEvent::KeyPress) {
        const QString typed = static_cast<QKeyEvent*>(Event)->text();
        if (typed.size() == 1 && typed.front().isLetterOrNumber() && ComboType->count() > 0) {
            const int count = ComboType->count();
            const int current = std::max(ComboType->currentIndex(), 0);
            for (int step = 1; step <= count; ++step) {
                const int at = (current + step) % count;
                if (ComboType->itemText(at).startsWith(typed, Qt::CaseInsensitive)) {
                    ComboType->setCurrentIndex(at);
                    break;
                }
            }
            return true;
        }
    }
    return QDialog::eventFilter(Watched, Event);
}

} // namespace recovery::ui
