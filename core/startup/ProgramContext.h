// The program-wide state of one process: the session log and its threshold, the disk back-ends, the
// ports to the user and the program folder. The program entry creates one; each test creates its own.
// Later parts add their program-wide records here (options, walk switches, save state, translation).
#pragma once

#include "core/config/Options.h"
#include "core/startup/Clock.h"
#include "core/startup/DebugBox.h"

#include <filesystem>
#include <memory>

namespace recovery {

// The walk switches that steer ReadDirectory and ForEachChild of every file system; callers set all
// three immediately before a read or walk.
struct TWalkSwitches {
    bool DeletedView = false; // the directory is read for the drive's Deleted tree
    bool DeletedOnly = false; // in the Deleted view, only deleted entries
    bool Recursive = false;   // ForEachChild descends into sub-directories
};

class TPDiskIO;
class TLDiskIO;
class TReadAheadCache;
class IUserInteraction;
class IProgress;
class IProcessStarter;
class IFileTypeNames;
class TTranslation;
class TOEMIni;
class TOEMPlugin;
class TFileSigDataBase;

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

    // The sector devices' shared read-ahead cache and the walk switches of the item tree.
    std::unique_ptr<TReadAheadCache> ReadAheadCache;
    TWalkSwitches Walk;

    IUserInteraction* Interaction = nullptr; // not owned
    IProgress* Progress = nullptr;           // not owned
    IProcessStarter* Processes = nullptr;    // not owned; nullptr starts programs through the system
    IFileTypeNames* FileTypes = nullptr;     // not owned; nullptr keeps type folders named by extension

    // The translation (start-up step 5), the OEM configuration and the loaded branding plug-in (step 7).
    std::unique_ptr<TTranslation> Translation;
    std::unique_ptr<TOEMIni> OEMIni;
    std::unique_ptr<TOEMPlugin> OEMPlugin;

    std::filesystem::path ProgramDir;

    // The file signature database of the raw scans, loaded from the program folder on first use
    // (ProgramSignatures); SignaturesTried keeps a missing or damaged file from being asked for again.
    std::unique_ptr<TFileSigDataBase> Signatures;
    bool SignaturesTried = false;

    // TRANSLTEST on the command line: the translation marks what it translates.
    bool TranslTest = false;

private:
    TProgramContext* Previous = nullptr;
};

} // namespace recovery
