#include "core/startup/ProgramDir.h"

#include <system_error>

namespace recovery {

std::filesystem::path GetProgramDir() {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || exe.empty()) {
        return std::filesystem::current_path(error);
    }
    return exe.parent_path();
}

} // namespace recovery
