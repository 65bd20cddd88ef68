// The program's own help window, used where the desktop has no program for web pages: a plain page
// view over the help folder only. It shows our local pages and nothing else: no remote content, no
// script, and a link that leaves the help folder is refused, not followed.
#pragma once

#include <QDialog>
#include <QString>
#include <QTextBrowser>

class QLabel;

namespace recovery::ui {

// A page view that loads pictures and style sheets only from below its root folder.
class THelpBrowser : public QTextBrowser {
    Q_OBJECT

public:
    explicit THelpBrowser(QWidget* Parent = nullptr) : QTextBrowser(Parent) {}
    QString Root;
    QVariant loadResource(int Type, const QUrl& Name) override;
};

class THelpWindow : public QDialog {
    Q_OBJECT

public:
    explicit THelpWindow(QWidget* Parent = nullptr);

    // Shows Page ("english/userguide.htm#start") of the help folder Root; false when the page is not
    // one of the folder's files.
    bool ShowPage(const QString& RootFolder, const QString& Page);
    // Follows Link as a click on it would: pages of the help folder are shown, anything else is refused
    // with a note in the window. True when the link was followed.
    bool FollowLink(const QUrl& Link);
    // True when Path names an existing file below Root (after links are resolved).
    static bool IsHelpFile(const QString& Root, const QString& Path);

    THelpBrowser* Browser() const { return View; }
    QString NoteText() const;

private:
    THelpBrowser* View = nullptr;
    QLabel* Note = nullptr;
    QString Root;
};

} // namespace recovery::ui
