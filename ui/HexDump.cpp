#include "ui/HexDump.h"

#include <QEvent>
#include <QFontDatabase>
#include <QIODevice>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <cmath>

namespace recovery::ui {

THexDump::THexDump(QWidget* Parent) : QAbstractScrollArea(Parent) {
    setObjectName(QStringLiteral("HexDump"));
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(9);
    setFont(font);
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::Box);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setAutoFillBackground(true);
    QPalette colours = viewport()->palette();
    colours.setColor(QPalette::Base, Qt::white);
    viewport()->setPalette(colours);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &THexDump::ScrollBarMoved);
    UpdateMetrics();
}

void THexDump::UpdateMetrics() {
    const QFontMetrics metrics(font());
    LineHeight = metrics.height() + 2;
    CharWidth = metrics.horizontalAdvance(QLatin1Char('D')) + 1;
    UpdateLayout();
}

void THexDump::UpdateLayout() {
    if (LineHeight <= 0 || CharWidth <= 0) {
        return;
    }
    VisibleLines = viewport()->height() / LineHeight + 1;
    const int cells = viewport()->width() / CharWidth - (ShowAddress ? 10 : 0);
    const int perLine = cells / (ShowCharacters ? 4 : 3);
    BytesPerLine = perLine < 1 ? 1 : (perLine > 16 ? 16 : perLine);
    LineCount = Size / BytesPerLine + (Size % BytesPerLine != 0 ? 1 : 0);
    UpdateScrollRange();
}

void THexDump::UpdateScrollRange() {
    ScrollFactor = static_cast<double>(LineCount) / 65536.0;
    SettingBar = true;
    verticalScrollBar()->setRange(0, 65535);
    verticalScrollBar()->setPageStep(1);
    SettingBar = false;
    viewport()->update();
}

void THexDump::SetStream(QIODevice* Value) {
    Stream = Value;
    HasStream = Value != nullptr;
    Size = Value != nullptr ? Value->size() : 0;
    WindowStart = -1;
    WindowLength = 0;
    CurrentLine = 0;
    TopLine = 0;
    SettingBar = true;
    verticalScrollBar()->setValue(0);
    SettingBar = false;
    UpdateLayout();
}

void THexDump::SetTopLine(std::int64_t Line) {
    if (Line >= LineCount) {
        Line = LineCount - 1;
    }
    if (Line < 0) {
        Line = 0;
    }
    if (Line == TopLine) {
        return;
    }
    const std::int64_t moved = Line - TopLine;
    TopLine = Line;
    SettingBar = true;
    verticalScrollBar()->setValue(
        ScrollFactor > 0 ? static_cast<int>(std::lround(static_cast<double>(Line) / ScrollFactor)) : 0);
    SettingBar = false;
    if (moved == 1 || moved == -1) {
        viewport()->scroll(0, moved > 0 ? -LineHeight : LineHeight);
    } else {
        viewport()->update();
    }
}

void THexDump::ScrollBarMoved(int Position) {
    if (SettingBar) {
        return;
    }
    SetTopLine(static_cast<std::int64_t>(std::llround(Position * ScrollFactor)));
}

void THexDump::MoveCurrent(std::int64_t Line) {
    if (Line >= LineCount) {
        Line = LineCount - 1;
    }
    if (Line < 0) {
        Line = 0;
    }
    if (Line == CurrentLine) {
        return;
    }
    CurrentLine = Line;
    if (Line < TopLine) {
        SetTopLine(Line);
    } else if (Line >= TopLine + VisibleLines - 1) {
        SetTopLine(Line - VisibleLines + 2);
    }
}

void THexDump::SetShowAddress(bool Value) {
    ShowAddress = Value;
    viewport()->update();
}

void THexDump::SetShowCharacters(bool Value) {
    ShowCharacters = Value;
    viewport()->update();
}

void THexDump::SetColor(int Index, const QColor& Value) {
    if (Index >= 0 && Index < 3) {
        Colors[static_cast<std::size_t>(Index)] = Value;
        viewport()->update();
    }
}

// The window starts at the first byte of the line asked for when it must be reloaded, so every line
// drawn lies in it whatever the height of the view.
int THexDump::LineBytes(std::int64_t Line, const std::uint8_t*& Bytes) {
    Bytes = nullptr;
    if (Stream == nullptr || Line < 0 || Line >= LineCount) {
        return 0;
    }
    const std::int64_t first = Line * BytesPerLine;
    const std::int64_t left = Size - first;
    const int count = left < BytesPerLine ? static_cast<int>(left) : BytesPerLine;
    if (WindowStart < 0 || first < WindowStart || first + count > WindowStart + WindowLength) {
        DataWindow.fill(0);
        WindowStart = first;
        WindowLength = 0;
        if (Stream->seek(first)) {
            const qint64 read = Stream->read(reinterpret_cast<char*>(DataWindow.data()), WindowBytes);
            WindowLength = read > 0 ? read : 0;
        }
        // A short read leaves zeros; the line is still drawn from the window's full length.
        if (WindowLength < count) {
            WindowLength = count;
        }
    }
    Bytes = DataWindow.data() + (first - WindowStart);
    return count;
}

