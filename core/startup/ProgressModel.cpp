#include "core/startup/ProgressModel.h"

#include "core/config/Translation.h"
#include "core/startup/Format.h"

#include <cmath>

namespace recovery {

namespace {
constexpr int AnimationFrames = 16;
constexpr std::int64_t EstimateEveryMs = 2000;
} // namespace

TProgressModel::TProgressModel(IClock& Clock) : Clock(Clock) {}

void TProgressModel::StartStatus(const std::u16string& Caption, const std::u16string& Text1,
                                 bool ShowAnimation, bool ShowTimeRemaining, bool ShowProgress,
                                 const std::u16string& Text4, const std::u16string& Text3,
                                 const std::u16string& Text2) {
    AnimationShown = ShowAnimation;
    TimeRemainingShown = ShowTimeRemaining;
    ProgressShown = ShowProgress;
    if (ShowProgress) {
        Percent = 0;
        PositionValue = 0;
        TotalValue = 0;
        ElapsedMs = 0;
        Frame = 1;
        Refreshed = false;
        EstimateStarted = false;
        Remaining = -1;
        TimeText.clear();
        ForceRefresh = true;
    }
    CaptionText = Caption;
    Lines[0] = Text1;
    Lines[1] = Text2;
    Lines[2] = Text3;
    Lines[3] = Text4;
    Refresh();
}

void TProgressModel::Advance(std::int64_t N) {
    PositionValue += N;
    const std::int64_t now = Clock.TickMs();
    if (!Refreshed || now - LastRefreshTick > UpdateIntervalMs) {
        ForceRefresh = true;
        Refreshed = true;
        LastRefreshTick = now;
        UpdateBarAndEstimate(now);
    }
}

bool TProgressModel::UpdateDue() {
    bool due = false;
    if (ForceRefresh) {
        ForceRefresh = false;
        due = true;
    } else {
        const std::int64_t now = Clock.TickMs();
        if (Refreshed && now - LastRefreshTick < UpdateIntervalMs) {
            return false;
        }
        UpdateBarAndEstimate(now);
        Refreshed = true;
        LastRefreshTick = now;
        due = true;
    }
    Frame = Frame >= AnimationFrames ? 1 : Frame + 1;
    return due;
}

void TProgressModel::SetStatusTexts(const std::u16string& Caption, const std::u16string& Text1,
                                    const std::u16string& Text4, const std::u16string& Text3,
                                    const std::u16string& Text2) {
    if (!Caption.empty()) {
        CaptionText = Caption;
    }
    const std::u16string* texts[4] = {&Text1, &Text2, &Text3, &Text4};
    for (int i = 0; i < 4; ++i) {
        if (!texts[i]->empty()) {
            Lines[i] = *texts[i];
        }
    }
    Refresh();
}

void TProgressModel::Show() {
    CancelledFlag = false;
    VisibleFlag = true;
    Refresh();
}

void TProgressModel::Hide() {
    VisibleFlag = false;
    Refresh();
}

const std::u16string& TProgressModel::Text(int Line) const {
    static const std::u16string none;
    return Line >= 1 && Line <= 4 ? Lines[Line - 1] : none;
}

void TProgressModel::UpdateBarAndEstimate(std::int64_t Now) {
    if (TotalValue != 0) {
        const double ratio = static_cast<double>(PositionValue) / static_cast<double>(TotalValue);
        Percent = static_cast<int>(std::lround(std::fmin(std::fmax(ratio, 0.0), 1.0) * 100.0));
    }
    if (TimeRemainingShown) {
        if (!EstimateStarted) {
            EstimateStarted = true;
            EstimateStartTick = Now;
        } else if (Now - EstimateStartTick > EstimateEveryMs) {
            ElapsedMs += Now - EstimateStartTick;
            EstimateStartTick = Now;
            const std::int64_t elapsedSec = ElapsedMs / 1000;
            if (PositionValue > 0) {
                const double estimate =
                    std::round(static_cast<double>(TotalValue) / static_cast<double>(PositionValue) *
                               static_cast<double>(elapsedSec));
                const auto estimateSec = static_cast<std::int64_t>(estimate);
                Remaining = estimateSec > elapsedSec ? estimateSec - elapsedSec : 0;
                if (Remaining <= 60) {
                    TimeText = Format(TR("Time remaining: %D second(s)"), {Remaining});
                } else {
                    TimeText = Format(
                        TR("Time remaining: %D minute(s)"),
                        {static_cast<std::int64_t>(std::llround(static_cast<double>(Remaining) / 60.0))});
                }
            }
        }
    }
    Refresh();
}

} // namespace recovery
