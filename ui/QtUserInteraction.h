// The desktop program's side of the interaction port: message boxes, Yes/No questions, the read-error
// dialog, the image-file questions, file and folder choosers, the FAT-copy chooser and the sector range
// dialog, each parented to the window that is in front.
#pragma once

#include "core/startup/UserInteraction.h"

#include <QPointer>
#include <QWidget>

namespace recovery::ui {

class TQtUserInteraction final : public IUserInteraction {
public:
    void ShowMessage(TMessageKind Kind, const std::u16string& Caption, const std::u16string& Text) override;
    bool AskYesNo(const std::u16string& Caption, const std::u16string& Text) override;
    TReadErrorAnswer AskReadError(const TReadErrorQuestion& Question) override;
    std::optional<std::uint32_t> AskSectorSize(const TImageQuestion& Question) override;
    bool AskPartitionTable(const TImageQuestion& Question) override;
    bool AskOverwrite(const std::u16string& Text) override;
    std::optional<std::u16string> AskOpenFileName(const TFileQuestion& Question) override;
    std::optional<std::u16string> AskSaveFileName(const TFileQuestion& Question) override;
    std::optional<std::u16string> AskFolder(const TFileQuestion& Question) override;
    std::optional<std::uint8_t> AskFATCopy(std::uint8_t Count, std::uint8_t Proposed) override;
    std::optional<TSectorRange> AskSectorRange(const TSectorRangeQuestion& Question) override;
    // The cluster range dialog, preset with the range offered (32-bit cluster numbers, as it shows them).
    std::optional<TClusterRange> AskClusterRange(const TClusterRangeQuestion& Question) override;

    // The window the dialogs belong to when no other window is active.
    QPointer<QWidget> Owner;

    // "Name (*.a)|*.a|All files|*.*" as a Qt filter list ("Name (*.a);;All files (*)").
    static QString QtFilter(const std::u16string& Filter);

private:
    QWidget* Parent() const;
};

} // namespace recovery::ui
