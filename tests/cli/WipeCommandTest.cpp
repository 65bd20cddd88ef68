// recovery-cli wipe on an NTFS partition of a disk image attached to a loop device and mounted through
// ntfs-3g (skipped without root, loop devices or /dev/fuse): a 5 MiB file is overwritten and removed, the
// report is on stdout and in its file, and afterwards our Deleted tree finds the file holding only 0xAA.
// Without
// --confirm-wipe, or on an image file, nothing is written.
#include "tests/support/ImageBuilder.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace recovery::test {
namespace {

// A 32 MiB disk image with one partition from 1 MiB on (no file system yet).
std::filesystem::path DiskImage(const std::filesystem::path& Folder) {
    const std::filesystem::path image = Folder / "wipe-disk.img";
    const TProgramRun made =
        RunProgram("/bin/sh", {"-c",
                               "PATH=/usr/sbin:/sbin:/usr/bin:/bin; truncate -s 32M \"$1\" && "
                               "printf 'label: dos\\nstart=2048, type=7\\n' | sfdisk -q \"$1\" >/dev/null",
                               "sh", image.string()});
    return made.ExitCode == 0 ? image : std::filesystem::path();
}

class WipeCommandTest : public ::testing::Test {
protected:
    ~WipeCommandTest() override {
        if (!MountDir.empty()) {
            RunProgram("/bin/sh", {"-c", "fusermount -u '" + MountDir.string() + "' 2>/dev/null; true"});
        }
        if (!Disk.empty()) {
            RunProgram("/bin/sh", {"-c", "PATH=/usr/sbin:/sbin:/usr/bin:/bin losetup -d '" + Disk + "'"});
        }
    }

    static bool CanMount() {
        return ::geteuid() == 0 && HaveTool("losetup") && HaveTool("sfdisk") && HaveTool("mkntfs") &&
               HaveTool("ntfs-3g") && FuseMountsWork() && std::filesystem::exists("/dev/loop-control");
    }

    // Attaches Image to a loop device with its partition; false when the system makes no partition
    // nodes for loop devices (containers without partition scanning).
    bool Attach(const std::filesystem::path& Image) {
        const TProgramRun loop =
            RunProgram("/bin/sh", {"-c", "PATH=/usr/sbin:/sbin:/usr/bin:/bin losetup -P -f --show '" +
                                             Image.string() + "'"});
        if (loop.ExitCode != 0) {
            return false;
        }
        Disk = loop.Out.substr(0, loop.Out.find('\n'));
        Loop = Disk + "p1";
        return RunProgram("/bin/sh", {"-c",
                                      "n=0; until [ -b \"$1\" ]; do n=$((n+1)); [ $n -lt 30 ] || exit 1; "
                                      "sleep 0.1; done",
                                      "sh", Loop})
                   .ExitCode == 0;
    }

    // Makes an NTFS volume on the partition, mounts it through ntfs-3g and writes stor.bin (5 MiB of
    // random bytes) and Mappe/a.txt through it.
    bool Fill() {
        MountDir = MakeTempDir("ntfs-mount");
        return RunProgram("/bin/sh",
                          {"-c",
                           "set -e; PATH=/usr/sbin:/sbin:/usr/bin:/bin; mkntfs -F -Q -q -c 4096 \"$1\" "
                           ">/dev/null 2>&1; "
                           "ntfs-3g \"$1\" \"$2\"; head -c 5242880 /dev/urandom > \"$2/stor.bin\"; "
                           "mkdir \"$2/Mappe\"; printf aaaa > \"$2/Mappe/a.txt\"; sync",
                           "sh", Loop, MountDir.string()})
                   .ExitCode == 0;
    }

    void Detach() {
        RunProgram("/bin/sh", {"-c", "fusermount -u '" + MountDir.string() + "'"});
        MountDir.clear();
        RunProgram("/bin/sh", {"-c", "PATH=/usr/sbin:/sbin:/usr/bin:/bin losetup -d '" + Disk + "'"});
        Disk.clear();
    }

