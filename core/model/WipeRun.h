// One wipe run over the selected items of a drive whose volume is mounted: each existing file is
// overwritten in place with 0xAA in pieces of at most 2 MiB through the mounted file system and then
// removed, folders are emptied the same way and removed, and every step becomes a line of the report.
#pragma once

#include "core/diskio/WipeAccess.h"
#include "core/model/CustomDirectory.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace recovery {

class TCustomDrive;
class IProgress;

enum class TWipeOutcome : std::uint8_t { Success, WriteErrors, Aborted };

class TWipeRun {
public:
    static constexpr std::size_t BufferSize = 0x200000;
    static constexpr std::uint8_t Pattern = 0xAA;

    // MountPoint is the folder where the drive's volume is mounted; Report receives each report line.
    TWipeRun(TCustomDrive& Drive, std::filesystem::path MountPoint,
             std::function<void(const std::u16string&)> Report);
    virtual ~TWipeRun() = default;

    // Wipes Items (selected rows, in list order): files and folders of the drive's Root tree.
    TWipeOutcome WipeTreeItems(const std::vector<TCustomItem*>& Items);
    // 0 wiped (the item is gone), 2 not opened (the item stays), 3 opened but not wholly overwritten
    // (written up to a failure or a cancel; the file is removed as far as the pass went).
    int WipeFile(TCustomFile& File);
    // 0 done, 1 cancelled, 2 something inside could not be wiped.
    int WipeDirectory(TCustomDirectory& Dir);

    // When set, a file's inode must equal its record number here (NTFS volumes through ntfs-3g).
    std::function<std::optional<std::uint64_t>(const TCustomFile&)> ExpectedInode;

protected:
    // One piece of the overwrite; tests replace it to make a write fail.
    virtual Result<void> WritePiece(TWipeFile& File, std::int64_t Offset, std::span<const std::uint8_t> Bytes,
                                    TWipeError& Error);

private:
    // The folder holding Item, opened name by name from the mount point; the item's own name into Leaf.
    std::optional<TWipeFolder> OpenParentOf(const TCustomItem& Item, std::u16string& Leaf,
                                            std::u16string& Path, TWipeError& Error);
    void Line(const std::u16string& Text) { Report(Text); }
    void Progress();
    bool Cancelled() const;

    TCustomDrive& Drive;
    std::filesystem::path MountPoint;
    std::function<void(const std::u16string&)> Report;
    IProgress* Status = nullptr;
    std::vector<std::uint8_t> Buffer;
    bool WasCancelled = false;
};

} // namespace recovery
