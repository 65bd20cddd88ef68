// The wipe on a FAT volume made by mtools whose files were copied into a temporary folder standing for
// its mount point: a 5 MiB file goes in pieces of 2, 2 and 1 MiB of 0xAA and is removed (a hard link
// then reads all 0xAA), a read-only file is wiped, a file open elsewhere, a size mismatch, a link and a
// failing write are reported and left, a cancel stops at the third of five files, and names that are
// not single components are refused.
#include "core/model/WipeRun.h"

#include "core/fat/FATdrive.h"
#include "core/model/SaveDriver.h"
#include "core/ntfs/NTFSFile.h"
#include "core/ntfs/NTFSdrive.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"
#include "core/startup/ProgressModel.h"
#include "tests/support/FatFixtures.h"
#include "tests/support/FaultyDevice.h"
#include "tests/support/ImageBuilder.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScriptedInteraction.h"
#include "tests/support/TempDir.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace recovery::test {
namespace {

constexpr std::int64_t MiB = 1024 * 1024;

std::filesystem::path WipeImage() {
    if (!HaveTool("mkfs.fat") || !HaveTool("mcopy") || !HaveTool("mattrib")) {
        return {};
    }
    return ToolImage(
        "fixture-wipe-fat16.img",
        "export LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1; d=\"$1.d\"; rm -rf \"$d\"; mkdir -p \"$d\"; "
        "mkfs.fat -C -F 16 -n WIPE -i 1234ABCD --invariant \"$1\" 40960 >/dev/null; "
        "head -c 5242880 /dev/urandom > \"$d/stor.bin\"; mcopy -i \"$1\" \"$d/stor.bin\" ::/STOR.BIN; "
        "printf 'read only' > \"$d/ro\"; mcopy -i \"$1\" \"$d/ro\" ::/LESE.TXT; "
        "mattrib -i \"$1\" +r ::/LESE.TXT; mmd -i \"$1\" ::/MAPPE ::/FEM; "
        "printf 'aaaa' > \"$d/a\"; mcopy -i \"$1\" \"$d/a\" ::/MAPPE/A.TXT; "
        "printf 'bbbbbb' > \"$d/b\"; mcopy -i \"$1\" \"$d/b\" ::/MAPPE/B.TXT; "
        "head -c 3145728 /dev/urandom > \"$d/f\"; "
        "for i in 1 2 3 4 5; do mcopy -i \"$1\" \"$d/f\" ::/FEM/F$i.BIN; done; rm -rf \"$d\"");
}

// A progress port that cancels once Limit bytes were written.
class TCancelAt : public TProgressModel {
public:
    TCancelAt(IClock& Clock, std::int64_t Limit) : TProgressModel(Clock), Limit(Limit) {}
    void Advance(std::int64_t N) override {
        TProgressModel::Advance(N);
        Written += N;
        if (Written >= Limit) {
            Cancel();
        }
    }
    std::int64_t Limit;
    std::int64_t Written = 0;
};

// Records the pieces and fails the one numbered FailAt (1-based; 0 never).
class TRecordingRun : public TWipeRun {
public:
    using TWipeRun::TWipeRun;
    Result<void> WritePiece(TWipeFile& File, std::int64_t Offset, std::span<const std::uint8_t> Bytes,
                            TWipeError& Error) override {
        Pieces.push_back(static_cast<std::int64_t>(Bytes.size()));
        if (static_cast<int>(Pieces.size()) == FailAt) {
            Error = {5, "Input/output error"};
            return MakeError(TErrorCode::IoError, "write");
        }
        return TWipeRun::WritePiece(File, Offset, Bytes, Error);
    }
    std::vector<std::int64_t> Pieces;
    int FailAt = 0;
};

class WipeRunTest : public ::testing::Test {
protected:
    WipeRunTest() { Context.Interaction = &Port; }

