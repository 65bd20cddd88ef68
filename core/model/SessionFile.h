// Session files (.dvs): the drive list's stream from the first byte to the last. Loading parses the
// whole file into new drives before any image is opened or any device joins the list, then assigns
// devices and remounts, and replaces the current drive list only when all of that was read; saving
// writes a temporary file beside the target and renames it.
#pragma once

#include "core/model/DriveList.h"
#include "core/startup/Result.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace recovery {

class TDeviceList;

struct TSessionParse {
    std::vector<std::unique_ptr<TCustomDrive>> Drives;
    // Per drive: the semantic fault that makes it unusable ("" for none), in list order.
    std::vector<std::string> Faults;
    // Drives of a class this program cannot read, left out with their reason.
    std::vector<std::string> Skipped;
};

// Parses a session stream; structural damage (tags, lengths, counts beyond the bytes left, positions
// outside the file, a missing root item, a cut end, more than 256 drives) refuses the whole stream.
Result<TSessionParse> ParseSession(std::span<const std::uint8_t> Bytes);

struct TSessionLoadReport {
    std::size_t Drives = 0;
    std::size_t Unusable = 0;
    std::vector<std::string> Messages; // one per unusable or skipped drive
};

// Reads FileName into Drives (replacing its drives only on success). DetectLocalDevices is called once,
// before the first stored disk or partition is looked for in Devices.
Result<TSessionLoadReport> LoadSessionFile(const std::filesystem::path& FileName, TDeviceList& Devices,
                                           TDriveList& Drives,
                                           const std::function<void()>& DetectLocalDevices = {});
// Writes Drives to FileName through a temporary file; an earlier file stays as it was on failure.
Result<void> SaveSessionFile(const std::filesystem::path& FileName, const TDriveList& Drives);

} // namespace recovery
