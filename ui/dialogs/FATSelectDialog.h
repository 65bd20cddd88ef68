// The FAT-copy chooser ("Select FAT"): "no FAT (consecutive)" or one of the boot sector's copies, for
// reading a file whose cluster chain failed its check.
#pragma once

#include <QDialog>
#include <cstdint>

class QComboBox;

namespace recovery::ui {

class TFATSelectDialog : public QDialog {
    Q_OBJECT

public:
    explicit TFATSelectDialog(QWidget* Parent = nullptr);

    // Fills the list ("no FAT", "FAT 1".."FAT n") with FATNo selected; true on OK (then FATNo is the choice).
    bool Execute();
    void Prepare();

    std::uint8_t FATCount = 2;
    std::uint8_t FATNo = 0;

private:
    QComboBox* ComboBoxFAT = nullptr;
};

} // namespace recovery::ui
