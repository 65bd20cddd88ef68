#include "ui/QtUserInteraction.h"

#include "core/config/Translation.h"
#include "core/startup/Format.h"
#include "ui/QtText.h"
#include "ui/dialogs/ClusterDialog.h"
#include "ui/dialogs/FATSelectDialog.h"
#include "ui/dialogs/RetryAbortIgnoreDlg.h"
#include "ui/dialogs/SecDlgCD.h"
#include "ui/dialogs/SectorDialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <algorithm>

namespace recovery::ui {

QWidget* TQtUserInteraction::Parent() const {
    if (QWidget* active = QApplication::activeWindow()) {
        return active;
    }
    return Owner.data();
}

void TQtUserInteraction::ShowMessage(TMessageKind Kind, const std::u16string& Caption,
                                     const std::u16string& Text) {
    const QMessageBox::Icon icon = Kind == TMessageKind::Error     ? QMessageBox::Critical
                                   : Kind == TMessageKind::Warning ? QMessageBox::Warning
                                                                   : QMessageBox::Information;
    QMessageBox box(icon, Qs(Caption), Qs(Text), QMessageBox::Ok, Parent());
    box.exec();
}

bool TQtUserInteraction::AskYesNo(const std::u16string& Caption, const std::u16string& Text) {
    return QMessageBox::question(Parent(), Qs(Caption), Qs(Text), QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

TReadErrorAnswer TQtUserInteraction::AskReadError(const TReadErrorQuestion& Question) {
    TRetryAbortIgnoreDlg dialog(Parent());
    const std::u16string caption = Question.Writing ? TR("Write error") : TR("Read error");
    return TRetryAbortIgnoreDlg::AnswerOfCode(dialog.Execute(Qs(Question.Text), Qs(caption)));
}

std::optional<std::uint32_t> TQtUserInteraction::AskSectorSize(const TImageQuestion& Question) {
    const QStringList sizes = {QStringLiteral("512"), QStringLiteral("1024"), QStringLiteral("2048"),
                               QStringLiteral("4096")};
    const int proposed = static_cast<int>(sizes.indexOf(QString::number(Question.AutoSectorSize)));
    // The list starts on what detection found; the detection text itself stands in the partition
    // question only, where it answers what is asked.
    QInputDialog dialog(Parent());
    dialog.setObjectName(QStringLiteral("SectorSizeQuestion"));
    dialog.setWindowTitle(Qs(Question.FileName));
    dialog.setLabelText(Qs(Question.Text));
    dialog.setComboBoxItems(sizes);
    dialog.setComboBoxEditable(false);
    dialog.setTextValue(sizes[proposed < 0 ? 0 : proposed]);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.textValue().toUInt();
}

bool TQtUserInteraction::AskPartitionTable(const TImageQuestion& Question) {
    // The question's text already ends with what the program detected.
    QMessageBox box(QMessageBox::Question, Qs(Question.FileName), Qs(Question.Text),
                    QMessageBox::Yes | QMessageBox::No, Parent());
    box.setObjectName(QStringLiteral("PartitionTableQuestion"));
    box.setDefaultButton(Question.AutoPartitionTable ? QMessageBox::Yes : QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

bool TQtUserInteraction::AskOverwrite(const std::u16string& Text) {
    return AskYesNo(std::u16string(), Text);
}

QString TQtUserInteraction::QtFilter(const std::u16string& Filter) {
    const QStringList parts = Qs(Filter).split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString pattern = parts[i + 1];
        pattern.replace(QStringLiteral("*.*"), QStringLiteral("*"));
        pattern.replace(QLatin1Char(';'), QLatin1Char(' '));
        QString name = parts[i];
        if (!name.contains(QLatin1Char('('))) {
            name += QStringLiteral(" (") + pattern + QLatin1Char(')');
        } else {
            name = name.left(name.indexOf(QLatin1Char('('))).trimmed() + QStringLiteral(" (") + pattern +
                   QLatin1Char(')');
        }
        filters << name;
    }
    return filters.join(QStringLiteral(";;"));
}

std::optional<std::u16string> TQtUserInteraction::AskOpenFileName(const TFileQuestion& Question) {
    const QString name = QFileDialog::getOpenFileName(Parent(), Qs(Question.Caption), Qs(Question.Folder),
                                                      QtFilter(Question.Filter));
    if (name.isEmpty()) {
        return std::nullopt;
    }
    return Us(name);
}

std::optional<std::u16string> TQtUserInteraction::AskSaveFileName(const TFileQuestion& Question) {
    QFileDialog dialog(Parent(), Qs(Question.Caption), Qs(Question.Folder), QtFilter(Question.Filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(Qs(Question.DefaultExtension));
    dialog.selectFile(Qs(Question.FileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return Us(dialog.selectedFiles().first());
}

std::optional<std::u16string> TQtUserInteraction::AskFolder(const TFileQuestion& Question) {
    const QString folder =
        QFileDialog::getExistingDirectory(Parent(), Qs(Question.Caption), Qs(Question.Folder));
    if (folder.isEmpty()) {
        return std::nullopt;
    }
    return Us(folder);
}

std::optional<std::uint8_t> TQtUserInteraction::AskFATCopy(std::uint8_t Count, std::uint8_t Proposed) {
    TFATSelectDialog dialog(Parent());
    dialog.FATCount = Count < 2 ? 2 : Count;
    dialog.FATNo = Proposed;
    if (!dialog.Execute()) {
        return std::nullopt;
    }
    return dialog.FATNo;
}

std::optional<TSectorRange> TQtUserInteraction::AskSectorRange(const TSectorRangeQuestion& Question) {
    if (!Question.Tracks.empty()) {
        // A CD or DVD: the range may be taken from one of its data tracks.
        TSecDlgCD dialog(Parent());
        dialog.TotalSec = Question.TotalSec;
        dialog.BytesPerSec = Question.BytesPerSec;
        dialog.MinSec = Question.MinSec;
        dialog.MaxSec = Question.MaxSec;
        dialog.InfoText = Qs(Question.InfoText);
        for (const TSectorRangeTrack& track : Question.Tracks) {
            dialog.AddTrack({track.Name, track.FirstSector, track.SectorCount});
        }
        if (!dialog.Execute()) {
            return std::nullopt;
        }
        return TSectorRange{dialog.Start(), dialog.End()};
    }
    TSectorDialog dialog(Parent());
    dialog.TotalSec = Question.TotalSec;
    dialog.BytesPerSec = Question.BytesPerSec;
    dialog.MinSec = Question.MinSec;
    dialog.MaxSec = Question.MaxSec;
    dialog.InfoText = Qs(Question.InfoText);
    if (!dialog.Execute()) {
        return std::nullopt;
    }
    return TSectorRange{dialog.Start(), dialog.End()};
}

std::optional<TClusterRange> TQtUserInteraction::AskClusterRange(const TClusterRangeQuestion& Question) {
    const auto clamp32 = [](std::int64_t Value) {
        return static_cast<std::uint32_t>(std::clamp<std::int64_t>(Value, 0, 0xFFFFFFFF));
    };
    TClusterDialog dialog(Parent());
    dialog.FirstClus = clamp32(Question.MinClus);
    dialog.LastClus = clamp32(Question.MaxClus);
    dialog.BytesPerClus = Question.BytesPerClus;
    if (!dialog.Execute()) {
        return std::nullopt;
    }
    // The drive clamps the answer to its volume and refuses a reversed one.
    return TClusterRange{dialog.FirstClus, dialog.LastClus};
}

} // namespace recovery::ui