    bool Prepare() {
        const std::filesystem::path image = WipeImage();
        if (image.empty()) {
            return false;
        }
        Device = std::make_unique<TFaultyDevice>(LoadImage(image), 512);
        Drive = std::make_unique<TFATdrive>();
        Drive->Device = Device.get();
        Drive->PartSectors = Device->TotalSec;
        EXPECT_TRUE(Drive->MountDrive(true));
        // The folder standing for the mount: the volume's files as mtools copies them out.
        const TProgramRun copy =
            RunProgram("/bin/sh", {"-c", "MTOOLS_SKIP_CHECK=1 mcopy -s -p -i '" + image.string() +
                                             "' ::/* '" + Mount.string() + "/'"});
        EXPECT_EQ(copy.ExitCode, 0) << copy.Err;
        Context.Walk = {};
        Drive->RootDir->ReadDirectory();
        return true;
    }

    TCustomItem* Item(const std::string& Path) {
        TCustomDirectory* folder = Drive->RootDir.get();
        TCustomItem* found = nullptr;
        std::size_t start = 0;
        while (folder != nullptr) {
            const std::size_t slash = Path.find('/', start);
            const std::u16string name =
                ToUtf16(Path.substr(start, slash == std::string::npos ? slash : slash - start));
            if (!folder->Children) {
                folder->ReadDirectory();
            }
            found = folder->FindChildByName(name, slash != std::string::npos, 0);
            if (found == nullptr) {
                for (const auto& child : *folder->Children) {
                    found = child != nullptr && child->Name == name ? child.get() : found;
                }
            }
            if (slash == std::string::npos || found == nullptr) {
                return found;
            }
            folder = dynamic_cast<TCustomDirectory*>(found);
            start = slash + 1;
        }
        return nullptr;
    }

    std::string ReportText() const {
        std::string text;
        for (const std::u16string& line : Lines) {
            text += ToUtf8(line) + "\n";
        }
        return text;
    }

