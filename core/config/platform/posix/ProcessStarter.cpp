#include "core/config/ProcessStarter.h"

#include "core/startup/Format.h"

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace recovery {

namespace {

class TPosixProcessStarter : public IProcessStarter {
public:
    Result<void> StartProcess(const std::vector<std::string>& Arguments, bool /*Hidden*/) override {
        ReapFinished();
        if (Arguments.empty() || Arguments.front().empty()) {
            return MakeError(TErrorCode::InvalidArgument, "no program to start");
        }
        std::vector<char*> argv;
        argv.reserve(Arguments.size() + 1);
        for (const std::string& argument : Arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        pid_t pid = 0;
        const int error = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
        if (error != 0) {
            return MakeError(TErrorCode::IoError,
                             Format("%s: %s", {Arguments.front(), std::strerror(error)}));
        }
        Started.push_back(pid);
        return {};
    }

    Result<void> OpenDocument(const std::string& Target) override {
        return StartProcess({"xdg-open", Target}, false);
    }

private:
    // Started programs are not waited for; those that ended are collected at the next start, so no
    // more than a few finished children ever linger.
    void ReapFinished() {
        std::vector<pid_t> running;
        for (pid_t pid : Started) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == 0) {
                running.push_back(pid);
            }
        }
        Started.swap(running);
    }

    std::vector<pid_t> Started;
};

} // namespace

IProcessStarter& SystemProcessStarter() {
    static TPosixProcessStarter starter;
    return starter;
}

} // namespace recovery
