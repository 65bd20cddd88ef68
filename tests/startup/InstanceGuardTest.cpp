#include "core/startup/InstanceGuard.h"

#include "tests/support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace recovery {
namespace {

namespace fs = std::filesystem;
using test::MakeTempDir;
using test::ReadFile;
using test::WriteFile;

// Sets or removes XDG_RUNTIME_DIR for one test and puts the test main's value back afterwards.
class TRuntimeDirOverride {
public:
    explicit TRuntimeDirOverride(const char* Value) {
        if (const char* Old = std::getenv("XDG_RUNTIME_DIR")) {
            Saved = Old;
        }
        if (Value == nullptr) {
            ::unsetenv("XDG_RUNTIME_DIR");
        } else {
            ::setenv("XDG_RUNTIME_DIR", Value, 1);
        }
    }
    ~TRuntimeDirOverride() {
        if (Saved) {
            ::setenv("XDG_RUNTIME_DIR", Saved->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }

private:
    std::optional<std::string> Saved;
};

fs::perms ModeOf(const fs::path& Path) {
    return fs::symlink_status(Path).permissions() & fs::perms::mask;
}

TEST(InstanceGuard, SecondOpenIsRefusedUntilTheFirstEnds) {
    const fs::path Runtime = MakeTempDir("runtime");
    fs::permissions(Runtime, fs::perms::owner_all);
    TRuntimeDirOverride Override(Runtime.c_str());
    {
        TInstanceGuard First;
        const Result<bool> Got = First.Acquire("recovery-test");
        ASSERT_TRUE(Got.Ok()) << Got.Error().Message;
        EXPECT_TRUE(Got.Value());
        EXPECT_TRUE(First.Held());
        EXPECT_EQ(ModeOf(Runtime / "recovery-test.lock"), fs::perms::owner_read | fs::perms::owner_write);

        // flock locks belong to the open file description, so this conflicts as another copy would.
        TInstanceGuard Second;
        const Result<bool> Refused = Second.Acquire("recovery-test");
        ASSERT_TRUE(Refused.Ok()) << Refused.Error().Message;
        EXPECT_FALSE(Refused.Value());
        EXPECT_FALSE(Second.Held());

        TInstanceGuard Other;
        const Result<bool> OtherName = Other.Acquire("another-name");
        ASSERT_TRUE(OtherName.Ok());
        EXPECT_TRUE(OtherName.Value());
    }
    TInstanceGuard Later;
    const Result<bool> Again = Later.Acquire("recovery-test");
    ASSERT_TRUE(Again.Ok());
    EXPECT_TRUE(Again.Value());
}

TEST(InstanceGuard, NameMustBeABareFileName) {
    for (const char* Name : {"", ".", "..", "a/b", "../escape"}) {
        SCOPED_TRACE(Name);
        TInstanceGuard Guard;
        const Result<bool> Got = Guard.Acquire(Name);
        ASSERT_FALSE(Got.Ok());
        EXPECT_EQ(Got.Error().Code, TErrorCode::InvalidArgument);
        EXPECT_FALSE(Guard.Held());
    }
}

TEST(InstanceGuard, LinkAsLockFileIsRefusedAndItsTargetUntouched) {
    const fs::path Runtime = MakeTempDir("runtime");
    const fs::path Target = MakeTempDir("elsewhere") / "target.txt";
    WriteFile(Target, "precious");
    fs::create_symlink(Target, Runtime / "recovery-test.lock");
    TRuntimeDirOverride Override(Runtime.c_str());

    TInstanceGuard Guard;
    const Result<bool> Got = Guard.Acquire("recovery-test");
    ASSERT_FALSE(Got.Ok());
    EXPECT_NE(Got.Error().Message.find("symbolic link"), std::string::npos) << Got.Error().Message;
    EXPECT_FALSE(Guard.Held());
    EXPECT_EQ(ReadFile(Target), "precious");
}

TEST(RuntimeFolder, AbsoluteXdgRuntimeDirIsUsedAsGiven) {
    TRuntimeDirOverride Override("/run/user/4242");
    const Result<std::string> Folder = GetRuntimeFolder();
    ASSERT_TRUE(Folder.Ok());
    EXPECT_EQ(Folder.Value(), "/run/user/4242");
}

// Without a usable XDG_RUNTIME_DIR the folder is /tmp/runtime-<uid>. The test may create it (that is
// what the program does too); one left by someone else with the wrong mode must be refused.
TEST(RuntimeFolder, FallsBackToPrivateTmpFolder) {
    const std::string Fallback = "/tmp/runtime-" + std::to_string(::geteuid());
    for (const char* Value : {static_cast<const char*>(nullptr), "", "relative/dir"}) {
        SCOPED_TRACE(Value == nullptr ? "unset" : Value);
        struct stat Before {};
        const bool Existed = ::lstat(Fallback.c_str(), &Before) == 0;
        const bool Usable = !Existed || (S_ISDIR(Before.st_mode) && Before.st_uid == ::geteuid() &&
                                         (Before.st_mode & (S_IRWXG | S_IRWXO)) == 0);
        TRuntimeDirOverride Override(Value);
        const Result<std::string> Folder = GetRuntimeFolder();
        if (!Usable) {
            EXPECT_FALSE(Folder.Ok());
            continue;
        }
        ASSERT_TRUE(Folder.Ok()) << Folder.Error().Message;
        EXPECT_EQ(Folder.Value(), Fallback);
        EXPECT_EQ(ModeOf(Fallback) & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
    }
}

TEST(RuntimeFolder, PrivateFolderRules) {
    struct TRow {
        const char* Name;
        void (*Plant)(const fs::path& Path);
        bool Accepted;
    };
    const TRow Rows[] = {
        {"missing is made", [](const fs::path&) {}, true},
        {"private folder", [](const fs::path& Path) { ASSERT_EQ(::mkdir(Path.c_str(), 0700), 0); }, true},
        {"group may enter",
         [](const fs::path& Path) {
             fs::create_directory(Path);
             fs::permissions(Path, fs::perms::owner_all | fs::perms::group_exec);
         },
         false},
        {"others may read",
         [](const fs::path& Path) {
             fs::create_directory(Path);
             fs::permissions(Path, fs::perms::owner_all | fs::perms::others_read);
         },
         false},
        {"regular file", [](const fs::path& Path) { WriteFile(Path, ""); }, false},
        {"link to a private folder",
         [](const fs::path& Path) {
             const fs::path Real = Path.parent_path() / "real";
             ASSERT_EQ(::mkdir(Real.c_str(), 0700), 0);
             fs::create_directory_symlink(Real, Path);
         },
         false},
    };
    for (const TRow& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        const fs::path Path = MakeTempDir("private") / "runtime-test";
        Row.Plant(Path);
        const Result<std::string> Folder = MakePrivateFolder(Path.string());
        EXPECT_EQ(Folder.Ok(), Row.Accepted);
        if (Folder.Ok()) {
            EXPECT_EQ(Folder.Value(), Path.string());
            EXPECT_EQ(ModeOf(Path), fs::perms::owner_all);
        }
    }

    const fs::path Orphan = MakeTempDir("private") / "absent" / "runtime-test";
    EXPECT_FALSE(MakePrivateFolder(Orphan.string()).Ok());
}

TEST(RuntimeFolder, FolderOfAnotherUserIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give a folder to another user";
    }
    const fs::path Path = MakeTempDir("private") / "runtime-test";
    ASSERT_EQ(::mkdir(Path.c_str(), 0700), 0);
    ASSERT_EQ(::chown(Path.c_str(), 65534, 65534), 0);
    const Result<std::string> Folder = MakePrivateFolder(Path.string());
    ASSERT_FALSE(Folder.Ok());
    EXPECT_NE(Folder.Error().Message.find("another user"), std::string::npos) << Folder.Error().Message;
}

} // namespace
} // namespace recovery
