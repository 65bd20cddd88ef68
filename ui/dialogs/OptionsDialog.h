// The options dialog: display, drive access (the logical drives and the 256 BIOS drive numbers),
// file and scan settings, the FAT selector of the current FAT drive. OK takes the values over for the
// run; "Save" takes them over and stores them without closing.
#pragma once

#include <QDialog>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QTabWidget;
class QTreeWidget;

namespace recovery {
class TProgramContext;
struct TOptions;
} // namespace recovery

namespace recovery::ui {

class TOptionsDialog : public QDialog {
    Q_OBJECT

public:
    enum : int { PageDisplay = 0, PageDriveAccess = 1, PageFiles = 2, PageScan = 3 };

    TOptionsDialog(TProgramContext& Program, QWidget* Parent = nullptr);

    // Fills the dialog from the options, shows Page (-1: the first) modally; true on OK.
    bool Execute(int Page);
    void Fill();
    // The dialog's values into the options (OK and Save).
    void TransferOptions();
    // Save: TransferOptions, then the options are stored; false when storing failed.
    bool SaveNow();

    // A size field's number: 1..2147483647, anything else 2147483647.
    static int SizeFieldValue(const QString& Text);

private:
    struct TCheck {
        QCheckBox* Box;
        bool TOptions::*Field;
    };
    QCheckBox* AddCheck(QWidget* Page, const char* Name, const std::u16string& Text, bool TOptions::*Field);

    TProgramContext& Program;
    QTabWidget* PageControl = nullptr;
    QTreeWidget* TreeDriveAccess = nullptr;
    QLineEdit* EditFontName = nullptr;
    QLineEdit* EditDeletedChar = nullptr;
    QLineEdit* EditMinSize = nullptr;
    QLineEdit* EditMaxSize = nullptr;
    QLineEdit* EditMask = nullptr;
    QComboBox* ComboFAT = nullptr;
    std::vector<TCheck> Checks;
    int FontSize = 9;
};

} // namespace recovery::ui
