#include "core/startup/InstanceGuard.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace recovery {

namespace {

std::string ReasonText(int Error) {
    return std::system_category().message(Error);
}

TError GuardError(const std::string& Path, const std::string& Reason) {
    return MakeError(TErrorCode::IoError, "instance guard: " + Path + ": " + Reason);
}

// A guard name becomes one file name in the runtime folder and must not reach beyond it.
bool IsBareName(const std::string& Name) {
    return !Name.empty() && Name != "." && Name != ".." && Name.find('/') == std::string::npos &&
           Name.find('\0') == std::string::npos;
}

} // namespace

Result<std::string> MakePrivateFolder(const std::string& Path) {
    if (::mkdir(Path.c_str(), S_IRWXU) != 0 && errno != EEXIST) {
        return GuardError(Path, ReasonText(errno));
    }
    // lstat, so that a link planted under the name by another user is refused, not followed.
    struct stat Info {};
    if (::lstat(Path.c_str(), &Info) != 0) {
        return GuardError(Path, ReasonText(errno));
    }
    if (!S_ISDIR(Info.st_mode)) {
        return GuardError(Path, "not a folder");
    }
    if (Info.st_uid != ::geteuid()) {
        return GuardError(Path, "the folder belongs to another user");
    }
    if ((Info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        return GuardError(Path, "the folder is open to other users");
    }
    return Path;
}

Result<std::string> GetRuntimeFolder() {
    // A relative value is not a runtime folder (the base-directory rules say to ignore it).
    const char* Runtime = std::getenv("XDG_RUNTIME_DIR");
    if (Runtime != nullptr && Runtime[0] == '/') {
        return std::string(Runtime);
    }
    return MakePrivateFolder("/tmp/runtime-" + std::to_string(::geteuid()));
}

TInstanceGuard::~TInstanceGuard() {
    // The lock ends with the descriptor; the file stays, as removing it would race with a new copy.
    if (Fd >= 0) {
        static_cast<void>(::close(Fd));
    }
}

Result<bool> TInstanceGuard::Acquire(const std::string& Name) {
    if (Owned) {
        return true;
    }
    if (!IsBareName(Name)) {
        return MakeError(TErrorCode::InvalidArgument, "instance guard: not a bare name: " + Name);
    }
    Result<std::string> Folder = GetRuntimeFolder();
    if (!Folder.Ok()) {
        return Folder.Error();
    }
    const std::string Path = Folder.Value() + "/" + Name + ".lock";

    const int Opened = ::open(Path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                              S_IRUSR | S_IWUSR);
    if (Opened < 0) {
        const int Error = errno;
        return GuardError(Path, Error == ELOOP ? "the lock file is a symbolic link" : ReasonText(Error));
    }
    struct stat Info {};
    if (::fstat(Opened, &Info) != 0 || !S_ISREG(Info.st_mode)) {
        static_cast<void>(::close(Opened));
        return GuardError(Path, "the lock file is not a regular file");
    }
    // flock locks belong to the open file description: a second open, in this process or another,
    // conflicts with the first.
    if (::flock(Opened, LOCK_EX | LOCK_NB) != 0) {
        const int Error = errno;
        static_cast<void>(::close(Opened));
        if (Error == EWOULDBLOCK) {
            return false;
        }
        return GuardError(Path, ReasonText(Error));
    }
    Fd = Opened;
    Owned = true;
    return true;
}

} // namespace recovery
