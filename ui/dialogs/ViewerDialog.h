// The file viewer: one modal dialog with a text page (plain text, and HTML and RTF as formatted text
// built from the core's formatting operations, never from markup), a hex page and a picture page.
// View tries the steps of the core's plan in order, each from the start of the file's data, and ends
// with the hex dump; pictures are decoded by Qt's readers with an allocation limit, straight from the
// found file's stream, and SVG pictures only when they refer to nothing outside themselves.
#pragma once

#include "core/view/FormatOps.h"

#include <QDialog>
#include <QImage>
#include <functional>
#include <string>

class QIODevice;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QTextEdit;

namespace recovery::ui {

class THexDump;

class TViewerDialog : public QDialog {
    Q_OBJECT

public:
    // Decoders may allocate at most this many megabytes for one picture.
    static constexpr int ImageAllocationLimitMB = 256;

    explicit TViewerDialog(QWidget* Parent = nullptr);

    // Each shows the dialog modally and returns when it is closed; true when a view was shown. Stream
    // must stay open until then; it is read from its start whatever its position.
    bool View(QIODevice& Stream, const std::u16string& Name);
    bool ViewAsText(QIODevice& Stream, const std::u16string& Name);
    bool ViewAsHex(QIODevice& Stream, const std::u16string& Name);

    // Whether the picture step has a reader for Name's extension.
    static bool HasImageReader(const std::u16string& Name);
    // The picture of Stream as the picture step reads it (null when it cannot or must not be drawn).
    static QImage ReadImage(QIODevice& Stream, const std::u16string& Name);
    // Replays Ops into the text page's document through a text cursor.
    void Render(const view::TFormatOps& Ops);

    // The page shown last: "text", "hex" or "image".
    QString CurrentPage() const;
    QTextEdit* TextPage() const { return RichEdit1; }
    THexDump* HexPage() const { return HexDump1; }
    QLabel* ImagePage() const { return Image1; }
    bool ImageFitted() const { return Fitted; }
    QSize PictureSize() const { return Picture.size(); }
    void ToggleImageSize();

    // Replaces the modal loop (tests and screenshots look at the page, then return).
    std::function<void(TViewerDialog&)> ShowHook;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;

private:
    bool ShowImage(QIODevice& Stream, const std::u16string& Name);
    bool ShowHtml(QIODevice& Stream);
    void ResetText();
    void ShowPage(int Index);
    void FitImage();

    QStackedWidget* Notebook1 = nullptr;
    QTextEdit* RichEdit1 = nullptr;
    THexDump* HexDump1 = nullptr;
    QScrollArea* ScrollBox1 = nullptr;
    QLabel* Image1 = nullptr;
    QImage Picture;
    bool Fitted = true;
};

} // namespace recovery::ui
