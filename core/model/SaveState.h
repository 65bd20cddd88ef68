// The state one saving run shares between the save driver and every file system's SaveTo: the FAT copy
// to follow, the 2 MiB copy buffer, the progress port, the ignore-errors switch, and what the last
// SaveTo reports back (why it failed, or what the user should know about a file it did save).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace recovery {

class IProgress;

// A saved file that did not come back as an ordinary copy of its data: an encrypted file kept as its
// raw export, a compressed one kept as its stored clusters.
struct TSaveNote {
    std::string Kind;           // one word for the listing: "encrypted", "compressed"
    std::filesystem::path Path; // the file as the driver named it
    std::u16string Text;        // what became of it, in the user's language
};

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
    // What the last SaveTo judged of a file it saved: why its content is doubtful ("" when it is not),
    // and whether it was saved from a guess that holds (condition fair).
    std::u16string DoubtReason;
    bool SavedFair = false;
    // Notes of the last SaveTo (the driver collects them into its report).
    std::vector<TSaveNote> Notes;
};

} // namespace recovery
