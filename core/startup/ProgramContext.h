// The program-wide state of one process: the session log and its threshold, the disk back-ends, the
// ports to the user and the program folder. The program entry creates one; each test creates its own.
// Later parts add their program-wide records here (options, walk switches, save state, translation).
#pragma once

#include <filesystem>
#include <memory>

#include "core/config/Options.h"
#include "core/startup/Clock.h"
#include "core/startup/DebugBox.h"

namespace recovery {

class TPDiskIO;
class TLDiskIO;
class IUserInteraction;
class IProgress;

class TProgramContext {
public:
    explicit TProgramContext(IClock& Clock = SystemClock());
    TProgramContext(const TProgramContext&) = delete;
    TProgramContext& operator=(const TProgramContext&) = delete;
    ~TProgramContext();

    // The context the global entry points (LogMsg) use: the newest one alive.
    static TProgramContext* Current();

    IClock& Clock;
    TDebugBox Log; // first member: it outlives everything else of the context
    int DebugLevel = DebugLevelHigh;

    TOptions Options;

    std::unique_ptr<TLDiskIO> LDiskIO;
    std::unique_ptr<TPDiskIO> PDiskIO;

    IUserInteraction* Interaction = nullptr; // not owned
    IProgress* Progress = nullptr;           // not owned

    std::filesystem::path ProgramDir;

    // TRANSLTEST on the command line: the translation marks what it translates.
    bool TranslTest = false;

private:
    TProgramContext* Previous = nullptr;
};

} // namespace recovery
