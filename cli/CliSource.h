// How a recovery-cli command finds its SOURCE: a device node the disk back-ends list (a whole disk or
// a partition), else an image file opened with the --sector-size and --partition-table answers.
#pragma once

#include "cli/CliApp.h"

#include <string>

namespace recovery {
class TDevice;
}

namespace recovery::cli {

// Opens Source into Context.Devices; null with the reason in Error when it cannot be opened.
TDevice* OpenSource(TCliContext& Context, const std::string& Source, std::string& Error);
// Opens Target of a restore for writing: a listed device node, or an existing regular file.
TDevice* OpenRestoreTarget(TCliContext& Context, const std::string& Target, std::string& Error);
// The path a listing shows for a device (image file or node).
std::string DevicePath(const TDevice& Device);
// Parses a sector number option value; false when it is not a whole number >= 0.
bool ParseSector(const std::string& Text, std::int64_t& Sector);

} // namespace recovery::cli
