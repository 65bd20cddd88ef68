// The main window's view commands: View (the viewer's own choice of page), View as text and View as
// hex dump with the large-file question, the open-with-program fallback and Save and view. A recovered
// file never runs: programs, scripts, desktop entries and shortcuts are shown as hex dumps, and any
// other type reaches the desktop's handler only after a question, as a private copy without execute
// bits, in a folder of mode 0700 that is not on the disk being recovered and is removed at the end.
#pragma once

#include <QString>
#include <memory>
#include <vector>

class QTemporaryDir;

namespace recovery {
class TCustomFile;
}

namespace recovery::ui {

class TMainForm;
class TViewerDialog;

class TViewCommands {
public:
    explicit TViewCommands(TMainForm& Form);
    ~TViewCommands();
    TViewCommands(const TViewCommands&) = delete;
    TViewCommands& operator=(const TViewCommands&) = delete;

    // The commands act on the one selected file of the list.
    void ViewFile();
    void ViewAsText();
    void ViewAsHex();
    void SaveAndView();
    // Opens File with the desktop's handler as described above (hex dump for runnable files).
    void OpenWithProgram(TCustomFile& File);

    TViewerDialog& Viewer();
    // The folders of the private copies made so far (removed when the window goes).
    const std::vector<std::unique_ptr<QTemporaryDir>>& CopyFolders() const { return Folders; }

private:
    TCustomFile* SelectedFile() const;
    // False when the user declines to view a file of Size bytes.
    bool SizeAccepted(long long Size, bool Text);
    bool ShowHex(TCustomFile& File);

    TMainForm& Form;
    TViewerDialog* Dialog = nullptr;
    std::vector<std::unique_ptr<QTemporaryDir>> Folders;
};

} // namespace recovery::ui
