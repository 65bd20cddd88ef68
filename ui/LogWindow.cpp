#include "ui/LogWindow.h"

#include "core/startup/DebugBox.h"
#include "ui/QtText.h"

#include <QGuiApplication>
#include <QScreen>

namespace recovery::ui {

TLogWindow::TLogWindow(TDebugBox& LogValue, QWidget* Parent) : QPlainTextEdit(Parent), Log(LogValue) {
    setObjectName(QStringLiteral("DebugBox"));
    setWindowFlag(Qt::Tool, true);
    setReadOnly(true);
    setMaximumBlockCount(MaxLines);
    setWindowTitle(Qs8(Log.Caption));
    resize(Log.Width, Log.Height);
    const std::vector<std::string>& lines = Log.Lines();
    const std::size_t first = lines.size() > static_cast<std::size_t>(MaxLines) ? lines.size() - MaxLines : 0;
    for (std::size_t i = first; i < lines.size(); ++i) {
        appendPlainText(Qs8(lines[i]));
    }
    Log.OnLine = [this](const std::string& Line) { appendPlainText(Qs8(Line)); };
}

TLogWindow::~TLogWindow() {
    Log.OnLine = nullptr;
}

void TLogWindow::PlaceAtCorner() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    const QRect area = screen->availableGeometry();
    const int x = (Log.Position == 2 || Log.Position == 3) ? area.right() - width() : area.left();
    const int y = (Log.Position == 1 || Log.Position == 3) ? area.bottom() - height() : area.top();
    move(x, y);
}

} // namespace recovery::ui
