// The copy of a found file that the desktop's handler opens: written from the file's stream into a
// private folder as a new file (never over an existing file or through a link), readable and
// writable by its owner only, so it can never run as a program.
#pragma once

#include "core/startup/Result.h"

#include <filesystem>
#include <string>

namespace recovery {
class TFileStream;
}

namespace recovery::view {

// Folder/<the safe leaf form of Name>; the file is removed again when not every byte came.
Result<std::filesystem::path> WritePrivateCopy(const std::filesystem::path& Folder,
                                               const std::u16string& Name, TFileStream& Stream);

} // namespace recovery::view
