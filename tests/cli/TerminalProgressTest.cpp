// The terminal progress view: what its line shows, that nothing is drawn when the stream is no
// terminal, and that Ctrl-C while it is shown cancels the operation and is forgotten by the next one.
#include "cli/TerminalProgress.h"

#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>

namespace recovery::cli {
namespace {

class TManualClock final : public IClock {
public:
    std::int64_t TickMs() override { return Tick; }
    TLocalTime Now() override { return {}; }
    std::int64_t Tick = 10000;
};

std::string Contents(std::FILE* File) {
    std::fflush(File);
    std::rewind(File);
    std::string text;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, File)) > 0) {
        text.append(buffer, got);
    }
    return text;
}

TEST(TerminalProgressTest, TheLineShowsTextBarPercentageAndTimeLeft) {
    TManualClock clock;
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
        TTerminalProgress progress(clock, out, true);
        progress.StartStatus(u"Scanning drives", u"Drive 128\r\nsecond line", false, true, true);
        progress.SetTotal(1000);
        progress.SetUpdateInterval(0);
        progress.Show();
        progress.Advance(0);
        clock.Tick += 3000;
        progress.Advance(250); // 3 s for a quarter: 9 s left
        EXPECT_EQ(progress.StatusLine(),
                  "Drive 128  [#######-----------------------]  25%  Time remaining: 9 second(s)");
        // A long text gives way: the line keeps its width and still ends with the time left.
        progress.SetStatusTexts(u"", std::u16string(200, u'x'));
        const std::string line = progress.StatusLine();
        EXPECT_EQ(line.size(), 79u);
        EXPECT_EQ(line.substr(line.size() - 11), "9 second(s)") << line;
        progress.Hide();
    }
    const std::string drawn = Contents(out);
    std::fclose(out);
    EXPECT_NE(drawn.find("\rDrive 128  [#######"), std::string::npos) << drawn;
    EXPECT_EQ(drawn.find("second line"), std::string::npos);
    EXPECT_EQ(drawn.substr(drawn.size() - 4), "\r\x1b[K"); // hiding erases the line
}

TEST(TerminalProgressTest, NothingIsDrawnWhenTheStreamIsNoTerminal) {
    TManualClock clock;
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
        TTerminalProgress progress(clock, out, false);
        progress.StartStatus(u"Caption", u"Text", false, true, true);
        progress.Show();
        progress.Advance(1);
        progress.Hide();
    }
    EXPECT_EQ(Contents(out), "");
    std::fclose(out);
}

TEST(TerminalProgressTest, CtrlCCancelsWhileShownAndIsForgottenByTheNextOperation) {
    TManualClock clock;
    TTerminalProgress progress(clock, nullptr, false);
    progress.StartStatus(u"", u"", false, false, true);
    progress.Show();
    EXPECT_FALSE(progress.Cancelled());
    std::raise(SIGINT);
    EXPECT_TRUE(progress.Cancelled());
    progress.Show(); // the next operation
    EXPECT_FALSE(progress.Cancelled());
    progress.Hide();
    EXPECT_FALSE(progress.Cancelled());
}

} // namespace
} // namespace recovery::cli
