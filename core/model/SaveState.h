// The state one saving run shares between the save driver and every file system's SaveTo: the FAT copy
// to follow, the 2 MiB copy buffer, the progress port, the ignore-errors switch, and what the last
// SaveTo reports back (why it failed).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace recovery {

class IProgress;

struct TSaveState {
    static constexpr std::size_t DefaultBufferSize = 0x200000;

    std::uint32_t FATNo = 0;          // 0 = consecutive clusters, 1 = first FAT, ...
    int ForcedFATNo = -1;             // a copy the user chose for every file (recovery-cli --fat), else -1
    std::vector<std::uint8_t> Buffer; // allocated by the driver for one run
    bool CurrentIsDeleted = false;
    bool Recursive = true;
    IProgress* StatusDialog = nullptr; // not owned; null outside a run
    bool IgnoreErrors = false;
    bool Cancelled = false;
    // Why the last SaveTo failed, in the user's language ("" when it did not fail).
    std::u16string LastError;
};

} // namespace recovery
