// The cluster range chooser ("Select cluster range") of the lost-data searches: start and end cluster
// as bars over the preset range and free text fields, and the range's size in MB. The callers check
// order and bounds of what comes back.
#pragma once

#include <QDialog>
#include <cstdint>

class QGroupBox;
class QLabel;
class QLineEdit;
class QSlider;

namespace recovery::ui {

class TClusterDialog : public QDialog {
    Q_OBJECT

public:
    explicit TClusterDialog(QWidget* Parent = nullptr);

    // Shows the dialog; on OK the fields that hold whole numbers become FirstClus and LastClus.
    bool Execute();
    void Activate();
    // On OK: the fields' whole numbers replace the preset.
    void TakeResult();
    QString SizeText() const;

    std::uint32_t FirstClus = 2;
    std::uint32_t LastClus = 2;
    std::uint32_t ClusCount = 1;
    std::uint32_t BytesPerClus = 512;

private:
    static constexpr int BarMax = 50;
    void BarChanged(QSlider* Bar, QLineEdit* Edit);
    void UpdateSize();

    QGroupBox* GroupBox1 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QSlider* TrackBarStartClus = nullptr;
    QSlider* TrackBarEndClus = nullptr;
    QLineEdit* EditStartClus = nullptr;
    QLineEdit* EditEndClus = nullptr;
    QLabel* LabelSize = nullptr;
};

} // namespace recovery::ui
