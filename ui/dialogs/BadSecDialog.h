// The bad-sector table of one device ("Input sectors to skip"): the ranges the device skips without
// reading, edited as rows of first and last sector (64-bit, decimal), and whether ignored sectors are
// added automatically. OK writes the valid rows back into the device; Cancel changes nothing.
#pragma once

#include <QDialog>
#include <cstdint>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QTableWidget;

namespace recovery {
class TDevice;
}

namespace recovery::ui {

class TBadSecDialog : public QDialog {
    Q_OBJECT

public:
    explicit TBadSecDialog(QWidget* Parent = nullptr);

    // Fills the dialog from Device, shows it modally and on OK stores the table into Device.
    bool Execute(TDevice& Device);
    // Fills the dialog without showing it (Execute's first step; tests drive the dialog after it).
    void Load(const TDevice& Device);
    // Stores the dialog's table into Device (the OK step).
    void Store(TDevice& Device) const;

    // A decimal sector number that is valid and not negative.
    static std::optional<std::int64_t> ParseSector(const QString& Text);

private:
    void AddRow();
    void ApplyRow();
    void DeleteRow();
    void RowSelected();

    QLabel* LabelDrive = nullptr;
    QCheckBox* CheckAutoAdd = nullptr;
    QTableWidget* Table = nullptr;
    QLineEdit* EditFrom = nullptr;
    QLineEdit* EditTo = nullptr;
};

} // namespace recovery::ui
