// The mail viewer's argument vectors and the web-address check: the program stays below the program
// folder, a mailbox or mount point is one absolute argument whatever it holds, and only http and https
// addresses with a host reach the browser.
#include "core/config/MailViewer.h"

#include "core/startup/Format.h"
#include "tests/support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace recovery {
namespace {

TEST(MailViewerTest, TheProgramLiesBelowTheProgramFolder) {
    const std::filesystem::path dir = "/opt/prog";
    struct TCase {
        const char* Setting;
        const char* Expected; // nullptr: refused
    };
    const TCase cases[] = {
        {"", "/opt/prog/mailviewer"},
        {"mailviewer", "/opt/prog/mailviewer"},
        {"tools\\mail view", "/opt/prog/tools/mail view"},
        {"tools/viewer", "/opt/prog/tools/viewer"},
        {"../bin/sh", nullptr},
        {"tools/../../x", nullptr},
        {"./viewer", nullptr},
        {"/usr/bin/viewer", nullptr},
        {"\\\\server\\share\\v.exe", nullptr},
        {"C:\\v.exe", nullptr},
        {"tools//viewer", nullptr},
        {"viewer\n", nullptr},
        {"tools/", nullptr},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Setting);
        const Result<std::filesystem::path> program = MailViewerProgram(dir, test.Setting);
        if (test.Expected == nullptr) {
            EXPECT_FALSE(program.Ok());
        } else {
            ASSERT_TRUE(program.Ok());
            EXPECT_EQ(program.Value(), std::filesystem::path(test.Expected));
        }
    }
}

TEST(MailViewerTest, InstalledMeansARegularFileTheUserMayRun) {
    const std::filesystem::path dir = test::MakeTempDir("mail");
    EXPECT_FALSE(MailViewerInstalled(dir / "mailviewer")) << "missing";
    test::WriteFile(dir / "mailviewer", "#!/bin/sh\n");
    EXPECT_FALSE(MailViewerInstalled(dir / "mailviewer")) << "not executable";
    std::filesystem::permissions(dir / "mailviewer", std::filesystem::perms::owner_all);
    EXPECT_TRUE(MailViewerInstalled(dir / "mailviewer"));
    EXPECT_FALSE(MailViewerInstalled(dir)) << "a folder";
}

TEST(MailViewerTest, ArgumentsAreVectorsWithTheNameAsOneWord) {
    const std::filesystem::path program = "/opt/prog/mailviewer";
    EXPECT_EQ(MailboxArguments(program, false, "en", "/tmp/x/in box; rm -rf ~.pst"),
              (std::vector<std::string>{"/opt/prog/mailviewer", "-lang", "en", "-mailbox",
                                        "/tmp/x/in box; rm -rf ~.pst"}));
    // A relative name becomes absolute, so a name starting with "-" is never read as a switch.
    const std::vector<std::string> relative = MailboxArguments(program, true, "de", "-rf.pst");
    ASSERT_EQ(relative.size(), 6u);
    EXPECT_EQ(relative[1], "-showremovableonly");
    EXPECT_EQ(relative[5].front(), '/');
    EXPECT_EQ(std::filesystem::path(relative[5]).filename(), "-rf.pst");
    for (const char16_t* name : {u"inbox.pst", u"Outlook.PST", u"mail.Dbx", u"a.mbx", u"b.BMF", u"c.eml"}) {
        EXPECT_TRUE(IsMailboxName(name)) << ToUtf8(name);
    }
    for (const char16_t* name : {u"pst", u"inbox.pst.txt", u"inbox.psts", u".ps", u"brev.emlx"}) {
        EXPECT_FALSE(IsMailboxName(name)) << ToUtf8(name);
    }
    EXPECT_EQ(MountPointArguments(program, "/media/user/MY DISK"),
              (std::vector<std::string>{"/opt/prog/mailviewer", "/media/user/MY DISK"}));
    EXPECT_EQ(EmailRecoveryArguments(program, true, "de"),
              (std::vector<std::string>{"/opt/prog/mailviewer", "-showremovableonly", "-lang", "de"}));
    EXPECT_EQ(EmailRecoveryArguments(program, false, "en"),
              (std::vector<std::string>{"/opt/prog/mailviewer", "-lang", "en"}));
}

TEST(MailViewerTest, OnlyHttpAndHttpsAddressesWithAHost) {
    struct TCase {
        const char* Address;
        bool Web;
    };
    const TCase cases[] = {
        {"https://example.org", true},
        {"http://example.org/path?q=1#top", true},
        {"HTTPS://Example.org:8443/", true},
        {"https://", false},
        {"https:///path", false},
        {"http://:80/", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.org", false},
        {"example.org", false},
        {"https://example.org/a b", false},
        {"https://example.org/\"x", false},
        {"https://exa\tmple.org", false},
        {"https://user@evil.example", false},
        {"-https://example.org", false},
        {"", false},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Address);
        EXPECT_EQ(IsWebAddress(test.Address), test.Web);
    }
}

} // namespace
} // namespace recovery
