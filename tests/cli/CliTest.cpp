// recovery-cli as scripts use it: global options, usage errors, the session log.
#include "tests/support/FakeSysfs.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace recovery::test {
namespace {

TEST(CliTest, VersionAndHelpSucceedAndWriteTheSessionLogHere) {
    const auto dir = MakeTempDir("cli");
    const TProgramRun version = RunCli({"--version"}, dir);
    EXPECT_EQ(version.ExitCode, 0);
    EXPECT_EQ(version.Out.rfind("recovery-cli ", 0), 0u) << version.Out;
    const TProgramRun help = RunCli({"--help"}, dir);
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_NE(help.Out.find("devices [--json]"), std::string::npos);
    EXPECT_NE(ReadFile(dir / "dvn_session_log.txt").find("RecoveryCli: Debug file created"),
              std::string::npos);
}

TEST(CliTest, BadUsageIsOneLineOnStderrAndExitOne) {
    const auto dir = MakeTempDir("cli-usage");
    const std::vector<std::vector<std::string>> cases = {
        {"frobnicate"},       {"--no-such-option"}, {"--debug-level", "loud", "devices"}, {"--log"}, {},
        {"devices", "extra"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.empty() ? std::string("(no arguments)") : args.front());
        const TProgramRun run = RunCli(args, dir);
        EXPECT_EQ(run.ExitCode, 1);
        if (!args.empty()) {
            EXPECT_EQ(run.Err.find('\n'), run.Err.size() - 1) << run.Err;
            EXPECT_EQ(run.Err.rfind("recovery-cli: ", 0), 0u) << run.Err;
        }
    }
}

TEST(CliTest, LogOptionAndDebugLevelSteerTheLog) {
    const auto dir = MakeTempDir("cli-log");
    const auto log = dir / "custom.log";
    ASSERT_EQ(RunCli({"--log", log.string(), "--version"}, dir).ExitCode, 0);
    EXPECT_NE(ReadFile(log).find("RecoveryCli: Debug file created"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "dvn_session_log.txt"));

    // With "off" nothing after the switch is written; the header still is.
    ASSERT_EQ(RunCli({"--log=" + log.string(), "--debug-level", "off", "--help"}, dir).ExitCode, 0);
    const std::string text = ReadFile(log);
    EXPECT_NE(text.find(" NEW SESSION "), std::string::npos);
    EXPECT_EQ(text.find("RecoveryCli: free remaining instances"), std::string::npos) << text;
}

TEST(CliTest, DevicesListsTheDisksPartitionsAndDrivesOfTheSystemTree) {
    TFakeSysfs sys;
    sys.AddDisk("sda", TFakeDisk(8192));
    sys.AddPartition("sda", "sda1", 1, 2048, 4096);
    sys.AddDisk("sdb", TFakeDisk(4096).Removable().NoNode());
    sys.AddDisk("ram0", TFakeDisk(1024));
    sys.AddCdDrive("sr0");
    sys.AddMount("/dev/sda1", "/media/usb stick", "vfat");
    const TDiskIOConfig config = sys.Config();
    const auto dir = MakeTempDir("cli-devices");
    const std::map<std::string, std::string> env = {{"RECOVERY_SYSFS_ROOT", config.SysRoot},
                                                    {"RECOVERY_DEV_ROOT", config.DevRoot},
                                                    {"RECOVERY_MOUNTINFO", config.MountInfo}};

    const TProgramRun run = RunCli({"devices", "--json"}, dir, env);
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    const std::string& out = run.Out;
    std::string missing;
    EXPECT_TRUE(ContainsInOrder(
        out,
        {"\"driver\":\"physical\",\"number\":128,\"path\":\"" + config.DevRoot + "/sda\"",
         "\"total_sectors\":8192,\"bytes_per_sector\":512,\"size\":4194304",
         "\"readable\":true,\"error\":\"\"", "\"number\":129", "\"type\":\"removable\"", "\"readable\":false",
         "\"driver\":\"logical\",\"number\":1", "\"mount\":\"/media/usb stick\"", "\"total_sectors\":4096",
         "\"number\":2", "\"type\":\"cd\""},
        &missing))
        << "missing " << missing << " in\n"
        << out;
    EXPECT_EQ(out.find("ram0"), std::string::npos);

    // The table names the unreadable disk once, in one line on stderr.
    const TProgramRun table = RunCli({"devices"}, dir, env);
    ASSERT_EQ(table.ExitCode, 0);
    EXPECT_NE(table.Out.find("/media/usb stick"), std::string::npos);
    EXPECT_EQ(table.Err.find('\n'), table.Err.size() - 1) << table.Err;
    EXPECT_NE(table.Err.find("/sdb"), std::string::npos) << table.Err;
}

} // namespace
} // namespace recovery::test
