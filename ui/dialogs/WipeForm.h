// The wipe report window ("Wipe report"): the lines a wipe run wrote, read-only, with "&OK" and
// "&Save report". The report is saved as a new UTF-8 text file the user names, never on the disk
// being recovered and never over a link.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace recovery {
class TCustomDrive;
class IUserInteraction;
} // namespace recovery

namespace recovery::ui {

class TWipeform : public QDialog {
    Q_OBJECT

public:
    TWipeform(IUserInteraction& Ask, QWidget* Parent = nullptr);

    void Clear();
    // Appends a line; an empty text appends a blank line.
    void AddLine(const std::u16string& Text);
    void SetReportFileName(const std::u16string& Name);
    // The folder the save dialog starts in.
    void SetFolder(const std::u16string& Folder) { StartFolder = Folder; }
    // The drive the report was made on: the report is refused where its files would be.
    void SetDrive(TCustomDrive* Drive) { WipedDrive = Drive; }
    void Execute();
    // "&Save report": asks for the file and writes it; false when nothing was written.
    bool SaveReport();

    const std::vector<std::u16string>& Lines() const { return ReportLines; }

private:
    IUserInteraction& Ask;
    QLabel* Caption = nullptr;
    QPlainTextEdit* Memo = nullptr;
    QPushButton* ButtonOK = nullptr;
    QPushButton* ButtonSave = nullptr;
    std::vector<std::u16string> ReportLines;
    std::u16string FileName;
    std::u16string StartFolder;
    TCustomDrive* WipedDrive = nullptr;
};

} // namespace recovery::ui