    std::filesystem::path Dir = MakeTempDir("cli-wipe");
    std::string Disk; // the loop device of the whole image
    std::string Loop; // its partition: the SOURCE of the wipe
    std::filesystem::path MountDir;
};

TEST_F(WipeCommandTest, WithoutConfirmationOrOnAnImageNothingIsWritten) {
    if (!HaveTool("mkntfs")) {
        GTEST_SKIP() << "mkntfs missing";
    }
    const std::filesystem::path image = Dir / "plain-ntfs.img";
    ASSERT_EQ(
        RunProgram("/bin/sh", {"-c", "PATH=/usr/sbin:/sbin:/usr/bin:/bin; truncate -s 8M '" + image.string() +
                                         "' && mkntfs -F -Q -q '" + image.string() + "' >/dev/null 2>&1"})
            .ExitCode,
        0);
    const std::string before = Sha256Of(image);
    const TProgramRun unconfirmed = RunCli({"--yes", "wipe", image.string(), "Root/x"}, Dir);
    EXPECT_EQ(unconfirmed.ExitCode, 1);
    EXPECT_NE(unconfirmed.Err.find("--confirm-wipe"), std::string::npos) << unconfirmed.Err;
    const TProgramRun onImage = RunCli({"wipe", image.string(), "Root/x", "--confirm-wipe"}, Dir);
    EXPECT_EQ(onImage.ExitCode, 1);
    EXPECT_NE(onImage.Err.find("only a mounted partition"), std::string::npos) << onImage.Err;
    EXPECT_EQ(Sha256Of(image), before);
}

TEST_F(WipeCommandTest, AFileOnAMountedNtfsVolumeIsOverwrittenAndItsRecordHoldsOnly0xAA) {
    if (!CanMount()) {
        GTEST_SKIP() << "needs root, loop devices, mkntfs, ntfs-3g and /dev/fuse";
    }
    const std::filesystem::path image = DiskImage(Dir);
    ASSERT_FALSE(image.empty());
    if (!Attach(image)) {
        GTEST_SKIP() << "no partition nodes for loop devices here";
    }
    ASSERT_TRUE(Fill());
    ASSERT_TRUE(std::filesystem::exists(MountDir / "stor.bin"));
    // A report may not go onto the volume that is wiped; elsewhere it is saved.
    const TProgramRun refused = RunCli(
        {"wipe", Loop, "Root/Mappe", "--confirm-wipe", "--report", (MountDir / "report.txt").string()}, Dir);
    EXPECT_NE(refused.ExitCode, 0);
    const std::filesystem::path report = Dir / "report.txt";
    const TProgramRun run =
        RunCli({"wipe", Loop, "Root/stor.bin", "--confirm-wipe", "--report", report.string()}, Dir);
    ASSERT_EQ(run.ExitCode, 0) << run.Out << run.Err;
    EXPECT_FALSE(std::filesystem::exists(MountDir / "stor.bin"));
    EXPECT_NE(run.Out.find("stor.bin, 5242880 bytes"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("Wipe successfully finished"), std::string::npos);
    EXPECT_EQ(ReadFile(report), run.Out);
    Detach();

    // The file's record is free now: our Deleted tree finds it, and its clusters hold only 0xAA.
    const TProgramRun saved =
        RunCli({"recover", image.string(), "Deleted", "--to", (Dir / "out").string()}, Dir);
    ASSERT_EQ(saved.ExitCode, 0) << saved.Err;
    const std::string bytes = ReadFile(Dir / "out" / "0" / "Deleted" / "stor.bin");
    ASSERT_EQ(bytes.size(), 5242880u);
    EXPECT_EQ(bytes.find_first_not_of('\xAA'), std::string::npos);
}

} // namespace
} // namespace recovery::test
