// The check of a recovered file's content where its format tells: JPEG, PNG, GIF, PDF, BMP and WAV
// data must reach their format's end within the size; a ZIP archive (and the Office files on it) its
// end record, each entry's local header in place and each stored entry's CRC right. It judges deleted
// files, whose clusters may since have been written again.
#pragma once

#include "core/raw/FileEnds.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace recovery {

// The walker's type for a file name ("JPG", "PNG", "GIF", "PDF", "BMP", "WAV", "ZIP"), "" when the
// name's extension has no check.
std::string ContentCheckType(const std::u16string& Name);

// Why the Size bytes Read delivers do not follow Type's format, or nothing when they do. Bytes after
// the format's end are accepted when they are fewer than Slack (the rest of the last cluster).
std::optional<std::string> CheckContent(const std::string& Type, const TFileReader& Read, std::int64_t Size,
                                        std::int64_t Slack);

// CheckContent over a saved file of the local file system (Size = its length).
std::optional<std::string> CheckSavedContent(const std::string& Type, const std::filesystem::path& File,
                                             std::int64_t Slack);

} // namespace recovery
