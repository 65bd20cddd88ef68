// The "Drive Info" dialog: name and geometry of one device (cylinders, heads, sectors per track, total
// sectors as a 64-bit number, sector size), read-only.
#pragma once

#include <QDialog>

class QLineEdit;

namespace recovery {
class TDevice;
}

namespace recovery::ui {

class TDriveInfoDialog : public QDialog {
    Q_OBJECT

public:
    explicit TDriveInfoDialog(QWidget* Parent = nullptr);

    bool Execute(const TDevice& Device);
    void Fill(const TDevice& Device);

private:
    QLineEdit* EditName = nullptr;
    QLineEdit* EditCyl = nullptr;
    QLineEdit* EditHeads = nullptr;
    QLineEdit* EditSecPerTrk = nullptr;
    QLineEdit* EditSectors = nullptr;
    QLineEdit* EditBytesPerSec = nullptr;
};

} // namespace recovery::ui
