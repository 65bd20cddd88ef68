// The file-system side of the wipe: folders of a mounted volume opened name by name from its mount
// point (no link followed, no other mount entered), a file opened for overwriting in place (existing,
// not truncated, taken exclusively), written piece by piece straight to the medium and then removed.
#pragma once

#include "core/startup/Result.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace recovery {

// True for a name that is one component: not empty, ".", ".." and without separators or NUL.
bool IsWipeableName(const std::u16string& Name);

// The system's error of the last failed call: its number and text.
struct TWipeError {
    int Code = 0;
    std::string Text;
};

class TWipeFile {
public:
    TWipeFile() = default;
    TWipeFile(const TWipeFile&) = delete;
    TWipeFile& operator=(const TWipeFile&) = delete;
    TWipeFile(TWipeFile&& Other) noexcept;
    TWipeFile& operator=(TWipeFile&& Other) noexcept;
    ~TWipeFile();

    // Writes Bytes at Offset and waits until they reached the medium.
    Result<void> WriteAt(std::int64_t Offset, std::span<const std::uint8_t> Bytes, TWipeError& Error);
    // Leaves the file in place when it closes (it is not the file that was meant).
    void Keep();
    void Close();

    std::int64_t Size = 0;
    std::uint64_t Inode = 0;  // the file's number on its volume (the MFT record on NTFS)
    std::uint64_t Volume = 0; // the device number of the volume holding it
    // One pass may not reach every copy of the data: compressed, sparse, or on a copy-on-write volume.
    bool MayKeepOldData = false;

private:
    friend class TWipeFolder;
#ifdef _WIN32
    void* Handle = nullptr;
#else
    int Fd = -1;
#endif
};

class TWipeFolder {
public:
    TWipeFolder() = default;
    TWipeFolder(const TWipeFolder&) = delete;
    TWipeFolder& operator=(const TWipeFolder&) = delete;
    TWipeFolder(TWipeFolder&& Other) noexcept;
    TWipeFolder& operator=(TWipeFolder&& Other) noexcept;
    ~TWipeFolder();

    // The mount point itself (a folder, not a link).
    static Result<TWipeFolder> OpenRoot(const std::filesystem::path& MountPoint, TWipeError& Error);
    // A sub-folder by its name: refused for a link, a non-folder, or another volume mounted there.
    Result<TWipeFolder> OpenFolder(const std::u16string& Name, TWipeError& Error) const;
    // A regular file for writing, exclusively (a write lease, else an exclusive lock; refused while
    // another program has it open where the system can tell). A read-only file is made writable first,
    // and its mode is restored when the open fails.
    Result<TWipeFile> OpenFile(const std::u16string& Name, TWipeError& Error) const;
    // Removes the file or the empty folder Name (after the pass; on Windows a wiped file is already
    // gone when its handle closes).
    Result<void> RemoveFile(const std::u16string& Name, TWipeError& Error) const;
    Result<void> RemoveFolder(const std::u16string& Name, TWipeError& Error) const;

    std::uint64_t Volume = 0;

private:
#ifdef _WIN32
    std::wstring Path;
#else
    int Fd = -1;
#endif
};

// The mount point of the partition whose device node is DeviceNode, from the mount table MountInfo
// (/proc/self/mountinfo on Linux). NotFound when it is not mounted; refused for anything but a block
// device.
Result<std::filesystem::path> MountPointOfPartition(const std::string& DeviceNode,
                                                    const std::string& MountInfo);

} // namespace recovery
