#include "core/startup/LogFile.h"

#include <cerrno>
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

TError LogError(std::string Reason) {
    return MakeError(TErrorCode::IoError, std::move(Reason));
}

// Closes a descriptor that never became ours; its reason is not worth more than the one being reported.
void Discard(int Fd) {
    static_cast<void>(::close(Fd));
}

} // namespace

TLogFile::~TLogFile() {
    static_cast<void>(Close());
}

Result<void> TLogFile::Create(const std::string& Path) {
    Result<void> closed = Close();
    if (!closed.Ok()) {
        return closed;
    }
    if (Path.empty()) {
        return LogError("no file name");
    }

    // No O_TRUNC: the file may only be emptied once we hold its lock, or a second copy of the program
    // would wipe the log the first one is writing. O_NONBLOCK keeps a FIFO planted under the name from
    // blocking the open; O_NOFOLLOW refuses a link as the last path component.
    const int Opened =
        ::open(Path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
               S_IRUSR | S_IWUSR);
    if (Opened < 0) {
        const int Error = errno;
        if (Error == ELOOP) {
            return LogError("the path is a symbolic link");
        }
        // A FIFO without a reader or a device node without its device answers ENXIO.
        if (Error == ENXIO) {
            return LogError("the path is not a regular file");
        }
        return LogError(ReasonText(Error));
    }

    struct stat Info {};
    if (::fstat(Opened, &Info) != 0) {
        const int Error = errno;
        Discard(Opened);
        return LogError(ReasonText(Error));
    }
    if (!S_ISREG(Info.st_mode)) {
        Discard(Opened);
        return LogError("the path is not a regular file");
    }
    if (Info.st_uid != ::geteuid()) {
        Discard(Opened);
        return LogError("the file belongs to another user");
    }
    // A second name of the same file (a hard link) would let the truncation below empty a file the user
    // keeps elsewhere.
    if (Info.st_nlink > 1) {
        Discard(Opened);
        return LogError("the file has more than one name (hard link)");
    }

    if (::flock(Opened, LOCK_EX | LOCK_NB) != 0) {
        const int Error = errno;
        Discard(Opened);
        if (Error == EWOULDBLOCK) {
            return LogError("the file is in use by another process");
        }
        return LogError(ReasonText(Error));
    }
    if (::ftruncate(Opened, 0) != 0) {
        const int Error = errno;
        Discard(Opened);
        return LogError(ReasonText(Error));
    }

    // Writes to a regular file never wait, so blocking mode is only restored for clarity.
    const int Flags = ::fcntl(Opened, F_GETFL);
    if (Flags >= 0) {
        static_cast<void>(::fcntl(Opened, F_SETFL, Flags & ~O_NONBLOCK));
    }

    std::lock_guard<std::mutex> Guard(Lock);
    Fd = Opened;
    return {};
}

Result<void> TLogFile::WriteLine(std::string_view Line) {
    std::string Buffer;
    Buffer.reserve(Line.size() + 2);
    Buffer.append(Line);
    Buffer.append("\r\n");

    std::lock_guard<std::mutex> Guard(Lock);
    if (Fd < 0) {
        return LogError("the file is not open");
    }
    // One write() carries the whole line, so lines of several writers never interleave. Only a full disk
    // or a size limit ends it early; the rest then follows so that the line is not cut silently.
    std::size_t Done = 0;
    while (Done < Buffer.size()) {
        const ssize_t Written = ::write(Fd, Buffer.data() + Done, Buffer.size() - Done);
        if (Written < 0) {
            const int Error = errno;
            if (Error == EINTR) {
                continue;
            }
            return LogError(ReasonText(Error));
        }
        if (Written == 0) {
            return LogError("nothing could be written");
        }
        Done += static_cast<std::size_t>(Written);
    }
    return {};
}

Result<void> TLogFile::Close() {
    std::lock_guard<std::mutex> Guard(Lock);
    if (Fd < 0) {
        return {};
    }
    // Linux releases the descriptor even when close reports an error, so it is never retried.
    const int Rc = ::close(Fd);
    Fd = -1;
    if (Rc != 0) {
        return LogError(ReasonText(errno));
    }
    return {};
}

bool TLogFile::IsOpen() const {
    std::lock_guard<std::mutex> Guard(Lock);
    return Fd >= 0;
}

} // namespace recovery
