// Where a back-end looks for the system's disks. The defaults are the real system; tests point the
// Linux back-end at a fake sysfs tree whose device nodes are image files.
#pragma once

#include <string>

namespace recovery {

struct TDiskIOConfig {
    std::string SysRoot = "/sys";                     // holds block/ and class/block/
    std::string DevRoot = "/dev";                     // device nodes by kernel name
    std::string MountInfo = "/proc/self/mountinfo";   // mounted volumes
    bool UseDirectIO = true;                          // O_DIRECT for block devices, buffered fallback
};

} // namespace recovery
