// How a recovery-cli command finds its SOURCE: a device node the disk back-ends list (a whole disk or
// a partition), else an image file opened with the --sector-size and --partition-table answers.
#pragma once

#include "cli/CliApp.h"

#include <string>
#include <vector>

namespace recovery {
class TDevice;
}

namespace recovery::cli {

// Opens Source into Context.Devices; null with the reason in Error when it cannot be opened.
TDevice* OpenSource(TCliContext& Context, const std::string& Source, std::string& Error);
// Takes SOURCE off the front of Positional, opens it and detects its drives, unless --session gave the
// drive list. ExitOk, or the exit code after the reason was printed; Command names the subcommand.
int TakeSourceDrives(TCliContext& Context, const char* Command, std::vector<std::string>& Positional);
// Opens Target of a restore for writing: a listed device node, or an existing regular file.
TDevice* OpenRestoreTarget(TCliContext& Context, const std::string& Target, std::string& Error);
// The path a listing shows for a device (image file or node).
std::string DevicePath(const TDevice& Device);
// Parses a sector number option value; false when it is not a whole number >= 0.
bool ParseSector(const std::string& Text, std::int64_t& Sector);

} // namespace recovery::cli
