#include "ui/dialogs/HelpWindow.h"

#include "core/config/Translation.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "ui/QtText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace recovery::ui {

bool THelpWindow::IsHelpFile(const QString& RootFolder, const QString& Path) {
    const QString root = QFileInfo(RootFolder).canonicalFilePath();
    const QFileInfo file(Path);
    const QString canonical = file.canonicalFilePath();
    return !root.isEmpty() && !canonical.isEmpty() && QFileInfo(canonical).isFile() &&
           canonical.startsWith(root + QLatin1Char('/'));
}

QVariant THelpBrowser::loadResource(int Type, const QUrl& Name) {
    const QUrl resolved = source().resolved(Name);
    if (!resolved.isLocalFile() || !THelpWindow::IsHelpFile(Root, resolved.toLocalFile())) {
        LogMsg(Format("THelpWindow: %s not loaded (outside the help pages)",
                      {resolved.toString().toStdString()}));
        return {};
    }
    if (Type == QTextDocument::HtmlResource || Type == QTextDocument::StyleSheetResource ||
        Type == QTextDocument::MarkdownResource) {
        QFile file(resolved.toLocalFile());
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(file.readAll());
    }
    return QTextBrowser::loadResource(Type, resolved);
}

THelpWindow::THelpWindow(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(Qs(TR("Help")));
    resize(640, 560);
    auto* layout = new QVBoxLayout(this);
    View = new THelpBrowser(this);
    View->setObjectName(QStringLiteral("HelpBrowser"));
    // Links are judged here, one by one; the view itself opens nothing.
    View->setOpenLinks(false);
    View->setOpenExternalLinks(false);
    layout->addWidget(View, 1);
    Note = new QLabel(this);
    Note->setObjectName(QStringLiteral("HelpNote"));
    Note->setWordWrap(true);
    layout->addWidget(Note);
    auto* close = new QPushButton(Qs(TR("Close")), this);
    close->setObjectName(QStringLiteral("ButtonClose"));
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    layout->addWidget(close, 0, Qt::AlignRight);
    connect(View, &QTextBrowser::anchorClicked, this, [this](const QUrl& Link) { FollowLink(Link); });
    connect(View, &QTextBrowser::sourceChanged, this, [this] {
        const QString page = View->documentTitle();
        setWindowTitle(page.isEmpty() ? Qs(TR("Help")) : Qs(TR("Help")) + QStringLiteral(" - ") + page);
    });
}

bool THelpWindow::ShowPage(const QString& RootFolder, const QString& Page) {
    Root = RootFolder;
    View->Root = RootFolder;
    const qsizetype hash = Page.indexOf(QLatin1Char('#'));
    const QString path = QDir(RootFolder).filePath(hash < 0 ? Page : Page.left(hash));
    if (!IsHelpFile(RootFolder, path)) {
        return false;
    }
    QUrl url = QUrl::fromLocalFile(QFileInfo(path).canonicalFilePath());
    if (hash >= 0) {
        url.setFragment(Page.mid(hash + 1));
    }
    Note->clear();
    View->setSource(url);
    return true;
}

bool THelpWindow::FollowLink(const QUrl& Link) {
    const QUrl resolved = View->source().resolved(Link);
    if (resolved.isLocalFile() && IsHelpFile(Root, resolved.toLocalFile())) {
        Note->clear();
        View->setSource(resolved);
        return true;
    }
    LogMsg(Format("THelpWindow: link %s refused", {resolved.toString().toStdString()}));
    Note->setText(Qs(Format(TR("This link leads outside the help pages and is not followed: %s"),
                            {Us(resolved.toDisplayString())})));
    return false;
}

QString THelpWindow::NoteText() const {
    return Note->text();
}

} // namespace recovery::ui
