// The file operations of saving recovered files, in one place so that names from a disk never steer a
// path: the safe leaf name every path component from a disk goes through, creating a saved file
// without following links and without execute bits, numbering duplicates, and setting stored times.
#pragma once

#include "core/startup/Result.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace recovery {

class IProgress;

// A name from a disk as one path component: "", "." and ".." become "_", "__"-style names; "/", "\",
// NUL and control characters become "_"; at most 255 UTF-8 bytes (cut on a character boundary); on a
// FAT or NTFS target (or on Windows) trailing dots and spaces go and reserved device names get a "_".
std::string SafeLeafName(const std::u16string& Name, bool TargetIsFatOrNtfs);
// True when the folder Dir lies on a FAT or NTFS file system (vfat, msdos, exfat, ntfs, fuseblk).
bool IsFatOrNtfsTarget(const std::filesystem::path& Dir);
// True when Path (made absolute, "." and ".." folded) lies inside Dir.
bool LiesUnder(const std::filesystem::path& Path, const std::filesystem::path& Dir);
// Leaf, or "stem (1).ext", "stem (2).ext", ... : the first name that does not exist in Dir.
std::filesystem::path UniqueFileName(const std::filesystem::path& Dir, const std::string& Leaf);
// The first of Dir + Leaf, Dir + Leaf0, Leaf1, ... that is not an existing folder (AutoRenameDuplicates).
std::filesystem::path UniqueFolderName(const std::filesystem::path& Dir, const std::string& Leaf);

// A new file opened for writing: created exclusively, links not followed, mode 0644 at most.
class TSaveFile {
public:
    TSaveFile() = default;
    TSaveFile(const TSaveFile&) = delete;
    TSaveFile& operator=(const TSaveFile&) = delete;
    ~TSaveFile();

    Result<void> Create(const std::filesystem::path& Path);
    bool Write(const std::uint8_t* Data, std::size_t Count);
    // Writes at Offset without moving the end where Write goes on (a header whose sizes come last).
    bool WriteAt(std::uint64_t Offset, const std::uint8_t* Data, std::size_t Count);
    bool Close();
    bool IsOpen() const { return Handle >= 0; }

private:
    int Handle = -1;
};

// Sets the last-write and last-access times of a saved file from DOS date/time words (local time).
bool SetSavedFileTimes(const std::filesystem::path& Path, std::uint16_t ModifiedDate,
                       std::uint16_t ModifiedTime, std::uint16_t AccessedDate, std::uint16_t AccessedTime);
// The read-only attribute: the file's write bits are cleared.
bool SetSavedFileReadOnly(const std::filesystem::path& Path);
// Bytes available to the user on the file system of Dir; 0 when unknown.
std::uint64_t FreeSpaceOf(const std::filesystem::path& Dir);
// The progress window's texts while Target is written: "Saving files..." and its name, cut to 30
// characters for display. Nothing without a window.
void ShowSavingStatus(IProgress* StatusDialog, const std::filesystem::path& Target);

} // namespace recovery
