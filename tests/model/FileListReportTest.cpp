// The file list report over a FAT volume made by mkfs.fat and mtools: the drive heading, one heading
// per folder framed by 140 dashes with the drive's column header, every item's own line, only the
// folder's own items without recursion, the Deleted view, and a cancel that leaves off the closing lines.
#include "core/model/FileListReport.h"

#include "core/fat/FATdrive.h"
#include "core/model/CustomDrive.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"
#include "core/startup/ProgressModel.h"
#include "tests/support/FatFixtures.h"
#include "tests/support/FaultyDevice.h"
#include "tests/support/ScriptedInteraction.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace recovery {
namespace {

class FileListReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::filesystem::path image = test::FatFixtureImage(16);
        if (image.empty()) {
            GTEST_SKIP() << "mkfs.fat or mtools missing";
        }
        Context.Interaction = &Port;
        Device = std::make_unique<test::TFaultyDevice>(test::LoadImage(image), 512);
        Device->Name = u"fixture.img";
        Drive.Device = Device.get();
        Drive.Name = u"FIXTURE";
        Drive.PartSectors = Device->TotalSec;
        ASSERT_TRUE(Drive.MountDrive(true));
    }

    std::vector<std::string> Report(TCustomDirectory& Directory, bool DeletedView, bool Recursive,
                                    IProgress* Progress = nullptr, bool* Done = nullptr) {
        std::vector<std::string> lines;
        TFileListReport report;
        report.Now = u"01.02.2026  10.20";
        report.Progress = Progress;
        report.Write = [&](const std::u16string& Line) { lines.push_back(ToUtf8(Line)); };
        const bool done = report.Run(Drive, Directory, DeletedView, Recursive);
        if (Done != nullptr) {
            *Done = done;
        }
        return lines;
    }

    static std::vector<std::string> Headings(const std::vector<std::string>& Lines) {
        std::vector<std::string> headings;
        for (const std::string& line : Lines) {
            if (line.rfind("File content of directory: ", 0) == 0) {
                headings.push_back(line);
            }
        }
        return headings;
    }

    TProgramContext Context;
    test::TScriptedInteraction Port;
    std::unique_ptr<test::TFaultyDevice> Device;
    TFATdrive Drive;
};

TEST_F(FileListReportTest, WithoutRecursionOnlyTheFoldersOwnItemsUnderOneHeading) {
    const std::vector<std::string> lines = Report(*Drive.RootDir, false, false);
    ASSERT_GE(lines.size(), 12U);
    EXPECT_EQ(lines[0], "File List Report of drive: \"FIXTURE\"");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], Format("( Drive partition offset: 0, Partition sectors: %d, File system: FAT16, "
                               "Device: fixture.img )",
                               {Device->TotalSec}));
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4], "");
    // Root holds the live folder and the two live files of the fixture ("Gammelt arkiv" was deleted).
    EXPECT_EQ(lines[5], "File content of directory: \"Root\" on 01.02.2026  10.20  ( 3 item(s) )");
    const std::string rule(140, '-');
    EXPECT_EQ(lines[6], rule);
    EXPECT_EQ(lines[7], ToUtf8(Drive.GetInfoHeader()));
    EXPECT_EQ(lines[8], rule);
    EXPECT_EQ(Headings(lines).size(), 1U);
    std::vector<std::string> items(lines.begin() + 9, lines.begin() + 12);
    std::sort(items.begin(), items.end());
    EXPECT_EQ(items[0].substr(0, 22), "Bilder                ");
    EXPECT_NE(items[0].find("File folder"), std::string::npos);
    // Names are cut at 20 characters, not bytes.
    EXPECT_EQ(items[1].substr(0, 25), "Blåbærsyltetøy oppsk  ");
    EXPECT_NE(items[1].find("         3 KB"), std::string::npos) << items[1];
    EXPECT_NE(items[2].find("        20 KB"), std::string::npos) << items[2];
    // The closing lines: an empty line, a rule, the product line, two empty lines.
    ASSERT_EQ(lines.size(), 17U);
    EXPECT_EQ(lines[12], "");
    EXPECT_EQ(lines[13], rule);
    EXPECT_FALSE(lines[14].empty());
    EXPECT_EQ(lines[15], "");
    EXPECT_EQ(lines[16], "");
}

TEST_F(FileListReportTest, RecursionGivesEachFolderItsHeadingAndTheDeletedViewItsDeletedFiles) {
    const std::vector<std::string> live = Report(*Drive.RootDir, false, true);
    const std::vector<std::string> headings = Headings(live);
    ASSERT_EQ(headings.size(), 2U);
    EXPECT_NE(headings[1].find("\"Root\\Bilder\""), std::string::npos) << headings[1];
    EXPECT_NE(headings[1].find("( 2 item(s) )"), std::string::npos) << "the live folder's two files";
    const auto holds = [](const std::vector<std::string>& Lines, const std::string& Name) {
        return std::any_of(Lines.begin(), Lines.end(),
                           [&](const std::string& L) { return L.rfind(Name, 0) == 0; });
    };
    EXPECT_TRUE(holds(live, "tom fil.txt"));
    EXPECT_FALSE(holds(live, "gåte ved fjorden.png")) << "deleted files are not in the live tree";
    const std::vector<std::string> deleted = Report(*Drive.DeletedDir, true, true);
    EXPECT_TRUE(holds(deleted, "gåte ved fjorden.png"));
    const auto line = std::find_if(deleted.begin(), deleted.end(), [](const std::string& L) {
        return L.rfind("gåte ved fjorden.png", 0) == 0;
    });
    ASSERT_NE(line, deleted.end());
    EXPECT_NE(line->find("good"), std::string::npos) << "a deleted file names its condition: " << *line;
    EXPECT_FALSE(Context.Walk.Recursive) << "the walk switches are given back";
}

TEST_F(FileListReportTest, ACancelEndsTheReportWithoutItsClosingLines) {
    TProgressModel progress(Context.Clock);
    progress.Cancel();
    bool done = true;
    const std::vector<std::string> lines = Report(*Drive.RootDir, false, true, &progress, &done);
    EXPECT_FALSE(done);
    ASSERT_EQ(lines.size(), 10U) << "the headings and the first item only";
    EXPECT_NE(lines.back(), std::string(140, '-'));
}

} // namespace
} // namespace recovery
