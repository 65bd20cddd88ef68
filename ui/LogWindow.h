// The log window: the session log's lines as they come, at the corner and size the log object names.
// It keeps a bounded number of lines (the oldest go first); the log file keeps every line.
#pragma once

#include <QPlainTextEdit>

namespace recovery {
class TDebugBox;
}

namespace recovery::ui {

class TLogWindow : public QPlainTextEdit {
    Q_OBJECT

public:
    static constexpr int MaxLines = 5000;

    // Shows Log's lines so far and listens for new ones until destroyed.
    explicit TLogWindow(TDebugBox& Log, QWidget* Parent = nullptr);
    ~TLogWindow() override;

    // Places the window at the log object's corner of the screen.
    void PlaceAtCorner();

private:
    TDebugBox& Log;
};

} // namespace recovery::ui
