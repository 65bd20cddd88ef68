// "System information": facts about the machine the program runs on that a support request needs: the
// system, the processor, memory, the Qt version and the disks the program can and cannot read.
#pragma once

#include <QDialog>

namespace recovery::ui {

class TMainForm;

class TDialogSystemInfo : public QDialog {
    Q_OBJECT

public:
    explicit TDialogSystemInfo(TMainForm& Main);
    QString Text() const;

private:
    QString Shown;
};

} // namespace recovery::ui
