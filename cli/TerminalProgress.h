// The progress view of recovery-cli: one line on the error stream with the texts, a bar, the percentage
// and the time left, redrawn at the model's refreshes and only when that stream is a terminal. While the
// view is shown, Ctrl-C asks the running operation to stop (a second Ctrl-C ends the program).
#pragma once

#include "core/startup/ProgressModel.h"

#include <cstdio>
#include <string>

namespace recovery::cli {

class TTerminalProgress : public TProgressModel {
public:
    TTerminalProgress(IClock& Clock, std::FILE* Out, bool IsTerminal);
    ~TTerminalProgress() override;
    TTerminalProgress(const TTerminalProgress&) = delete;
    TTerminalProgress& operator=(const TTerminalProgress&) = delete;

    // True when the error stream is a terminal.
    static bool StderrIsTerminal();

    bool Cancelled() const override;
    void Show() override;
    void Hide() override;

    // The line as it is drawn (without the carriage return and the erase sequence).
    std::string StatusLine() const;

protected:
    void Refresh() override;

private:
    std::FILE* Out;
    bool IsTerminal;
    bool HandlerInstalled = false;
    bool LineShown = false;
};

} // namespace recovery::cli
