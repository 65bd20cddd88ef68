#include "ui/dialogs/SecDlgCD.h"

#include "core/config/Translation.h"
#include "core/startup/Format.h"
#include "ui/QtText.h"

#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace recovery::ui {

TSecDlgCD::TSecDlgCD(QWidget* Parent) : TSectorDialog(Parent) {
    setObjectName(QStringLiteral("SecDlgCD"));
    ApplyButton->hide();
    auto* group = new QGroupBox(Qs(TR("Data track(s)")), this);
    auto* layout = new QVBoxLayout(group);
    ListBoxTracks = new QListWidget(group);
    ListBoxTracks->setObjectName(QStringLiteral("ListBoxTracks"));
    layout->addWidget(ListBoxTracks);
    Layout->insertWidget(0, group);
    connect(ListBoxTracks, &QListWidget::currentRowChanged, this, [this](int) {
        TakeRangeFromList();
        SetUpTrackRange();
        UpdateSize();
    });
}

void TSecDlgCD::ClearTracks() {
    Tracks.clear();
    ListBoxTracks->clear();
}

void TSecDlgCD::AddTrack(const TTrackInfo& Track) {
    Tracks.push_back(Track);
    ListBoxTracks->addItem(Qs(Track.Name));
}

void TSecDlgCD::SelectTrack(int Index) {
    if (Index < 0 || Index >= ListBoxTracks->count()) {
        return;
    }
    ListBoxTracks->setCurrentRow(Index);
    TakeRangeFromList();
    SetUpTrackRange();
    UpdateSize();
}

void TSecDlgCD::Activate() {
    ListBoxTracks->setEnabled(ListBoxTracks->currentRow() >= 0);
    LabelInfo->setText(InfoText);
    TakeRangeFromList();
    SetUpTrackRange();
    UpdateSize();
}

void TSecDlgCD::TakeRangeFromList() {
    const int row = ListBoxTracks->currentRow();
    if (row < 0 || static_cast<std::size_t>(row) >= Tracks.size()) {
        return;
    }
    const TTrackInfo& track = Tracks[static_cast<std::size_t>(row)];
    MinSec = track.FirstSector;
    // An empty track offers its first sector alone rather than a range that ends before it starts.
    MaxSec = track.SectorCount > 0 ? track.FirstSector + track.SectorCount - 1 : track.FirstSector;
}

void TSecDlgCD::SetUpTrackRange() {
    GroupBox1->setTitle(Qs(Format(TR("Start sector (min. %d)"), {static_cast<long long>(MinSec)})));
    GroupBox2->setTitle(Qs(Format(TR("End sector (max. %d)"), {static_cast<long long>(MaxSec)})));
    SetUpRange();
}

} // namespace recovery::ui
