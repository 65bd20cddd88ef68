// The sector range chooser ("Select sector range"): a start and an end sector, each as a bar over the
// whole device and a number field, kept inside MinSec..MaxSec with the start not after the end, and the
// size of the range. Sector numbers are 64-bit; devices of 0 or 1 sector and one-sector ranges work.
#pragma once

#include <QDialog>
#include <cstdint>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QVBoxLayout;

namespace recovery::ui {

class TSectorDialog : public QDialog {
    Q_OBJECT

public:
    explicit TSectorDialog(QWidget* Parent = nullptr);

    // Sets the dialog up from the fields (the activation step) and shows it modally; true on OK.
    bool Execute();
    // The activation step alone (tests drive the controls after it).
    virtual void Activate();

    std::int64_t Start() const;
    std::int64_t End() const;
    QString SizeText() const;
    // "%.2f MB" up to 1000 MB, else "%.2f GB", with the locale's decimal separator.
    static QString RangeSizeText(std::int64_t Sectors, std::uint32_t BytesPerSec);

    std::int64_t TotalSec = 0;
    std::int64_t MinSec = 0;
    std::int64_t MaxSec = 0;
    std::uint32_t BytesPerSec = 512;
    QString InfoText;

    std::int64_t LastStart = 0;
    std::int64_t LastEnd = 0;
    int LastStartPos = 0;
    int LastEndPos = 100;

protected:
    static constexpr int BarMax = 100;
    void SetUpRange();
    void UpdateSize();
    int BarPosition(std::int64_t Sector) const;
    std::int64_t SectorAt(int Position) const;
    void StartEdited(const QString& Text);
    void EndEdited(const QString& Text);
    void StartBarMoved(int Position);
    void EndBarMoved(int Position);
    void SetField(QLineEdit* Edit, std::int64_t Value);
    void SetBar(QSlider* Bar, int Position);

    QVBoxLayout* Layout = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QSlider* TrackBarStartSec = nullptr;
    QSlider* TrackBarEndSec = nullptr;
    QLineEdit* EditStartSec = nullptr;
    QLineEdit* EditEndSec = nullptr;
    QLabel* LabelSize = nullptr;
    QLabel* LabelInfo = nullptr;
    QPushButton* ApplyButton = nullptr;
    bool Updating = false;
};

} // namespace recovery::ui
