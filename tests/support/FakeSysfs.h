// A fake kernel device tree for the Linux disk back-ends: <root>/sys/block/... with the attributes the
// back-ends read, <root>/dev/<name> as regular image files of known bytes, and a mountinfo file. A test
// points TDiskIOConfig at it, so the back-ends run their real code without touching a disk.
#pragma once

#include "core/diskio/DiskIOConfig.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace recovery::test {

// The bytes of a fake image: every 8-byte word holds its own byte offset mixed with Seed, little-endian,
// so a piece read from the wrong place, or pieces put together in the wrong order, show at once.
std::string FakeImageBytes(std::uint64_t Seed, std::uint64_t Offset, std::size_t Length);

// A whole disk of the fake tree, described by chained setters: TFakeDisk(8192).Sectors(4096).Removable().
struct TFakeDisk {
    explicit TFakeDisk(std::uint64_t Units) : Size512(Units) {}
    TFakeDisk& Sectors(std::uint32_t Size) {
        LogicalBlockSize = Size;
        return *this;
    }
    TFakeDisk& Removable() {
        IsRemovable = true;
        return *this;
    }
    TFakeDisk& Dev(std::string MajorMinor) {
        DevNumber = std::move(MajorMinor);
        return *this;
    }
    TFakeDisk& NoNode() {
        Node = false;
        return *this;
    }
    TFakeDisk& Image(std::uint64_t Bytes) {
        ImageBytes = Bytes;
        return *this;
    }
    TFakeDisk& Link() {
        AsLink = true;
        return *this;
    }

    std::uint64_t Size512 = 0;            // the sysfs "size": 512-byte units on every disk
    std::uint32_t LogicalBlockSize = 512; // queue/logical_block_size
    bool IsRemovable = false;
    std::string DevNumber;                   // "major:minor", "" for none
    bool Node = true;                        // create <dev>/<name> as an image file
    std::optional<std::uint64_t> ImageBytes; // the image's length, Size512 x 512 when not set
    bool AsLink = false; // the block/ entry is a link into devices/, as the kernel makes it
};

class TFakeSysfs {
public:
    TFakeSysfs();

    const std::filesystem::path& Root() const { return RootDir; }
    TDiskIOConfig Config() const;
    // <root>/sys/block/<Name>, the folder of a whole disk or CD/DVD drive.
    std::filesystem::path BlockDir(const std::string& Name) const;
    std::filesystem::path Node(const std::string& Name) const;
    // The seed of the bytes of Name's image (see FakeImageBytes).
    static std::uint64_t SeedOf(const std::string& Name);

    void AddDisk(const std::string& Name, const TFakeDisk& Disk);
    // A partition of a disk added before; Start and Size in 512-byte units. The node image holds the
    // partition's own bytes, Size x 512 of them.
    void AddPartition(const std::string& DiskName, const std::string& Name, std::uint32_t Number,
                      std::uint64_t Start512, std::uint64_t Size512, const std::string& Dev = "",
                      bool Node = true);
    void AddCdDrive(const std::string& Name, bool Node = true);
    // Gives a loop device a backing file, which makes it a disk of ours.
    void SetLoopBackingFile(const std::string& LoopName, const std::string& BackingFile);
    // Writes one mountinfo line; MountPoint and Source are escaped as the kernel escapes them.
    void AddMount(const std::string& Source, const std::string& MountPoint, const std::string& FileSystem,
                  const std::string& MajorMinor = "0:0");
    // A block/ entry that is a plain file (not a device), which a back-end must ignore.
    void AddStrayFile(const std::string& Name);
    // Writes an image file of Bytes known bytes for Name (used by AddDisk and AddPartition).
    void WriteImage(const std::string& Name, std::uint64_t Bytes) const;

private:
    std::filesystem::path RootDir;
    int MountId = 20;
};

} // namespace recovery::test
