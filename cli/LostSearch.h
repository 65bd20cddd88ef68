// The lost-data search as recovery-cli runs it: on every FAT and NTFS drive of the run (or one), over
// the whole volume or a cluster range, before `lost-data` prints what it put under "Lost" and before
// `ls --lost` and `recover --lost` list or save it.
#pragma once

#include "cli/CliApp.h"

#include <cstdint>
#include <string>

namespace recovery {
class TCustomDirectory;
}

namespace recovery::cli {

struct TLostSearchOptions {
    long long DriveIndex = -1; // -1: every FAT and NTFS drive
    bool HasRange = false;
    std::int64_t FirstCluster = 0;
    std::int64_t LastCluster = 0;
    // A sector range for CD and DVD drives (--first, --last).
    bool HasFirstSector = false;
    bool HasLastSector = false;
    std::int64_t FirstSector = 0;
    std::int64_t LastSector = 0;
};

// Parses "A-B" (two whole numbers); false when it is not of that form.
bool ParseClusterRange(const std::string& Text, TLostSearchOptions& Options);
// Runs the search; ExitOk, ExitCancelled, or ExitUsage after the reason was printed (a range refused,
// a drive without a lost-data search chosen by --drive). Command names the subcommand in messages.
int RunLostSearch(TCliContext& Context, const char* Command, const TLostSearchOptions& Options);
// Prints Directory's tree (not Directory itself) as `ls -r` does, in JSON lines or as a table.
void PrintTree(TCliContext& Context, bool Json, std::size_t DriveIndex, TCustomDirectory& Directory,
               int RootIndex);

} // namespace recovery::cli
