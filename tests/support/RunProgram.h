// Runs one of our programs as a child process for end-to-end tests: an argument vector (no shell),
// extra environment variables, a working folder, captured output and exit code, and a time limit.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace recovery::test {

struct TProgramRun {
    int ExitCode = -1; // -1 when it did not end normally
    std::string Out;
    std::string Err;
    bool TimedOut = false;
};

struct TProgramOptions {
    std::map<std::string, std::string> Env; // added to (or replacing in) the test's environment
    std::filesystem::path WorkDir;          // "" keeps the current folder
    int TimeoutMs = 60000;
};

// The path of a program in the build tree's program folder.
std::filesystem::path ProgramPath(const std::string& Name);

TProgramRun RunProgram(const std::filesystem::path& Program, const std::vector<std::string>& Args,
                       const TProgramOptions& Options = {});

// A program left running in the background; Stop() sends SIGTERM and waits.
class TBackgroundProgram {
public:
    TBackgroundProgram(const std::filesystem::path& Program, const std::vector<std::string>& Args,
                       const TProgramOptions& Options = {});
    ~TBackgroundProgram();
    bool Running();
    int Stop();

private:
    int Pid = -1;
};

// recovery-cli run in WorkDir with extra environment variables.
TProgramRun RunCli(const std::vector<std::string>& Args, const std::filesystem::path& WorkDir,
                   std::map<std::string, std::string> Env = {}, int TimeoutMs = 120000);

// Options for running the desktop program in tests: offscreen platform, no splash wait.
TProgramOptions GuiOptions(const std::filesystem::path& WorkDir);

// True when Needles appear in Haystack's lines in this order (other lines may stand between them).
bool ContainsInOrder(const std::string& Haystack, const std::vector<std::string>& Needles,
                     std::string* Missing = nullptr);

} // namespace recovery::test
