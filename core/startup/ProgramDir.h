// The program folder: where the running executable lies. Plug-in, configuration, language files and
// pictures are found beside it, so the programs run from the build tree as installed.
#pragma once

#include <filesystem>

namespace recovery {

// The folder of the running executable, or the current folder when the system cannot tell.
std::filesystem::path GetProgramDir();

} // namespace recovery
