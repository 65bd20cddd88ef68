// recovery-cli on CD drives and CD images: drives with the file-system name, ls and recover along
// DIR/<drive>/Root/Session 1/Track 1 (Data)/ISO9660-Supplementary/..., audio tracks saved as
// "Audio track N.wav" (a damaged one reported failed), the same tree back from --save-session and
// --session, and lost-data over a sector range of the disc (stopped where a block cannot be read).
#include "tests/support/CarveFixture.h"
#include "tests/support/CdFixtures.h"
#include "tests/support/FakeSysfs.h"
#include "tests/support/ImageBuilder.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace recovery::test {
namespace {

namespace fs = std::filesystem;

const std::string Joliet = "Root/Session 1/Track 1 (Data)/ISO9660-Supplementary/";

std::map<std::string, std::string> LayoutEnv(const TFakeSysfs& Sys, const fs::path& Layout) {
    const TDiskIOConfig config = Sys.Config();
    return {{"RECOVERY_SYSFS_ROOT", config.SysRoot},
            {"RECOVERY_DEV_ROOT", config.DevRoot},
            {"RECOVERY_MOUNTINFO", config.MountInfo},
            {"RECOVERY_TEST_CD_LAYOUT", Layout.string()}};
}

TEST(CdCommandTest, AnIsoImageListsAndRecoversItsSessionTree) {
    const fs::path iso = CdIsoOneSession();
    if (iso.empty()) {
        GTEST_SKIP() << "genisoimage missing";
    }
    const fs::path dir = MakeTempDir("cli-cd");
    const TProgramRun drives = RunCli({"drives", iso.string(), "--json"}, dir);
    ASSERT_EQ(drives.ExitCode, 0) << drives.Err;
    EXPECT_NE(drives.Out.find(R"x("fs":"CD\r1 session(s)\r1 data track(s)")x"), std::string::npos)
        << drives.Out;
    // The table keeps the name's lines on one line: a carriage return would overwrite the row.
    const TProgramRun table = RunCli({"drives", iso.string()}, dir);
    EXPECT_NE(table.Out.find("CD, 1 session(s), 1 data track(s)"), std::string::npos) << table.Out;
    EXPECT_EQ(table.Out.find('\r'), std::string::npos);

    const TProgramRun ls = RunCli({"ls", iso.string(), "-r"}, dir);
    ASSERT_EQ(ls.ExitCode, 0) << ls.Err;
    std::string missing;
    EXPECT_TRUE(ContainsInOrder(ls.Out,
                                {"Root/Session 1/Track 1 (Data)/ISO9660-Primary",
                                 Joliet + "A long Joliet name with spaces.txt", Joliet + "DIR/NESTED.BIN",
                                 Joliet + "hello.txt"},
                                &missing))
        << missing << " in " << ls.Out;

    const TProgramRun recover = RunCli({"recover", iso.string(), "--to", "out"}, dir);
    ASSERT_EQ(recover.ExitCode, 0) << recover.Err;
    EXPECT_EQ(ReadFile(dir / "out/0" / Joliet / "hello.txt"), "Hello, CD!\n");
    EXPECT_EQ(ReadFile(dir / "out/0" / Joliet / "A long Joliet name with spaces.txt"), "joliet\n");
    const std::vector<std::uint8_t> nested = ReadBytes(dir / "out/0" / Joliet / "DIR/NESTED.BIN");
    ASSERT_EQ(nested.size(), 5000u);
    for (std::size_t i = 0; i < nested.size(); ++i) {
        ASSERT_EQ(nested[i], i % 251) << i;
    }

    // The session file gives the same tree without reading the disc's folders again.
    const TProgramRun saved = RunCli({"--save-session", "cd.ses", "ls", iso.string(), "-r"}, dir);
    ASSERT_EQ(saved.ExitCode, 0) << saved.Err;
    const TProgramRun loaded = RunCli({"--session", "cd.ses", "ls", "-r"}, dir);
    ASSERT_EQ(loaded.ExitCode, 0) << loaded.Err;
    EXPECT_EQ(loaded.Out, ls.Out);
    const TProgramRun again = RunCli({"--session", "cd.ses", "recover", "--to", "again"}, dir);
    ASSERT_EQ(again.ExitCode, 0) << again.Err;
    EXPECT_EQ(ReadFile(dir / "again/0" / Joliet / "hello.txt"), "Hello, CD!\n");
}

TEST(CdCommandTest, AudioTracksBecomeWavFilesAndADamagedOneFails) {
    const fs::path iso = CdIsoOneSession();
    if (iso.empty()) {
        GTEST_SKIP() << "genisoimage missing";
    }
    struct TCase {
        const char* Name;
        std::string Extra;
        int Exit;
    };
    const std::vector<TCase> cases = {{"intact", "", 0},
                                      {"sectors 11605-11606 unreadable", "unreadable 11605 11606\n", 2}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakeSysfs sys;
        sys.AddCdDrive("sr0");
        const fs::path dir = MakeTempDir("cli-cd-audio");
        WriteFile(dir / "disc.layout",
                  "session\ndata " + iso.string() + " at 0\nsession\naudio 10 at 11600\n" + c.Extra);
        const std::map<std::string, std::string> env = LayoutEnv(sys, dir / "disc.layout");
        const std::string node = (fs::path(sys.Config().DevRoot) / "sr0").string();
        const TProgramRun run = RunCli({"recover", node, "--to", "out"}, dir, env);
        EXPECT_EQ(run.ExitCode, c.Exit) << run.Err;
        const fs::path wav = dir / "out/0/Root/Session 2/Audio track 2.wav";
        ASSERT_TRUE(fs::exists(wav)) << run.Err;
        EXPECT_EQ(fs::file_size(wav), 46u + 10 * 2352);
        EXPECT_TRUE(fs::exists(dir / "out/0/Root/Session 1/Track 1 (Data)/ISO9660-Supplementary/hello.txt"));
        if (c.Exit != 0) {
            EXPECT_NE(run.Err.find("failed: "), std::string::npos) << run.Err;
            EXPECT_NE(run.Err.find("Audio track 2.wav"), std::string::npos) << run.Err;
        }
    }
}

TEST(CdCommandTest, LostDataScansASectorRangeOfTheDisc) {
    const fs::path fixture = CarveFixture();
    if (fixture.empty() || !HaveTool("genisoimage")) {
        GTEST_SKIP() << "no carve fixture or genisoimage";
    }
    const fs::path dir = MakeTempDir("cli-cd-lost");
    const fs::path iso = dir / "files.iso";
    ASSERT_EQ(
        RunProgram("/usr/bin/genisoimage", {"-quiet", "-J", "-o", iso.string(), (fixture / "files").string()})
            .ExitCode,
        0);
    const TProgramRun all = RunCli({"lost-data", iso.string(), "--json"}, dir);
    ASSERT_EQ(all.ExitCode, 0) << all.Err;
    EXPECT_NE(all.Out.find("\"path\":\"Other Lost/"), std::string::npos) << all.Out;
    EXPECT_NE(all.Err.find("files found by their signatures"), std::string::npos) << all.Err;
    // The descriptors and folders hold no file of a known type.
    const TProgramRun head =
        RunCli({"lost-data", iso.string(), "--first", "0", "--last", "20", "--json"}, dir);
    ASSERT_EQ(head.ExitCode, 0) << head.Err;
    EXPECT_EQ(head.Out.find("\"path\":\"Other Lost/"), std::string::npos) << head.Out;
    EXPECT_EQ(RunCli({"lost-data", iso.string(), "--first", "x"}, dir).ExitCode, 1);

    // A sector that cannot be read (and is not passed over) stops the search, which says where.
    TFakeSysfs sys;
    sys.AddCdDrive("sr0");
    WriteFile(dir / "disc.layout", "session\ndata " + iso.string() + " at 0\nunreadable 30 31\n");
    const std::string node = (fs::path(sys.Config().DevRoot) / "sr0").string();
    const TProgramRun stopped =
        RunCli({"--on-read-error", "abort", "lost-data", node}, dir, LayoutEnv(sys, dir / "disc.layout"));
    EXPECT_EQ(stopped.ExitCode, 2) << stopped.Err;
    EXPECT_NE(stopped.Err.find("the search stopped at sector 30"), std::string::npos) << stopped.Err;
}

} // namespace
} // namespace recovery::test
