// The notice at start and the greyed disks of the drive dialog, over fake device trees: each cause of
// an unreadable disk gets its own words and remedy, a readable disk means no notice, and the physical
// page shows the disks it could not open instead of an empty list.
#include "ui/AccessNotice.h"

#include "core/diskio/PDiskIO.h"
#include "tests/support/FakeSysfs.h"
#include "tests/support/ScriptedInteraction.h"
#include "tests/support/TempDir.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/MainForm.h"
#include "ui/dialogs/DriveDlg.h"

#include <QTreeWidget>
#include <cerrno>
#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace recovery::test {
namespace {

// The disks a fake tree lists. This test runs as any user, and the superuser reads every file, so a
// refusal by the system (EACCES) is stood in for by the error number of the listing; the rest of each
// entry is the back-end's own.
std::vector<TDiskEntry> Listed(const TFakeSysfs& Sys, int StandInError = 0) {
    std::unique_ptr<TPDiskIO> back = CreatePDiskIO(Sys.Config());
    back->Init();
    std::vector<TDiskEntry> disks = back->ListDisks();
    if (StandInError != 0) {
        for (TDiskEntry& disk : disks) {
            disk.Readable = false;
            disk.ErrorCode = StandInError;
            disk.Error = "permission denied";
        }
    }
    return disks;
}

// A group other than root's that exists on this machine, "" when there is none.
std::string SomeGroup() {
    for (const char* name : {"disk", "users", "nogroup"}) {
        if (getgrnam(name) != nullptr) {
            return name;
        }
    }
    return {};
}

TEST(AccessNoticeTest, EachCauseHasItsOwnWordsAndNoReadableDiskMeansNoNotice) {
    TestApplication();
    TFakeSysfs readable;
    readable.AddDisk("sda", TFakeDisk(2048));
    readable.AddDisk("sdb", TFakeDisk(2048).NoNode());
    TFakeSysfs missing;
    missing.AddDisk("sda", TFakeDisk(2048).NoNode());
    TFakeSysfs grouped;
    grouped.AddDisk("sda", TFakeDisk(2048));
    const std::string group = SomeGroup();
    if (!group.empty()) {
        ASSERT_EQ(chown(grouped.Node("sda").c_str(), static_cast<uid_t>(-1), getgrnam(group.c_str())->gr_gid),
                  0);
    }
    TFakeSysfs rootOwned;
    rootOwned.AddDisk("sda", TFakeDisk(2048));
    ASSERT_EQ(chown(rootOwned.Node("sda").c_str(), static_cast<uid_t>(-1), 0), 0);

    const struct {
        const char* Case;
        std::vector<TDiskEntry> Disks;
        bool AsRoot;
        std::vector<std::string> Words; // all of them in the notice; none: no notice
    } cases[] = {
        {"one disk of two readable", Listed(readable), false, {}},
        {"no disk listed", {}, false, {}},
        {"root refused", Listed(rootOwned, EACCES), true, {"even to the administrator (root)", "Open image"}},
        {"root refused, EPERM", Listed(rootOwned, EPERM), true, {"even to the administrator (root)"}},
        {"a group may read",
         Listed(grouped, EACCES),
         false,
         {"group '" + group + "'", "run this program as root"}},
        {"no group to join",
         Listed(rootOwned, EACCES),
         false,
         {"you may not read", "Run this program as root"}},
        {"the node is missing", Listed(missing), false, {"does not exist"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Case);
        if (group.empty() && std::string(row.Case) == "a group may read") {
            continue;
        }
        const std::string notice = ui::AccessNoticeText(row.Disks, row.AsRoot).toStdString();
        if (row.Words.empty()) {
            EXPECT_EQ(notice, "");
            continue;
        }
        for (const std::string& word : row.Words) {
            EXPECT_NE(notice.find(word), std::string::npos) << notice;
        }
        // The notice never speaks of an administrator account the user lacks when root itself was refused.
        EXPECT_EQ(notice.find("not working as administrator"), std::string::npos);
        if (row.AsRoot) {
            EXPECT_EQ(notice.find("group"), std::string::npos) << "no group remedy for root: " << notice;
        }
    }
}

TEST(AccessNoticeTest, TheFirstActivationShowsTheNoticeOnlyWhenNoDiskCanBeRead) {
    TestApplication();
    for (const bool oneReadable : {true, false}) {
        SCOPED_TRACE(oneReadable);
        TFakeSysfs sys;
        sys.AddDisk("sda", TFakeDisk(2048).NoNode());
        if (oneReadable) {
            sys.AddDisk("sdb", TFakeDisk(2048));
        }
        TProgramContext program;
        program.ProgramDir = RECOVERY_TEST_PROGRAM_DIR;
        TScriptedInteraction script;
        program.Interaction = &script;
        program.PDiskIO = CreatePDiskIO(sys.Config());
        ui::TMainForm form(program);
        form.FirstActivation();
        std::size_t notices = 0;
        for (const std::string& shown : script.Questions) {
            notices += shown.find("Not one disk of this computer can be read") != std::string::npos;
        }
        EXPECT_EQ(notices, oneReadable ? 0u : 1u);
    }
}

TEST(AccessNoticeTest, ThePhysicalPageListsTheUnreadableDiskGreyedWithItsReason) {
    TestApplication();
    TFakeSysfs sys;
    sys.AddDisk("sda", TFakeDisk(2048));
    sys.AddDisk("sdb", TFakeDisk(2048).NoNode());
    TProgramContext program;
    program.ProgramDir = RECOVERY_TEST_PROGRAM_DIR;
    TScriptedInteraction script;
    program.Interaction = &script;
    program.PDiskIO = CreatePDiskIO(sys.Config());
    ui::TMainForm form(program);
    form.show();
    form.Action("MenuOpenDrive")->trigger();
    auto* tree = form.DriveDialog()->findChild<QTreeWidget*>(QStringLiteral("TreePhys"));
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    QTreeWidgetItem* greyed = tree->topLevelItem(1);
    EXPECT_TRUE(greyed->text(0).contains(QString::fromStdString(sys.Node("sdb").string())));
    EXPECT_TRUE(greyed->text(0).contains(QStringLiteral("not readable: device node")))
        << greyed->text(0).toStdString();
    EXPECT_EQ(greyed->flags(), Qt::NoItemFlags) << "it cannot be chosen";
    EXPECT_TRUE(tree->topLevelItem(0)->flags().testFlag(Qt::ItemIsSelectable));
}

} // namespace
} // namespace recovery::test
