#include "cli/TerminalProgress.h"

#include "cli/ConsoleText.h"
#include "core/startup/Format.h"

#include <atomic>
#include <csignal>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace recovery::cli {

namespace {

// Set by the interrupt handler, read by Cancelled; a lock-free atomic is safe to touch in a handler.
std::atomic<bool> gInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

constexpr int BarWidth = 30;
constexpr std::size_t LineWidth = 79;

#ifdef _WIN32
BOOL WINAPI ConsoleHandler(DWORD Event) {
    if (Event != CTRL_C_EVENT && Event != CTRL_BREAK_EVENT) {
        return FALSE;
    }
    // A second Ctrl-C falls through to the default handler, which ends the program.
    return gInterrupted.exchange(true) ? FALSE : TRUE;
}
#else
struct sigaction gPreviousAction {};

extern "C" void InterruptHandler(int) {
    if (gInterrupted.exchange(true)) {
        // The operation did not stop after the first Ctrl-C: the second one ends the program.
        std::signal(SIGINT, SIG_DFL);
        std::raise(SIGINT);
    }
}
#endif

} // namespace

TTerminalProgress::TTerminalProgress(IClock& Clock, std::FILE* Out, bool IsTerminal)
    : TProgressModel(Clock), Out(Out), IsTerminal(IsTerminal) {}

TTerminalProgress::~TTerminalProgress() {
    if (Visible()) {
        TTerminalProgress::Hide();
    }
}

bool TTerminalProgress::StderrIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

bool TTerminalProgress::Cancelled() const {
    return TProgressModel::Cancelled() || (HandlerInstalled && gInterrupted.load());
}

void TTerminalProgress::Show() {
    // A Ctrl-C left over from the previous operation does not cancel this one.
    gInterrupted = false;
    if (!HandlerInstalled) {
#ifdef _WIN32
        SetConsoleCtrlHandler(ConsoleHandler, TRUE);
#else
        struct sigaction action {};
        action.sa_handler = InterruptHandler;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &gPreviousAction);
#endif
        HandlerInstalled = true;
    }
    TProgressModel::Show();
}

void TTerminalProgress::Hide() {
    if (HandlerInstalled) {
#ifdef _WIN32
        SetConsoleCtrlHandler(ConsoleHandler, FALSE);
#else
        sigaction(SIGINT, &gPreviousAction, nullptr);
#endif
        HandlerInstalled = false;
    }
    TProgressModel::Hide();
}

std::string TTerminalProgress::StatusLine() const {
    // The longest prefix of at most Width bytes that does not cut a UTF-8 character.
    const auto cut = [](std::string text, std::size_t width) {
        if (text.size() > width) {
            std::size_t end = width;
            while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0u) == 0x80u) {
                --end;
            }
            text.resize(end);
        }
        return text;
    };
    std::string tail;
    if (ShowsProgress()) {
        const int filled = BarPercent() * BarWidth / 100;
        const std::string bar = std::string(static_cast<std::size_t>(filled), '#') +
                                std::string(static_cast<std::size_t>(BarWidth - filled), '-');
        tail = Format("[%s] %3d%%", {bar, BarPercent()});
        if (ShowsTimeRemaining() && !TimeRemainingText().empty()) {
            tail += "  " + ToUtf8(TimeRemainingText());
        }
    }
    // Only the first line of a two-line text is shown; the text gives way to the bar and the time.
    const std::u16string& first = Text(1).empty() ? Caption() : Text(1);
    std::string lead = ToUtf8(first.substr(0, first.find_first_of(u"\r\n")));
    if (!tail.empty() && !lead.empty()) {
        lead = tail.size() + 2 < LineWidth ? cut(lead, LineWidth - tail.size() - 2) + "  " : std::string();
    }
    std::string line = cut(lead + tail, LineWidth);
    for (char& c : line) {
        if (static_cast<unsigned char>(c) < 32) {
            c = ' ';
        }
    }
    return line;
}

void TTerminalProgress::Refresh() {
    if (!IsTerminal || Out == nullptr) {
        return;
    }
    if (!Visible()) {
        if (LineShown) {
            WriteText(Out, "\r\x1b[K");
            std::fflush(Out);
            LineShown = false;
        }
        return;
    }
    WriteText(Out, "\r" + StatusLine() + "\x1b[K");
    std::fflush(Out);
    LineShown = true;
}

} // namespace recovery::cli
