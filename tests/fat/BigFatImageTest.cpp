// The memory benchmark's FAT32 builder (tools/big-fat-image.py) on a small instance: fsck.fat finds
// nothing to mend, Sleuth Kit lists every folder and file with the deleted tenth, and we mount it as
// FAT32 with the same live tree.
#include "core/fat/FATDirectory.h"
#include "core/fat/FATdrive.h"
#include "core/startup/ProgramContext.h"
#include "tests/support/FatFixtures.h"
#include "tests/support/FaultyDevice.h"
#include "tests/support/ImageBuilder.h"
#include "tests/support/RunProgram.h"

#include <gtest/gtest.h>
#include <sstream>

namespace recovery::test {
namespace {

TEST(BigFatImage, ASmallInstanceIsACleanVolumeAsTheToolsAndWeSeeIt) {
    if (!HaveTool("fsck.fat") || !HaveTool("fls") || !HaveTool("python3")) {
        GTEST_SKIP() << "fsck.fat (dosfstools), fls (sleuthkit) or python3 missing";
    }
    const std::string tool = std::string(RECOVERY_TEST_SOURCE_DIR) + "/tools/big-fat-image.py";
    const std::filesystem::path image =
        ToolImage("big-fat-30x40.img", "python3 '" + tool + "' \"$1\" --folders 30 --files 40 >/dev/null");
    ASSERT_FALSE(image.empty());
    const std::string path = "PATH=/usr/bin:/bin:/usr/sbin:/sbin ";
    const TProgramRun fsck = RunProgram("/bin/sh", {"-c", path + "fsck.fat -n '" + image.string() + "'"});
    EXPECT_EQ(fsck.ExitCode, 0) << fsck.Out << fsck.Err;
    const TProgramRun fls = RunProgram("/bin/sh", {"-c", path + "fls -r -p '" + image.string() + "'"});
    ASSERT_EQ(fls.ExitCode, 0) << fls.Err;
    int folders = 0, live = 0, deleted = 0;
    std::istringstream lines(fls.Out);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("D0") == std::string::npos) {
            continue; // the label and the virtual files
        }
        if (line.rfind("d/d", 0) == 0) {
            ++folders;
        } else if (line.find(" * ") != std::string::npos) {
            ++deleted;
        } else {
            ++live;
        }
    }
    EXPECT_EQ(folders, 30);
    EXPECT_EQ(live, 30 * 36);
    EXPECT_EQ(deleted, 30 * 4);

    TProgramContext context;
    TFaultyDevice device(LoadImage(image), 512);
    TFATdrive drive;
    drive.Device = &device;
    drive.PartSectors = device.TotalSec;
    ASSERT_TRUE(drive.MountDrive(true));
    EXPECT_EQ(drive.FATtype, FAT32);
    drive.RootDir->ReadDirectory();
    ASSERT_EQ(drive.RootDir->Children->size(), 30u);
    auto& first = static_cast<TCustomDirectory&>(*drive.RootDir->Children->front());
    first.ReadDirectory();
    // The live view: the deleted tenth is left out of it.
    EXPECT_EQ(first.Children->size(), 36u);
}

} // namespace
} // namespace recovery::test
