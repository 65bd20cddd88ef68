// The session log's file: created without following links and private to the user, locked so that a
// second process cannot truncate a log that another one is writing, written one whole line per call.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "core/startup/Result.h"

namespace recovery {

class TLogFile {
public:
    TLogFile() = default;
    TLogFile(const TLogFile&) = delete;
    TLogFile& operator=(const TLogFile&) = delete;
    ~TLogFile();

    // Opens Path, replacing an earlier log of ours. Refuses a link, a file that is not a regular file
    // of this user, and a log that another process holds locked.
    Result<void> Create(const std::string& Path);
    // Appends Line and CR LF in one write.
    Result<void> WriteLine(std::string_view Line);
    Result<void> Close();
    bool IsOpen() const;

private:
    mutable std::mutex Lock;
#ifdef _WIN32
    void* Handle = nullptr;
#else
    int Fd = -1;
#endif
};

} // namespace recovery
