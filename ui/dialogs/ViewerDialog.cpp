#include "ui/dialogs/ViewerDialog.h"

#include "core/config/Translation.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/view/Html.h"
#include "core/view/RtfReader.h"
#include "core/view/SvgCheck.h"
#include "core/view/ViewPlan.h"
#include "core/view/ViewText.h"
#include "ui/HexDump.h"
#include "ui/QtText.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>
#include <exception>
#include <span>

#if RECOVERY_WITH_PDF
#include <QPdfDocument>
#endif

namespace recovery::ui {

namespace {

enum { PageText = 0, PageHex = 1, PageImage = 2 };

// The whole stream from its start.
QByteArray ReadAll(QIODevice& Stream) {
    Stream.seek(0);
    return Stream.readAll();
}

QString LowerExtension(const std::u16string& Name) {
    return Qs(view::ViewExtension(Name)).mid(1).toLower();
}

// Hourglass cursor for the life of one view.
class TBusyCursor {
public:
    TBusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

} // namespace

TViewerDialog::TViewerDialog(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("ViewerDialog"));
    setWindowTitle(Qs(TR("View")));
    resize(680, 499);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Notebook1 = new QStackedWidget(this);
    Notebook1->setObjectName(QStringLiteral("Notebook1"));
    layout->addWidget(Notebook1);

    RichEdit1 = new QTextEdit(Notebook1);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->setReadOnly(true);
    RichEdit1->setAcceptRichText(false);
    RichEdit1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    RichEdit1->setLineWrapMode(QTextEdit::NoWrap);
    Notebook1->addWidget(RichEdit1);

    HexDump1 = new THexDump(Notebook1);
    HexDump1->setObjectName(QStringLiteral("HexDump1"));
    Notebook1->addWidget(HexDump1);

