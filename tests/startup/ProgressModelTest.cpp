// The progress model with a clock the test moves: the refresh rhythm of Advance and UpdateDue, the bar,
// the time-left estimate and its translated texts, the cancel flag and the reset of StartStatus.
#include "core/startup/ProgressModel.h"

#include <gtest/gtest.h>

namespace recovery {
namespace {

class TManualClock final : public IClock {
public:
    std::int64_t TickMs() override { return Tick; }
    TLocalTime Now() override { return {}; }
    std::int64_t Tick = 50000;
};

class TCountingModel final : public TProgressModel {
public:
    using TProgressModel::TProgressModel;
    int Refreshes = 0;

protected:
    void Refresh() override { ++Refreshes; }
};

TEST(ProgressModelTest, UpdateDueFollowsTheInterval) {
    TManualClock clock;
    TCountingModel model(clock);
    model.StartStatus(u"Caption", u"Text", true, true, true);
    model.SetTotal(100);
    model.SetUpdateInterval(500);
    EXPECT_TRUE(model.UpdateDue()); // StartStatus forces the first refresh
    EXPECT_TRUE(model.UpdateDue()); // nothing was refreshed yet: this one refreshes and notes the tick
    EXPECT_FALSE(model.UpdateDue());
    model.Advance(1); // refreshed 0 ms ago: no refresh
    EXPECT_FALSE(model.UpdateDue());
    clock.Tick += 499;
    EXPECT_FALSE(model.UpdateDue());
    clock.Tick += 1;
    EXPECT_TRUE(model.UpdateDue());
    EXPECT_FALSE(model.UpdateDue());
    clock.Tick += 500;
    model.Advance(1); // exactly the interval: not more than it, so no forced refresh
    EXPECT_TRUE(model.UpdateDue());
    clock.Tick += 501;
    model.Advance(1);
    EXPECT_TRUE(model.UpdateDue());
    EXPECT_EQ(model.Position(), 3);
}

TEST(ProgressModelTest, TheBarFollowsPositionAndStaysAtZeroWithoutTotal) {
    TManualClock clock;
    TCountingModel model(clock);
    model.StartStatus(u"", u"", false, false, true);
    model.SetUpdateInterval(0);
    const std::tuple<std::int64_t, std::int64_t, int> rows[] = {
        {0, 10, 0},
        {0, 0, 0},
        {3, 0, 0},
        {1, 3, 33},
        {2, 3, 67},
        {3, 3, 100},
        {5, 3, 100},
        {1, 200000000000LL, 0},
        {199999999999LL, 200000000000LL, 100},
    };
    for (const auto& [position, total, percent] : rows) {
        SCOPED_TRACE(std::to_string(position) + "/" + std::to_string(total));
        model.StartStatus(u"", u"", false, false, true);
        model.SetTotal(total);
        clock.Tick += 10;
        model.Advance(position);
        EXPECT_EQ(model.BarPercent(), percent);
    }
}

TEST(ProgressModelTest, TimeLeftIsEstimatedEveryTwoSecondsAndTranslated) {
    TManualClock clock;
    TCountingModel model(clock);
    model.StartStatus(u"Scan", u"", false, true, true);
    model.SetTotal(1000);
    model.SetUpdateInterval(0);
    EXPECT_TRUE(model.TimeRemainingText().empty());
    model.Advance(0); // notes the estimate's start tick
    clock.Tick += 2000;
    model.Advance(0);
    EXPECT_EQ(model.RemainingSeconds(), -1); // 2000 ms is not more than 2000, and nothing is done yet
    clock.Tick += 1000;
    model.Advance(100); // 3 s for a tenth: 30 s in all, 27 s left
    EXPECT_EQ(model.RemainingSeconds(), 27);
    EXPECT_EQ(model.TimeRemainingText(), u"Time remaining: 27 second(s)");
    clock.Tick += 9000;
    model.Advance(0); // 12 s for a tenth: 120 s in all, 108 s left, shown as 2 minutes
    EXPECT_EQ(model.RemainingSeconds(), 108);
    EXPECT_EQ(model.TimeRemainingText(), u"Time remaining: 2 minute(s)");
    clock.Tick += 100000;
    model.Advance(900); // all done
    EXPECT_EQ(model.RemainingSeconds(), 0);
    EXPECT_EQ(model.TimeRemainingText(), u"Time remaining: 0 second(s)");

    // A new operation empties the label; ResetEstimate restarts the estimate.
    model.StartStatus(u"Next", u"", false, true, true);
    EXPECT_TRUE(model.TimeRemainingText().empty());
    EXPECT_EQ(model.RemainingSeconds(), -1);
}

TEST(ProgressModelTest, WithoutTimeRemainingNoEstimateIsMade) {
    TManualClock clock;
    TCountingModel model(clock);
    model.StartStatus(u"", u"", false, false, true);
    model.SetTotal(10);
    model.SetUpdateInterval(0);
    for (int i = 0; i < 5; ++i) {
        clock.Tick += 5000;
        model.Advance(1);
    }
    EXPECT_EQ(model.RemainingSeconds(), -1);
    EXPECT_TRUE(model.TimeRemainingText().empty());
}

TEST(ProgressModelTest, ShowingAgainClearsACancelAndTextsReplaceOnlyWhenGiven) {
    TManualClock clock;
    TCountingModel model(clock);
    model.StartStatus(u"Caption", u"one", true, false, false, u"four", u"three", u"two");
    EXPECT_EQ(model.Text(1), u"one");
    EXPECT_EQ(model.Text(2), u"two");
    EXPECT_EQ(model.Text(3), u"three");
    EXPECT_EQ(model.Text(4), u"four");
    model.SetStatusTexts(u"", u"new one", u"", u"new three");
    EXPECT_EQ(model.Caption(), u"Caption");
    EXPECT_EQ(model.Text(1), u"new one");
    EXPECT_EQ(model.Text(3), u"new three");
    EXPECT_EQ(model.Text(4), u"four");
    model.Show();
    model.Cancel();
    EXPECT_TRUE(model.Cancelled());
    model.Hide();
    model.Show();
    EXPECT_FALSE(model.Cancelled());
    EXPECT_TRUE(model.Visible());
}

TEST(ProgressModelTest, TheAnimationMovesOneFrameForEachDueRefresh) {
    TManualClock clock;
    TCountingModel model(clock);
    model.StartStatus(u"", u"", true, false, true);
    model.SetUpdateInterval(0);
    EXPECT_EQ(model.AnimationFrame(), 1);
    for (int i = 0; i < 16; ++i) {
        clock.Tick += 1;
        ASSERT_TRUE(model.UpdateDue());
    }
    EXPECT_EQ(model.AnimationFrame(), 1); // after the last frame it starts again at 1
    clock.Tick += 1;
    model.UpdateDue();
    EXPECT_EQ(model.AnimationFrame(), 2);
}

} // namespace
} // namespace recovery
