#include "tests/support/RunProgram.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace recovery::test {

namespace {

std::vector<std::string> MergedEnvironment(const std::map<std::string, std::string>& Extra) {
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        if (equals != std::string::npos) {
            merged[text.substr(0, equals)] = text.substr(equals + 1);
        }
    }
    for (const auto& [key, value] : Extra) {
        merged[key] = value;
    }
    std::vector<std::string> result;
    for (const auto& [key, value] : merged) {
        result.push_back(key + "=" + value);
    }
    return result;
}

std::vector<char*> Pointers(std::vector<std::string>& Texts) {
    std::vector<char*> pointers;
    for (std::string& text : Texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

int Spawn(const std::filesystem::path& Program, const std::vector<std::string>& Args,
          const TProgramOptions& Options, int OutFd, int ErrFd) {
    std::vector<std::string> argv = {Program.string()};
    argv.insert(argv.end(), Args.begin(), Args.end());
    std::vector<std::string> env = MergedEnvironment(Options.Env);
    std::vector<char*> argvPointers = Pointers(argv);
    std::vector<char*> envPointers = Pointers(env);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (OutFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, OutFd, 1);
    }
    if (ErrFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, ErrFd, 2);
    }
    if (!Options.WorkDir.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, Options.WorkDir.c_str());
    }
    pid_t pid = -1;
    const int error =
        posix_spawn(&pid, Program.c_str(), &actions, nullptr, argvPointers.data(), envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

void Drain(int Fd, std::string& Into) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(Fd, buffer, sizeof buffer);
        if (n > 0) {
            Into.append(buffer, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return;
        }
    }
}

} // namespace

std::filesystem::path ProgramPath(const std::string& Name) {
    return std::filesystem::path(RECOVERY_TEST_PROGRAM_DIR) / Name;
}

TProgramRun RunProgram(const std::filesystem::path& Program, const std::vector<std::string>& Args,
                       const TProgramOptions& Options) {
    TProgramRun run;
    int outPipe[2];
    int errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
        return run;
    }
    const int pid = Spawn(Program, Args, Options, outPipe[1], errPipe[1]);
    close(outPipe[1]);
    close(errPipe[1]);
    if (pid < 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        run.Err = "cannot start " + Program.string();
        return run;
    }
    fcntl(outPipe[0], F_SETFL, O_NONBLOCK);
    fcntl(errPipe[0], F_SETFL, O_NONBLOCK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Options.TimeoutMs);
    int status = 0;
    for (;;) {
        pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
        poll(fds, 2, 50);
        Drain(outPipe[0], run.Out);
        Drain(errPipe[0], run.Err);
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            run.TimedOut = true;
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
    }
    Drain(outPipe[0], run.Out);
    Drain(errPipe[0], run.Err);
    close(outPipe[0]);
    close(errPipe[0]);
    if (!run.TimedOut && WIFEXITED(status)) {
        run.ExitCode = WEXITSTATUS(status);
    }
    return run;
}

TBackgroundProgram::TBackgroundProgram(const std::filesystem::path& Program,
                                       const std::vector<std::string>& Args, const TProgramOptions& Options) {
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    Pid = Spawn(Program, Args, Options, devNull, devNull);
    if (devNull >= 0) {
        close(devNull);
    }
}

TBackgroundProgram::~TBackgroundProgram() {
    if (Pid > 0) {
        Stop();
    }
}

bool TBackgroundProgram::Running() {
    if (Pid <= 0) {
        return false;
    }
    int status = 0;
    if (waitpid(Pid, &status, WNOHANG) == Pid) {
        Pid = -1;
        return false;
    }
    return true;
}

int TBackgroundProgram::Stop() {
    if (Pid <= 0) {
        return -1;
    }
    kill(Pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100; ++i) {
        if (waitpid(Pid, &status, WNOHANG) == Pid) {
            Pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(Pid, SIGKILL);
    waitpid(Pid, &status, 0);
    Pid = -1;
    return -1;
}

TProgramRun RunCli(const std::vector<std::string>& Args, const std::filesystem::path& WorkDir,
                   std::map<std::string, std::string> Env, int TimeoutMs) {
    TProgramOptions options;
    options.WorkDir = WorkDir;
    options.Env = std::move(Env);
    options.TimeoutMs = TimeoutMs;
    return RunProgram(ProgramPath("recovery-cli"), Args, options);
}

TProgramOptions GuiOptions(const std::filesystem::path& WorkDir) {
    TProgramOptions options;
    options.WorkDir = WorkDir;
    options.Env = {{"QT_QPA_PLATFORM", "offscreen"}, {"RECOVERY_SPLASH_MS", "0"}};
    return options;
}

bool ContainsInOrder(const std::string& Haystack, const std::vector<std::string>& Needles,
                     std::string* Missing) {
    std::size_t from = 0;
    for (const std::string& needle : Needles) {
        const std::size_t at = Haystack.find(needle, from);
        if (at == std::string::npos) {
            if (Missing != nullptr) {
                *Missing = needle;
            }
            return false;
        }
        from = at + needle.size();
    }
    return true;
}

} // namespace recovery::test