    ScrollBox1 = new QScrollArea(Notebook1);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setAlignment(Qt::AlignCenter);
    Image1 = new QLabel;
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAlignment(Qt::AlignCenter);
    Image1->installEventFilter(this);
    ScrollBox1->setWidget(Image1);
    ScrollBox1->setWidgetResizable(true);
    Notebook1->addWidget(ScrollBox1);
}

QString TViewerDialog::CurrentPage() const {
    switch (Notebook1->currentIndex()) {
    case PageHex:
        return QStringLiteral("hex");
    case PageImage:
        return QStringLiteral("image");
    default:
        return QStringLiteral("text");
    }
}

void TViewerDialog::ShowPage(int Index) {
    Notebook1->setCurrentIndex(Index);
    if (Index == PageText) {
        RichEdit1->moveCursor(QTextCursor::Start);
        RichEdit1->setFocus();
    } else if (Index == PageHex) {
        HexDump1->setFocus();
    }
    if (ShowHook) {
        ShowHook(*this);
    } else {
        exec();
    }
}

void TViewerDialog::ResetText() {
    RichEdit1->clear();
    // Courier, 8 points, in the window text colour.
    QFont font(QStringLiteral("Courier"));
    font.setStyleHint(QFont::TypeWriter);
    font.setPointSize(8);
    RichEdit1->document()->setDefaultFont(font);
    RichEdit1->setFont(font);
}

void TViewerDialog::Render(const view::TFormatOps& Ops) {
    QTextCursor cursor(RichEdit1->document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format = cursor.charFormat();
    const QBrush text = RichEdit1->palette().brush(QPalette::Text);
    for (const view::TFormatOp& op : Ops) {
        switch (op.Kind) {
        case view::TFormatKind::Text:
            cursor.insertText(Qs8(op.Text), format);
            break;
        case view::TFormatKind::Bold:
            format.setFontWeight(op.On ? QFont::Bold : QFont::Normal);
            break;
        case view::TFormatKind::Italic:
            format.setFontItalic(op.On);
            break;
        case view::TFormatKind::Underline:
            format.setFontUnderline(op.On);
            break;
        case view::TFormatKind::Colour:
            if (op.Rgb) {
                format.setForeground(QColor::fromRgb(static_cast<QRgb>(*op.Rgb)));
            } else {
                format.setForeground(text);
            }
            break;
        case view::TFormatKind::Centre: {
            QTextBlockFormat block = cursor.blockFormat();
            block.setAlignment(op.On ? Qt::AlignHCenter : Qt::AlignLeft);
            cursor.setBlockFormat(block);
            break;
        }
        case view::TFormatKind::Break:
            cursor.insertBlock();
            break;
        }
    }
}

bool TViewerDialog::HasImageReader(const std::u16string& Name) {
    const QString ext = LowerExtension(Name);
    if (ext.isEmpty()) {
        return false;
    }
    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    const std::string tiff = view::ImageFormatFor(view::ViewExtension(Name));
    if (!tiff.empty()) {
        return formats.contains(QByteArray::fromStdString(tiff));
    }
    // CRW pictures are given to the readers to recognise by their content.
    if (ext == QLatin1String("crw")) {
        return true;
    }
#if RECOVERY_WITH_PDF
    if (ext == QLatin1String("pdf")) {
        return true;
    }
#endif
    return formats.contains(ext.toLatin1());
}

QImage TViewerDialog::ReadImage(QIODevice& Stream, const std::u16string& Name) {
    const std::u16string extension = view::ViewExtension(Name);
    const QString ext = LowerExtension(Name);
    Stream.seek(0);
#if RECOVERY_WITH_PDF
    if (ext == QLatin1String("pdf")) {
        QPdfDocument document;
        document.load(&Stream);
        if (document.status() != QPdfDocument::Status::Ready || document.pageCount() < 1) {
            return {};
        }
        const QSizeF points = document.pagePointSize(0);
        // The first page at 96 dots per inch, within the decoders' limit.
        QSize size = (points * 96.0 / 72.0).toSize();
        if (size.isEmpty() || static_cast<qint64>(size.width()) * size.height() * 4 >
                                  static_cast<qint64>(ImageAllocationLimitMB) * 1024 * 1024) {
            return {};
        }
        QImage page = document.render(0, size);
        QImage white(page.size(), QImage::Format_ARGB32_Premultiplied);
        white.fill(Qt::white);
        {
            QPainter painter(&white);
            painter.drawImage(0, 0, page);
        }
        return white;
    }
#endif
    QByteArray format;
    if (ext == QLatin1String("svg") || ext == QLatin1String("svgz")) {
        // A compressed SVG cannot be checked for what it refers to.
        const QByteArray text = ReadAll(Stream);
        if (ext == QLatin1String("svgz") || !view::SvgIsSelfContained(std::string_view(
                                                text.constData(), static_cast<std::size_t>(text.size())))) {
            LogMsg(
                Format("TViewerDialog.View: %s refers to something outside itself and is not drawn", {Name}));
            return {};
        }
        Stream.seek(0);
        format = "svg";
    } else if (const std::string tiff = view::ImageFormatFor(extension); !tiff.empty()) {
        format = QByteArray::fromStdString(tiff);
    } else if (ext != QLatin1String("crw")) {
        format = ext.toLatin1();
    }
    QImageReader reader(&Stream, format);
    reader.setAllocationLimit(ImageAllocationLimitMB);
    reader.setDecideFormatFromContent(format.isEmpty());
    const int index = view::ImageIndexFor(extension);
    if (index > 0 && !reader.jumpToImage(index)) {
        Stream.seek(0);
    }
    QImage image = reader.read();
    if (image.isNull()) {
        LogMsg(
            Format("TViewerDialog.View: no picture in %s (%s)", {Name, reader.errorString().toStdString()}));
    }
    return image;
}

bool TViewerDialog::ShowImage(QIODevice& Stream, const std::u16string& Name) {
    const QImage image = ReadImage(Stream, Name);
    if (image.isNull()) {
        return false;
    }
    Picture = image;
    Fitted = true;
    Notebook1->setCurrentIndex(PageImage);
    FitImage();
    ShowPage(PageImage);
    return true;
}

void TViewerDialog::FitImage() {
    if (Picture.isNull()) {
        Image1->clear();
        return;
    }
    QPixmap pixmap = QPixmap::fromImage(Picture);
    if (Fitted) {
        ScrollBox1->setWidgetResizable(true);
        const QSize room = ScrollBox1->viewport()->size();
        if (pixmap.width() > room.width() || pixmap.height() > room.height()) {
            pixmap = pixmap.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
    } else {
        ScrollBox1->setWidgetResizable(false);
        Image1->resize(pixmap.size());
    }
    Image1->setPixmap(pixmap);
}

void TViewerDialog::ToggleImageSize() {
    Fitted = !Fitted;
    FitImage();
}

bool TViewerDialog::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == Image1 && Event->type() == QEvent::MouseButtonPress) {
        ToggleImageSize();
        return true;
    }
    return QDialog::eventFilter(Watched, Event);
}

void TViewerDialog::resizeEvent(QResizeEvent* Event) {
    QDialog::resizeEvent(Event);
    if (Notebook1->currentIndex() == PageImage && Fitted) {
        FitImage();
    }
}

bool TViewerDialog::ShowHtml(QIODevice& Stream) {
    const QByteArray page = ReadAll(Stream);
    ResetText();
    const view::TFormatOps ops =
        view::HtmlToFormat(std::string_view(page.constData(), static_cast<std::size_t>(page.size())),
                           [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
    Render(ops);
    ShowPage(PageText);
    RichEdit1->clear();
    return true;
}

bool TViewerDialog::View(QIODevice& Stream, const std::u16string& Name) {
    LogMsg(Format("Viewing file: %s, size: %d", {Name, static_cast<long long>(Stream.size())}));
    const TBusyCursor busy;
    HexDump1->setEnabled(false);
    setWindowTitle(Qs(Format(TR("View as file: %s"), {Name})));
    view::TViewCapabilities can;
    can.ImageReader = HasImageReader(Name);
    try {
        for (const view::TViewStep step : view::ViewSteps(Name, can)) {
            try {
                switch (step) {
                case view::TViewStep::Image:
                    if (ShowImage(Stream, Name)) {
                        return true;
                    }
                    break;
                case view::TViewStep::Html:
                    if (ShowHtml(Stream)) {
                        return true;
                    }
                    break;
                case view::TViewStep::Text:
                    return ViewAsText(Stream, Name);
                case view::TViewStep::Hex:
                    return ViewAsHex(Stream, Name);
                case view::TViewStep::Document:
                case view::TViewStep::Graphic:
                    break; // this system has no converters or filters
                }
            } catch (const std::exception& error) {
                LogMsg(Format("TViewerDialog.View - step %d: EXCEPTION occured %s at address: %p",
                              {static_cast<int>(step), error.what(), nullptr}));
            }
        }
    } catch (const std::exception& error) {
        LogMsg(Format("TViewerDialog.View: EXCEPTION occured %s at address: %p", {error.what(), nullptr}));
    }
    return ViewAsHex(Stream, Name);
}

bool TViewerDialog::ViewAsText(QIODevice& Stream, const std::u16string& Name) {
    try {
        LogMsg(Format("Viewing file as text: %s, size: %d", {Name, static_cast<long long>(Stream.size())}));
        setWindowTitle(Qs(Format(TR("View as text: %s"), {Name})));
        const QByteArray data = ReadAll(Stream);
        const std::string_view bytes(data.constData(), static_cast<std::size_t>(data.size()));
        ResetText();
        if (view::IsRtf(bytes)) {
            Render(view::RtfToFormat(
                bytes, [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }));
        } else {
            RichEdit1->setPlainText(
                Qs8(view::ViewableText(std::span(reinterpret_cast<const std::uint8_t*>(data.constData()),
                                                 static_cast<std::size_t>(data.size())))));
        }
        ShowPage(PageText);
        RichEdit1->clear();
        return true;
    } catch (const std::exception& error) {
        LogMsg(
            Format("TViewerDialog.ViewAsText: EXCEPTION occured %s at address: %p", {error.what(), nullptr}));
        return false;
    }
}

bool TViewerDialog::ViewAsHex(QIODevice& Stream, const std::u16string& Name) {
    try {
        LogMsg(Format("Viewing file as hex: %s, size: %d", {Name, static_cast<long long>(Stream.size())}));
        HexDump1->setEnabled(false);
        setWindowTitle(Qs(Format(TR("View as hex: %s"), {Name})));
        Stream.seek(0);
        HexDump1->SetStream(&Stream);
        HexDump1->setEnabled(true);
        ShowPage(PageHex);
        // The stream belongs to the caller and ends with this call.
        HexDump1->SetStream(nullptr);
        return true;
    } catch (const std::exception& error) {
        LogMsg(
            Format("TViewerDialog.ViewAsHex: EXCEPTION occured %s at address: %p", {error.what(), nullptr}));
        return false;
    }
}

} // namespace recovery::ui