QString THexDump::AddressText(std::int64_t Line) const {
    // "%8xh": upper-case digits padded with blanks to eight, then the h (the colon is not drawn).
    return QStringLiteral("%1")
               .arg(static_cast<qulonglong>(Line * BytesPerLine), 8, 16, QLatin1Char(' '))
               .toUpper() +
           QLatin1Char('h');
}

QString THexDump::HexText(std::int64_t Line) {
    const std::uint8_t* bytes = nullptr;
    const int count = LineBytes(Line, bytes);
    static const char Digits[] = "0123456789ABCDEF";
    QString text;
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            text += QLatin1Char('\t');
        }
        text += QLatin1Char(Digits[bytes[i] >> 4]);
        text += QLatin1Char(Digits[bytes[i] & 15]);
    }
    return text;
}

QString THexDump::CharText(std::int64_t Line) {
    const std::uint8_t* bytes = nullptr;
    const int count = LineBytes(Line, bytes);
    QString text;
    for (int i = 0; i < count; ++i) {
        text += bytes[i] <= 31 ? QChar(u'.') : QChar(static_cast<char16_t>(bytes[i]));
    }
    return text;
}

void THexDump::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.setFont(font());
    const int address = ShowAddress ? 10 * CharWidth : 0;
    const int width = viewport()->width();
    for (std::int64_t index = 0; index < VisibleLines; ++index) {
        const std::int64_t line = TopLine + index;
        const int y = static_cast<int>(index) * LineHeight;
        const QRect row(1, y, width, LineHeight);
        painter.fillRect(row, viewport()->palette().color(QPalette::Base));
        if (line >= LineCount) {
            continue;
        }
        if (ShowAddress) {
            painter.setPen(Colors[0]);
            painter.drawText(QRect(1, y, address, LineHeight), Qt::AlignVCenter, AddressText(line));
        }
        painter.setPen(Colors[1]);
        const QStringList pairs = HexText(line).split(QLatin1Char('\t'));
        for (qsizetype i = 0; i < pairs.size(); ++i) {
            painter.drawText(
                QRect(1 + address + static_cast<int>(i) * 3 * CharWidth, y, 3 * CharWidth, LineHeight),
                Qt::AlignVCenter, pairs[i]);
        }
        if (ShowCharacters) {
            painter.setPen(Colors[2]);
            const QString chars = CharText(line);
            for (qsizetype i = 0; i < chars.size(); ++i) {
                painter.drawText(
                    QRect(BytesPerLine * CharWidth * 3 + address + static_cast<int>(i) * CharWidth, y,
                          CharWidth, LineHeight),
                    Qt::AlignVCenter, QString(chars[i]));
            }
        }
    }
}

void THexDump::resizeEvent(QResizeEvent* Event) {
    QAbstractScrollArea::resizeEvent(Event);
    UpdateLayout();
}

void THexDump::changeEvent(QEvent* Event) {
    QAbstractScrollArea::changeEvent(Event);
    if (Event->type() == QEvent::FontChange) {
        UpdateMetrics();
    }
}

void THexDump::keyPressEvent(QKeyEvent* Event) {
    if (!HasStream) {
        QAbstractScrollArea::keyPressEvent(Event);
        return;
    }
    switch (Event->key()) {
    case Qt::Key_PageUp:
        MoveCurrent(CurrentLine - VisibleLines);
        break;
    case Qt::Key_PageDown:
        MoveCurrent(CurrentLine + VisibleLines);
        break;
    case Qt::Key_End:
        MoveCurrent(LineCount - 1);
        break;
    case Qt::Key_Home:
        MoveCurrent(0);
        break;
    case Qt::Key_Up:
        MoveCurrent(CurrentLine - 1);
        break;
    case Qt::Key_Down:
        MoveCurrent(CurrentLine + 1);
        break;
    default:
        QAbstractScrollArea::keyPressEvent(Event);
    }
}

void THexDump::mousePressEvent(QMouseEvent* Event) {
    setFocus();
    if (HasStream && Event->button() == Qt::LeftButton && LineHeight > 0) {
        MoveCurrent(TopLine + static_cast<int>(Event->position().y()) / LineHeight);
    }
}

} // namespace recovery::ui
