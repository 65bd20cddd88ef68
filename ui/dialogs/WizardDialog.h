// The recovery wizard: a window beside the main window whose pages (a QStackedWidget) lead through
// choosing the drive, finding the files and saving them. Its flow is the core's TWizardFlow; this
// window shows the flow's page and buttons and carries out the commands it returns on the main window
// and the drive dialog. No loop waits inside it: the drive dialog's Cancel and the end of a search come
// back as calls.
#pragma once

#include "core/model/WizardFlow.h"

#include <QDialog>
#include <functional>
#include <map>
#include <vector>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace recovery::ui {

class TMainForm;

class TWizardDialog : public QDialog {
    Q_OBJECT

public:
    explicit TWizardDialog(TMainForm& Main);

    // ShowWizard: the welcome page, the main window off, the drive dialog restricted.
    void ShowWizard();
    // Reports of the main window and the drive dialog.
    void DriveOpened();
    void AfterFindLostData();
    void DriveDialogRejected();
    void DrivePageReport(bool PhysicalPage, bool On);
    void EnableSaveButtons(bool On);
    // The find command the wizard started has ended.
    void FindEnded();
    void TranslateTexts();

    const TWizardFlow& Flow() const { return WizardFlow; }
    QPushButton* Button(TWizardButton Which) const;
    // The object name of a page ("TabSheet_step1_welcome").
    static const char* PageName(TWizardPage Page);

    // The long commands the wizard hands on; the main window sets them. Scan(false) is the drive
    // dialog's quick lost-drive scan, Scan(true) the intensive one; LostData the lost-data scan of the
    // current drive without the range question.
    std::function<void(bool Full)> Scan;
    std::function<void()> LostData;

protected:
    void closeEvent(QCloseEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void reject() override;

private:
    void Press(TWizardButton Which);
    void Run(const std::vector<TWizardCommand>& Commands);
    void ShowButtons();
    QWidget* AddPage(TWizardPage Page, const char* Title, const char* Text,
                     const std::vector<std::pair<TWizardButton, const char*>>& PageButtons);

    TMainForm& Main;
    TWizardFlow WizardFlow;
    QStackedWidget* Pages = nullptr;
    std::map<TWizardButton, QPushButton*> Buttons;
    std::vector<std::pair<QObject*, const char*>> Texts;
    bool Placed = false;
};

} // namespace recovery::ui