    TProgramContext Context;
    TScriptedInteraction Port;
    std::unique_ptr<TFaultyDevice> Device;
    std::unique_ptr<TFATdrive> Drive;
    std::filesystem::path Mount = MakeTempDir("mount");
    std::vector<std::u16string> Lines;
    std::function<void(const std::u16string&)> Collect = [this](const std::u16string& L) {
        Lines.push_back(L);
    };
};

TEST_F(WipeRunTest, AFiveMegabyteFileGoesInThreePiecesOf0xAAAndIsRemoved) {
    if (!Prepare()) {
        GTEST_SKIP() << "mkfs.fat or mtools missing";
    }
    const std::filesystem::path file = Mount / "STOR.BIN";
    const std::filesystem::path link = Mount / "link-to-stor";
    std::filesystem::create_hard_link(file, link);
    TRecordingRun run(*Drive, Mount, Collect);
    EXPECT_EQ(run.WipeTreeItems({Item("STOR.BIN")}), TWipeOutcome::Success);
    EXPECT_EQ(run.Pieces, (std::vector<std::int64_t>{2 * MiB, 2 * MiB, MiB}));
    EXPECT_FALSE(std::filesystem::exists(file));
    const std::string left = ReadFile(link);
    ASSERT_EQ(left.size(), static_cast<std::size_t>(5 * MiB));
    EXPECT_EQ(left.find_first_not_of('\xAA'), std::string::npos) << "every byte overwritten";
    EXPECT_EQ(Item("STOR.BIN"), nullptr) << "the item is gone";
    std::string missing;
    EXPECT_TRUE(ContainsInOrder(ReportText(),
                                {"Total data size: 5242880 bytes",
                                 "File wiped: " + Mount.string() + "/STOR.BIN, 5242880 bytes",
                                 "1 file(s) in 1 folder(s) wiped", "Wipe successfully finished"},
                                &missing))
        << missing << ReportText();
}

TEST_F(WipeRunTest, AReadOnlyFileAndAFolderAreWiped) {
    if (!Prepare()) {
        GTEST_SKIP() << "mkfs.fat or mtools missing";
    }
    ::chmod((Mount / "LESE.TXT").c_str(), 0444);
    TWipeRun run(*Drive, Mount, Collect);
    EXPECT_EQ(run.WipeTreeItems({Item("LESE.TXT"), Item("MAPPE")}), TWipeOutcome::Success) << ReportText();
    EXPECT_FALSE(std::filesystem::exists(Mount / "LESE.TXT"));
    EXPECT_FALSE(std::filesystem::exists(Mount / "MAPPE"));
    EXPECT_NE(ReportText().find("Folder " + Mount.string() + "/MAPPE has been wiped"), std::string::npos);
    EXPECT_NE(ReportText().find("3 file(s) in 1 folder(s) wiped"), std::string::npos) << ReportText();
}

TEST_F(WipeRunTest, WhatCannotBeWipedSafelyIsReportedAndLeft) {
    if (!Prepare()) {
        GTEST_SKIP() << "mkfs.fat or mtools missing";
    }
    // A.TXT becomes a link to a file outside; B.TXT grows a byte; F1.BIN is held open elsewhere.
    const std::filesystem::path outside = MakeTempDir("outside") / "target.txt";
    { std::ofstream(outside) << "aaaa"; }
    std::filesystem::remove(Mount / "MAPPE" / "A.TXT");
    std::filesystem::create_symlink(outside, Mount / "MAPPE" / "A.TXT");
    { std::ofstream(Mount / "MAPPE" / "B.TXT", std::ios::app) << "x"; }
    const int holder = ::open((Mount / "FEM" / "F1.BIN").c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    const std::string f1 = ReadFile(Mount / "FEM" / "F1.BIN");
    TWipeRun run(*Drive, Mount, Collect);
    EXPECT_EQ(run.WipeTreeItems({Item("MAPPE/A.TXT"), Item("MAPPE/B.TXT"), Item("FEM/F1.BIN")}),
              TWipeOutcome::WriteErrors);
    ::close(holder);
    EXPECT_EQ(ReadFile(outside), "aaaa") << "the link's target is untouched";
    EXPECT_TRUE(std::filesystem::is_symlink(Mount / "MAPPE" / "A.TXT"));
    EXPECT_EQ(ReadFile(Mount / "MAPPE" / "B.TXT"), "bbbbbbx");
    EXPECT_EQ(ReadFile(Mount / "FEM" / "F1.BIN"), f1);
    EXPECT_NE(Item("MAPPE/A.TXT"), nullptr) << "items that were not wiped stay";
    const std::string report = ReportText();
    EXPECT_NE(report.find("A.TXT is a link"), std::string::npos) << report;
    EXPECT_NE(report.find("Not wiped: " + Mount.string() +
                          "/MAPPE/B.TXT is not the file that was read (size 7, expected 6)"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("F1.BIN is open in another program"), std::string::npos) << report;
    EXPECT_NE(report.find("Wipe finished with write errors"), std::string::npos);
}

TEST_F(WipeRunTest, AWriteFailingAtTheSecondPieceIsAnError) {
    if (!Prepare()) {
        GTEST_SKIP() << "mkfs.fat or mtools missing";
    }
    TRecordingRun run(*Drive, Mount, Collect);
    run.FailAt = 2;
    auto* file = dynamic_cast<TCustomFile*>(Item("STOR.BIN"));
    ASSERT_NE(file, nullptr);
    Lines.clear();
    EXPECT_EQ(run.WipeTreeItems({file}), TWipeOutcome::WriteErrors);
    EXPECT_EQ(run.Pieces.size(), 2u);
    const std::string report = ReportText();
    EXPECT_NE(report.find("Error: cannot wipe file " + Mount.string() +
                          "/STOR.BIN at position 2097152/5242880 bytes. Code: 5, Msg: Input/output error"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("File wiped"), std::string::npos);
    EXPECT_NE(report.find("0 file(s) in 1 folder(s) wiped"), std::string::npos) << report;
}

TEST_F(WipeRunTest, ACancelDuringTheThirdOfFiveFilesStopsThere) {
    if (!Prepare()) {
        GTEST_SKIP() << "mkfs.fat or mtools missing";
    }
    TCancelAt progress(Context.Clock, 2 * 3 * MiB + 2 * MiB);
    Context.Progress = &progress;
    TWipeRun run(*Drive, Mount, Collect);
    EXPECT_EQ(run.WipeTreeItems({Item("FEM")}), TWipeOutcome::Aborted);
    Context.Progress = nullptr;
    for (const char* name : {"F1.BIN", "F2.BIN", "F3.BIN"}) {
        EXPECT_FALSE(std::filesystem::exists(Mount / "FEM" / name)) << name;
    }
    for (const char* name : {"F4.BIN", "F5.BIN"}) {
        EXPECT_TRUE(std::filesystem::exists(Mount / "FEM" / name)) << name;
    }
    EXPECT_TRUE(std::filesystem::exists(Mount / "FEM"));
    const std::string report = ReportText();
    EXPECT_NE(report.find("User canceled at file: " + Mount.string() + "/FEM/F3.BIN, position 2097152"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("Wipe has been aborted by user"), std::string::npos);
}

TEST_F(WipeRunTest, DeletedItemsAndNamesThatAreNotOneComponentAreRefused) {
    for (const std::u16string& name : {std::u16string(), std::u16string(u"."), std::u16string(u".."),
                                       std::u16string(u"a/b"), std::u16string(u"a\0b", 3)}) {
        EXPECT_FALSE(IsWipeableName(name)) << ToUtf8(name);
    }
    EXPECT_TRUE(IsWipeableName(u"Blåbær.txt"));
    if (!Prepare()) {
        GTEST_SKIP() << "mkfs.fat or mtools missing";
    }
    TCustomItem* file = Item("LESE.TXT");
    file->ItemFlags = ItemDeleted;
    TWipeRun run(*Drive, Mount, Collect);
    EXPECT_EQ(run.WipeTreeItems({file}), TWipeOutcome::WriteErrors);
    EXPECT_TRUE(std::filesystem::exists(Mount / "LESE.TXT"));
    EXPECT_NE(ReportText().find("Cannot wipe deleted or lost file: LESE.TXT"), std::string::npos);
    // A name with a separator, as a damaged record might give, opens nothing.
    file->ItemFlags = 0;
    file->Name = u"../LESE.TXT";
    Lines.clear();
    EXPECT_EQ(run.WipeTreeItems({file}), TWipeOutcome::WriteErrors);
    EXPECT_TRUE(std::filesystem::exists(Mount / "LESE.TXT"));
}

TEST_F(WipeRunTest, OnlyAMountedPartitionHasAMountPoint) {
    const std::filesystem::path plain = MakeTempDir("plain") / "image.img";
    { std::ofstream(plain) << "x"; }
    const Result<std::filesystem::path> image = MountPointOfPartition(plain.string(), "/proc/self/mountinfo");
    ASSERT_FALSE(image.Ok());
    EXPECT_NE(image.Error().Message.find("not a partition"), std::string::npos);
    EXPECT_FALSE(MountPointOfPartition((plain.parent_path() / "none").string(), "/proc/self/mountinfo").Ok());
}

// An 24 MiB NTFS volume holding stor.bin (5 MiB) and small.txt, written through ntfs-3g.
std::filesystem::path WipeNtfsImage() {
    if (!HaveTool("mkntfs") || !HaveTool("ntfs-3g") || !HaveTool("mountpoint") || !FuseMountsWork()) {
        return {};
    }
    return ToolImage(
        "fixture-wipe-ntfs.img",
        "truncate -s 24M \"$1\"; mkntfs -F -Q -q -c 4096 \"$1\" >/dev/null 2>&1; mnt=$(mktemp -d); "
        "ntfs-3g -o no_detach \"$1\" \"$mnt\" & pid=$!; "
        "n=0; until mountpoint -q \"$mnt\"; do n=$((n+1)); [ $n -lt 100 ] || exit 1; sleep 0.1; done; "
        "head -c 5242880 /dev/urandom > \"$mnt/stor.bin\"; printf 'small' > \"$mnt/small.txt\"; "
        "fusermount -u \"$mnt\"; wait $pid; rmdir \"$mnt\"");
}

TEST_F(WipeRunTest, OnAnNtfsVolumeMountedThroughNtfs3gTheRecordIsCheckedAndTheDataGoes) {
    const std::filesystem::path fixture = WipeNtfsImage();
    if (fixture.empty()) {
        GTEST_SKIP() << "mkntfs, ntfs-3g or /dev/fuse missing";
    }
    const std::filesystem::path image = MakeTempDir("ntfs-wipe") / "volume.img";
    std::filesystem::copy_file(fixture, image);
    TFaultyDevice before(LoadImage(image), 512);
    TNTFSdrive drive;
    drive.Device = &before;
    drive.PartSectors = before.TotalSec;
    ASSERT_TRUE(drive.MountDrive(true));
    Context.Walk = {};
    drive.RootDir->ReadDirectory();
    TCustomFile* stor = nullptr;
    TCustomFile* small = nullptr;
    for (const auto& child : *drive.RootDir->Children) {
        stor = child->Name == u"stor.bin" ? static_cast<TCustomFile*>(child.get()) : stor;
        small = child->Name == u"small.txt" ? static_cast<TCustomFile*>(child.get()) : small;
    }
    ASSERT_NE(stor, nullptr);
    ASSERT_NE(small, nullptr);
    const TProgramRun mounted =
        RunProgram("/bin/sh", {"-c", "ntfs-3g '" + image.string() + "' '" + Mount.string() + "'"});
    ASSERT_EQ(mounted.ExitCode, 0) << mounted.Err;
    TWipeRun run(drive, Mount, Collect);
    // ntfs-3g numbers files by their MFT record: a record number that does not match leaves the file.
    run.ExpectedInode = [&](const TCustomFile& File) -> std::optional<std::uint64_t> {
        const auto& ntfs = static_cast<const TNTFSFile&>(File);
        return &File == small ? ntfs.MFTfileRef + 1 : ntfs.MFTfileRef;
    };
    const TWipeOutcome outcome = run.WipeTreeItems({stor, small});
    RunProgram("/bin/sh", {"-c", "fusermount -u '" + Mount.string() + "'"});
    EXPECT_EQ(outcome, TWipeOutcome::WriteErrors) << ReportText();
    EXPECT_NE(ReportText().find("stor.bin, 5242880 bytes"), std::string::npos) << ReportText();
    EXPECT_NE(ReportText().find("small.txt is not the file that was read"), std::string::npos)
        << ReportText();

    // Our Deleted tree finds the wiped file again, and what its clusters hold is 0xAA only.
    TFaultyDevice after(LoadImage(image), 512);
    TNTFSdrive later;
    later.Device = &after;
    later.PartSectors = after.TotalSec;
    ASSERT_TRUE(later.MountDrive(true));
    Context.Walk = {true, true, false};
    later.DeletedDir->ReadDirectory();
    TCustomFile* wiped = nullptr;
    for (const auto& child : *later.DeletedDir->Children) {
        wiped = child->Name == u"stor.bin" ? dynamic_cast<TCustomFile*>(child.get()) : wiped;
    }
    ASSERT_NE(wiped, nullptr);
    const std::filesystem::path target = MakeTempDir("ntfs-wiped");
    TSaveDriver saver(later, target);
    saver.Start(0);
    ASSERT_NE(saver.SaveFile(*wiped, target), 0);
    saver.Finish();
    const std::string bytes = ReadFile(target / "stor.bin");
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(5 * MiB));
    EXPECT_EQ(bytes.find_first_not_of('\xAA'), std::string::npos);
}

} // namespace
} // namespace recovery::test
