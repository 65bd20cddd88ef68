// Opening an image in the window as a user does: the drive dialog's "Open image file" with the file,
// sector size and partition-table questions answered, then (for the full form) the first logical drive
// chosen and OK pressed.
#pragma once

#include "tests/support/ScriptedInteraction.h"
#include "ui/MainForm.h"
#include "ui/dialogs/DriveDlg.h"

#include <QAction>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <gtest/gtest.h>

namespace recovery::test {

// Shows the drive dialog and opens Image (512-byte sectors, no partition table asked for).
inline void AddImageInDriveDialog(ui::TMainForm& Form, TScriptedInteraction& Script,
                                  const std::filesystem::path& Image) {
    Script.FileAnswers.push_back(Image.u16string());
    Script.SectorSizeAnswers.push_back(512u);
    Script.PartitionAnswers.push_back(false);
    ui::TDriveDlg& dialog = *Form.DriveDialog();
    dialog.ShowDriveDialog(true);
    auto* open = dialog.findChild<QAction*>(QStringLiteral("MenuOpenImagefile"));
    ASSERT_NE(open, nullptr);
    open->trigger();
}

// Opens Image and its first logical drive in the window.
inline void OpenFirstDriveOfImage(ui::TMainForm& Form, TScriptedInteraction& Script,
                                  const std::filesystem::path& Image) {
    ASSERT_NO_FATAL_FAILURE(AddImageInDriveDialog(Form, Script, Image));
    ui::TDriveDlg& dialog = *Form.DriveDialog();
    auto* tree = dialog.findChild<QTreeWidget*>(QStringLiteral("TreeLog"));
    ASSERT_NE(tree, nullptr);
    ASSERT_GT(tree->topLevelItemCount(), 0);
    tree->topLevelItem(0)->setSelected(true);
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("ButtonOK")), Qt::LeftButton);
    ASSERT_NE(Form.CurrentDrive, nullptr);
}

} // namespace recovery::test
