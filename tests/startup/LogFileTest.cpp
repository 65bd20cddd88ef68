#include "core/startup/LogFile.h"

#include "tests/support/TempDir.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace recovery {
namespace {

namespace fs = std::filesystem;
using test::MakeTempDir;
using test::ReadFile;
using test::WriteFile;

std::vector<std::string> SplitLines(const std::string& Text) {
    std::vector<std::string> Lines;
    std::size_t Start = 0;
    while (Start < Text.size()) {
        const std::size_t End = Text.find("\r\n", Start);
        if (End == std::string::npos) {
            Lines.push_back(Text.substr(Start)); // a cut line: the check below reports it
            break;
        }
        Lines.push_back(Text.substr(Start, End - Start));
        Start = End + 2;
    }
    return Lines;
}

TEST(LogFile, WritersOnSeveralThreadsNeverInterleaveWithinALine) {
    const fs::path Path = MakeTempDir("log") / "log.txt";
    TLogFile File;
    ASSERT_TRUE(File.Create(Path.string()).Ok());

    constexpr int Threads = 4;
    constexpr int LinesPerThread = 300;
    auto LineOf = [](int Thread, int Index) {
        return "thread " + std::to_string(Thread) + " line " + std::to_string(Index) + " " +
               std::string(static_cast<std::size_t>(60 + Index % 50), static_cast<char>('a' + Thread));
    };
    std::vector<std::thread> Workers;
    for (int Thread = 0; Thread < Threads; ++Thread) {
        Workers.emplace_back([&File, &LineOf, Thread] {
            for (int Index = 0; Index < LinesPerThread; ++Index) {
                EXPECT_TRUE(File.WriteLine(LineOf(Thread, Index)).Ok());
            }
        });
    }
    for (std::thread& Worker : Workers) {
        Worker.join();
    }
    ASSERT_TRUE(File.Close().Ok());

    std::multiset<std::string> Expected;
    for (int Thread = 0; Thread < Threads; ++Thread) {
        for (int Index = 0; Index < LinesPerThread; ++Index) {
            Expected.insert(LineOf(Thread, Index));
        }
    }
    const std::vector<std::string> Written = SplitLines(ReadFile(Path));
    EXPECT_EQ(std::multiset<std::string>(Written.begin(), Written.end()), Expected);
}

TEST(LogFile, WritesOnlyWhileOpenAndCreateReplacesTheEarlierLog) {
    const fs::path Dir = MakeTempDir("log");
    TLogFile File;
    EXPECT_FALSE(File.IsOpen());
    EXPECT_FALSE(File.WriteLine("never").Ok());

    ASSERT_TRUE(File.Create((Dir / "a.txt").string()).Ok());
    EXPECT_TRUE(File.IsOpen());
    ASSERT_TRUE(File.WriteLine("in a").Ok());
    // Create on an open log closes it and releases its lock, so the same name can be created again.
    ASSERT_TRUE(File.Create((Dir / "a.txt").string()).Ok());
    ASSERT_TRUE(File.WriteLine("a again").Ok());
    ASSERT_TRUE(File.Close().Ok());
    EXPECT_TRUE(File.Close().Ok());
    EXPECT_FALSE(File.IsOpen());
    EXPECT_FALSE(File.WriteLine("after close").Ok());
    EXPECT_EQ(ReadFile(Dir / "a.txt"), "a again\r\n");

    const Result<void> Empty = File.Create("");
    ASSERT_FALSE(Empty.Ok());
    EXPECT_EQ(Empty.Error().Code, TErrorCode::IoError);
}

// Another process holds the log (as a running first copy does): Create must fail without emptying it,
// and succeed once that process has gone.
TEST(LogFile, LogLockedByAnotherProcessIsNotTruncated) {
    const fs::path Path = MakeTempDir("log") / "log.txt";
    WriteFile(Path, "first copy's lines\r\n");

    int Ready[2];
    int Done[2];
    ASSERT_EQ(::pipe(Ready), 0);
    ASSERT_EQ(::pipe(Done), 0);
    const pid_t Child = ::fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
        ::close(Ready[0]);
        ::close(Done[1]); // or the child would keep its own wait from ever seeing end-of-file
        const int Fd = ::open(Path.c_str(), O_WRONLY | O_CLOEXEC);
        const char Status = (Fd >= 0 && ::flock(Fd, LOCK_EX | LOCK_NB) == 0) ? 'y' : 'n';
        static_cast<void>(::write(Ready[1], &Status, 1));
        char Ignored = 0;
        static_cast<void>(::read(Done[0], &Ignored, 1));
        ::_exit(0);
    }
    ::close(Ready[1]);
    ::close(Done[0]);
    char Status = 0;
    ASSERT_EQ(::read(Ready[0], &Status, 1), 1);
    ASSERT_EQ(Status, 'y');

    TLogFile File;
    const Result<void> Refused = File.Create(Path.string());
    EXPECT_FALSE(Refused.Ok());
    EXPECT_FALSE(File.IsOpen());
    EXPECT_EQ(ReadFile(Path), "first copy's lines\r\n");
    if (!Refused.Ok()) {
        EXPECT_NE(Refused.Error().Message.find("in use by another process"), std::string::npos)
            << Refused.Error().Message;
    }

    ::close(Done[1]); // the child reads end-of-file and ends, which drops its lock
    int WaitStatus = 0;
    ASSERT_EQ(::waitpid(Child, &WaitStatus, 0), Child);
    ::close(Ready[0]);

    ASSERT_TRUE(File.Create(Path.string()).Ok());
    EXPECT_EQ(ReadFile(Path), "");
}

} // namespace
} // namespace recovery
