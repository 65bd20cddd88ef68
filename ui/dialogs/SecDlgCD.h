// The sector range chooser of a CD or DVD: the sector range dialog with a list of the disc's data
// tracks, each a neutral record (name, first sector, sector count) that the CD drive fills; choosing a
// track makes its sectors the range offered.
#pragma once

#include "ui/dialogs/SectorDialog.h"

#include <string>
#include <vector>

class QListWidget;

namespace recovery::ui {

struct TTrackInfo {
    std::u16string Name;
    std::int64_t FirstSector = 0;
    std::int64_t SectorCount = 0;
};

class TSecDlgCD : public TSectorDialog {
    Q_OBJECT

public:
    explicit TSecDlgCD(QWidget* Parent = nullptr);

    void ClearTracks();
    void AddTrack(const TTrackInfo& Track);
    // Nothing for an index outside the list; else selects that track and takes its range.
    void SelectTrack(int Index);
    void Activate() override;

private:
    void TakeRangeFromList();
    void SetUpTrackRange();

    QListWidget* ListBoxTracks = nullptr;
    std::vector<TTrackInfo> Tracks;
};

} // namespace recovery::ui
