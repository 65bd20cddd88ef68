// The progress model behind every progress view: counters in the operation's own unit, the refresh
// rhythm (UpdateDue), the cancel flag and the time-left estimate. A view (terminal bar, Qt dialog)
// derives from it and draws in Refresh; the model itself draws nothing.
#pragma once

#include "core/startup/Clock.h"
#include "core/startup/Progress.h"

#include <cstdint>
#include <string>

namespace recovery {

class TProgressModel : public IProgress {
public:
    explicit TProgressModel(IClock& Clock);

    void StartStatus(const std::u16string& Caption, const std::u16string& Text1, bool ShowAnimation,
                     bool ShowTimeRemaining, bool ShowProgress, const std::u16string& Text4 = {},
                     const std::u16string& Text3 = {}, const std::u16string& Text2 = {}) override;
    void SetTotal(std::int64_t Value) override { TotalValue = Value; }
    std::int64_t Total() const override { return TotalValue; }
    void SetStepSize(std::int64_t Value) override { StepSizeValue = Value; }
    void SetUpdateInterval(std::int64_t Milliseconds) override { UpdateIntervalMs = Milliseconds; }
    std::int64_t Position() const override { return PositionValue; }
    void Advance(std::int64_t N) override;
    void StepIt() override { Advance(StepSizeValue); }
    bool UpdateDue() override;
    void SetStatusTexts(const std::u16string& Caption, const std::u16string& Text1,
                        const std::u16string& Text4 = {}, const std::u16string& Text3 = {},
                        const std::u16string& Text2 = {}) override;
    bool Cancelled() const override { return CancelledFlag; }
    void Show() override;
    void Hide() override;
    void ResetEstimate() override { EstimateStarted = false; }

    // Set by the view's Cancel button, Escape or Ctrl-C.
    void Cancel() { CancelledFlag = true; }

    // What a view shows.
    int BarPercent() const { return Percent; }
    // Seconds left by the last estimate, -1 while no estimate could be made yet.
    std::int64_t RemainingSeconds() const { return Remaining; }
    // The translated time label: "Time remaining: %D second(s)" up to a minute, else in whole minutes;
    // empty while no estimate could be made yet.
    const std::u16string& TimeRemainingText() const { return TimeText; }
    bool ShowsProgress() const { return ProgressShown; }
    bool ShowsTimeRemaining() const { return TimeRemainingShown; }
    bool ShowsAnimation() const { return AnimationShown; }
    bool Visible() const { return VisibleFlag; }
    int AnimationFrame() const { return Frame; }
    const std::u16string& Caption() const { return CaptionText; }
    const std::u16string& Text(int Line) const; // lines 1 to 4

protected:
    // Called when the bar, the estimate or the texts changed; the view redraws and lets pending events run.
    virtual void Refresh() {}

private:
    void UpdateBarAndEstimate(std::int64_t Now);

    IClock& Clock;
    std::int64_t PositionValue = 0;
    std::int64_t TotalValue = 0;
    std::int64_t StepSizeValue = 1;
    std::int64_t UpdateIntervalMs = 500;
    std::int64_t LastRefreshTick = 0;
    bool Refreshed = false;
    bool ForceRefresh = false;
    std::int64_t EstimateStartTick = 0;
    bool EstimateStarted = false;
    std::int64_t ElapsedMs = 0;
    std::int64_t Remaining = -1;
    int Percent = 0;
    int Frame = 1;
    bool CancelledFlag = false;
    bool ProgressShown = false;
    bool TimeRemainingShown = false;
    bool AnimationShown = false;
    bool VisibleFlag = false;
    std::u16string CaptionText;
    std::u16string Lines[4];
    std::u16string TimeText;
};

} // namespace recovery
