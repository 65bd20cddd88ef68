// The find dialog: a name mask, and behind the options button the letter-case switch, the trees to
// search and the type, size and date filters. It runs without blocking the main window's event loop;
// hits go into the drive's Searched root, the last nine are listed with the count.
#pragma once

#include "core/model/FindCriteria.h"

#include <QDialog>
#include <QStringList>
#include <functional>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QWidget;

namespace recovery {
class TCustomDrive;
}

namespace recovery::ui {

class TFindDialog : public QDialog {
    Q_OBJECT

public:
    explicit TFindDialog(QWidget* Parent = nullptr);

    // A description of the type list and the extensions it stands for (".jpg").
    using TFileType = std::pair<QString, QStringList>;
    // The type list: each description of the MIME database with its extensions, sorted by description.
    static std::vector<TFileType> InstalledFileTypes();

    // Resets the dialog and shows it for Drive (the Deleted choice hidden on a CD); without a drive it
    // only sets the cancel flag.
    void Open(TCustomDrive* Drive);
    void StartFinding();
    // The settings as the controls hold them.
    TFindCriteria Criteria() const;
    void SetOptionsOpen(bool Open);
    bool OptionsOpen() const { return OptionsVisible; }
    bool CancelRequested() const { return CancelFlag; }
    QStringList HitLines() const;
    qint64 HitCount() const { return Hits; }

    // Whether "Search 'Lost'" is offered (the configuration's lost-data setting).
    bool LostSearchOffered = true;

    // Runs the walk for the main window, which keeps its lists alive meanwhile (closing it then only
    // asks to stop); StopRequested tells the walk that it asked. Without them the walk just runs.
    std::function<void(const std::function<void()>& Walk)> RunGuarded;
    std::function<bool()> StopRequested;

    // Called when the Searched root was emptied (the windows drop what they showed of it), when a search
    // ended (the main window shows Searched), and when the dialog was cancelled or closed.
    std::function<void()> SearchedCleared;
    std::function<void()> Finished;
    std::function<void()> Closed;

protected:
    void closeEvent(QCloseEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void Cancel();
    void UpdateFilterControls();

    TCustomDrive* Drive = nullptr;
    bool CancelFlag = false;
    bool OptionsVisible = false;
    bool Running = false;
    qint64 Hits = 0;
    std::vector<TFileType> Types;

    QLineEdit* EditName = nullptr;
    QPushButton* ButtonOptions = nullptr;
    QPushButton* ButtonStart = nullptr;
    QPushButton* ButtonCancel = nullptr;
    QGroupBox* GroupOptions = nullptr;
    QCheckBox* CheckCase = nullptr;
    QCheckBox* CheckDeleted = nullptr;
    QCheckBox* CheckRoot = nullptr;
    QCheckBox* CheckLost = nullptr;
    QCheckBox* CheckType = nullptr;
    QComboBox* ComboType = nullptr;
    QCheckBox* CheckSize = nullptr;
    QSpinBox* EditSize = nullptr;
    QComboBox* ComboSizeMode = nullptr;
    QCheckBox* CheckDate = nullptr;
    QWidget* DatePanel = nullptr;
    QComboBox* ComboDateKind = nullptr;
    QRadioButton* RadioBetween = nullptr;
    QRadioButton* RadioLastDays = nullptr;
    QRadioButton* RadioLastMonths = nullptr;
    QDateEdit* DateFrom = nullptr;
    QDateEdit* DateTo = nullptr;
    QSpinBox* EditLastDays = nullptr;
    QSpinBox* EditLastMonths = nullptr;
    QLabel* LabelScanning = nullptr;
    QLabel* LabelHits = nullptr;
    QListWidget* ListHits = nullptr;
};

} // namespace recovery::ui
