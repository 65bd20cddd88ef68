// recovery-cli's CD sources: a layout file behind the fake CD/DVD drive sr0 (test builds only), image
// files opened as CDs by their contents or by --image-kind, and the option's refusals.
#include "tests/support/CdFixtures.h"
#include "tests/support/FakeSysfs.h"
#include "tests/support/ImageBuilder.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace recovery::test {
namespace {

namespace fs = std::filesystem;

std::map<std::string, std::string> SysEnv(const TFakeSysfs& Sys) {
    const TDiskIOConfig config = Sys.Config();
    return {{"RECOVERY_SYSFS_ROOT", config.SysRoot},
            {"RECOVERY_DEV_ROOT", config.DevRoot},
            {"RECOVERY_MOUNTINFO", config.MountInfo}};
}

TEST(CdSourceTest, ALayoutFileAnswersForTheCdDrive) {
    const fs::path iso = CdIsoOneSession();
    ASSERT_FALSE(iso.empty());
    TFakeSysfs sys;
    sys.AddCdDrive("sr0");
    const fs::path dir = MakeTempDir("cli-cd-layout");
    const std::int64_t sectors = static_cast<std::int64_t>(fs::file_size(iso) / 2048);
    WriteFile(dir / "disc.layout",
              "# two sessions\nsession\naudio 300 at 0\nsession\ndata " + iso.string() + " at 12000\n");
    std::map<std::string, std::string> env = SysEnv(sys);
    env["RECOVERY_TEST_CD_LAYOUT"] = (dir / "disc.layout").string();
    const TProgramRun run = RunCli({"--log", "cli.log", "devices", "--json"}, dir, env);
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    std::string missing;
    EXPECT_TRUE(ContainsInOrder(run.Out,
                                {"\"driver\":\"logical\",\"number\":1", "\"type\":\"cd\"",
                                 "\"total_sectors\":" + std::to_string(12000 + sectors),
                                 "\"bytes_per_sector\":2048", "\"readable\":true"},
                                &missing))
        << missing << " in " << run.Out;
    EXPECT_NE(ReadFile(dir / "cli.log").find("emulated CD of the layout"), std::string::npos);

    // The drive as SOURCE: detected as a CD-ROM with both TOCs.
    const TProgramRun drives = RunCli(
        {"--log", "drives.log", "drives", (fs::path(sys.Config().DevRoot) / "sr0").string()}, dir, env);
    EXPECT_EQ(drives.ExitCode, 0) << drives.Err;
    const std::string log = ReadFile(dir / "drives.log");
    EXPECT_NE(log.find("TIoctlScsi.readTOC: result=1"), std::string::npos) << log;
    EXPECT_NE(log.find("TIoctlScsi.readTOCFull: result=1"), std::string::npos) << log;

    // A layout that cannot be read stops the program before anything is opened.
    WriteFile(dir / "bad.layout", "session\nfloppy 12\n");
    env["RECOVERY_TEST_CD_LAYOUT"] = (dir / "bad.layout").string();
    const TProgramRun bad = RunCli({"devices"}, dir, env);
    EXPECT_EQ(bad.ExitCode, 4);
    EXPECT_NE(bad.Err.find("layout line 2"), std::string::npos) << bad.Err;
}

TEST(CdSourceTest, ImagesOpenAsCdsByTheirContentsOrAsTold) {
    const fs::path iso = CdIsoOneSession();
    ASSERT_FALSE(iso.empty());
    const fs::path dir = MakeTempDir("cli-cd-kind");
    fs::copy_file(iso, dir / "disc.img");
    WriteFile(dir / "disc.cue", "FILE disc.img BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n");
    struct TRow {
        std::vector<std::string> Args;
        bool Cd;
    };
    const std::vector<TRow> rows = {
        {{"drives", "disc.img"}, true},
        {{"--image-kind", "auto", "drives", "disc.img"}, true},
        {{"--image-kind", "disk", "drives", "disc.img"}, false},
        {{"drives", "disc.cue"}, true},
        {{"--image-kind", "cd", "drives", "disc.cue"}, true},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Args[1]);
        std::vector<std::string> args = {"--log", "kind.log"};
        args.insert(args.end(), row.Args.begin(), row.Args.end());
        const TProgramRun run = RunCli(args, dir);
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        const std::string log = ReadFile(dir / "kind.log");
        EXPECT_EQ(log.find("opened as a CD") != std::string::npos, row.Cd) << log;
    }
    const TProgramRun refused = RunCli({"--image-kind", "floppy", "drives", "disc.img"}, dir);
    EXPECT_EQ(refused.ExitCode, 1);
    EXPECT_NE(refused.Err.find("--image-kind takes cd, disk or auto, not 'floppy'"), std::string::npos)
        << refused.Err;
    WriteFile(dir / "broken.cue", "FILE elsewhere.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    EXPECT_EQ(RunCli({"drives", "broken.cue"}, dir).ExitCode, 4);
}

} // namespace
} // namespace recovery::test
