// The single-instance guard of the desktop program: a lock that the first copy holds until it ends
// (on Linux a flock on a lock file in the runtime folder, on Windows the named mutex "dvn_instance").
#pragma once

#include <string>

#include "core/startup/Result.h"

namespace recovery {

class TInstanceGuard {
public:
    TInstanceGuard() = default;
    TInstanceGuard(const TInstanceGuard&) = delete;
    TInstanceGuard& operator=(const TInstanceGuard&) = delete;
    ~TInstanceGuard();

    // True when this process now holds the guard named Name; false when another copy holds it. An
    // error means the guard could not be checked at all (the caller logs it and goes on).
    Result<bool> Acquire(const std::string& Name);
    bool Held() const { return Owned; }

private:
    bool Owned = false;
#ifdef _WIN32
    void* Handle = nullptr;
#else
    int Fd = -1;
#endif
};

// The per-user runtime folder: $XDG_RUNTIME_DIR, else /tmp/runtime-<uid> made mode 0700 and checked to
// be ours. Lock files and the instance socket live there.
Result<std::string> GetRuntimeFolder();

#ifndef _WIN32
// Makes Path (mode 0700) when it is missing and accepts it only as a real folder of this user that no
// one else may enter; returns Path. The fallback runtime folder is made this way.
Result<std::string> MakePrivateFolder(const std::string& Path);
#endif

} // namespace recovery
