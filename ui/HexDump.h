// The hex view: a scrolling listing of a stream as addresses, hexadecimal bytes and characters, laid
// out from a fixed-pitch font's metrics (bytes per line from the width, 1 to 16). It keeps at most one
// 2048-byte window of the stream and maps any line count onto a 0..65535 scroll bar.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <array>
#include <cstdint>

class QIODevice;

namespace recovery::ui {

class THexDump : public QAbstractScrollArea {
    Q_OBJECT

public:
    static constexpr int WindowBytes = 2048;

    explicit THexDump(QWidget* Parent = nullptr);

    // The stream is not owned; nullptr shows empty lines.
    void SetStream(QIODevice* Stream);
    void SetTopLine(std::int64_t Line);
    void MoveCurrent(std::int64_t Line);
    void SetShowAddress(bool Value);
    void SetShowCharacters(bool Value);
    void SetColor(int Index, const QColor& Value); // 0 address, 1 hex data, 2 characters

    // The three texts of line L as they are drawn (the address without its colon).
    QString AddressText(std::int64_t Line) const;
    QString HexText(std::int64_t Line);
    QString CharText(std::int64_t Line);

    std::int64_t TopLine = 0;
    std::int64_t CurrentLine = 0;
    std::int64_t VisibleLines = 0;
    std::int64_t LineCount = 0;
    std::int64_t Size = 0;
    int BytesPerLine = 16;
    int LineHeight = 0;
    int CharWidth = 0;
    double ScrollFactor = 0;
    bool HasStream = false;
    bool ShowAddress = true;
    bool ShowCharacters = true;

    // Recomputes the metrics from the font, then the layout (also after resizes).
    void UpdateMetrics();
    void UpdateLayout();

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void changeEvent(QEvent* Event) override;

private:
    void UpdateScrollRange();
    void ScrollBarMoved(int Position);
    // The bytes of line L (fewer on the last line); the window is reloaded when it lacks them.
    int LineBytes(std::int64_t Line, const std::uint8_t*& Bytes);

    QIODevice* Stream = nullptr;
    std::array<std::uint8_t, WindowBytes> DataWindow{};
    std::int64_t WindowStart = -1;
    std::int64_t WindowLength = 0;
    std::array<QColor, 3> Colors{QColor(Qt::black), QColor(Qt::black), QColor(Qt::black)};
    bool SettingBar = false;
};

} // namespace recovery::ui
