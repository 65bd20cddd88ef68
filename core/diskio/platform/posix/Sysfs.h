// What the kernel's sysfs tree and the mount table say about block devices: which entries are whole
// disks and how the physical back-end numbers them, their partitions, CD/DVD drives, attributes such as
// size and removable, and the first mount of a node. Both Linux back-ends list devices through it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace recovery {

enum class TBlockKind : std::uint8_t { Floppy, Disk, Loop, CdRom, Other };

// The kind a kernel block-device name stands for (loop devices still need a backing file to count).
TBlockKind ClassifyBlockName(std::string_view Name);

// The first line of a small sysfs attribute without its line end; nullopt when it cannot be read.
std::optional<std::string> ReadAttribute(const std::filesystem::path& Path);
// A decimal attribute ("size", "start", "removable"); nullopt when missing or not a plain number.
std::optional<std::uint64_t> ReadNumberAttribute(const std::filesystem::path& Path);

struct TWholeDisk {
    int Number = 0; // 0 and 1 for fd0 and fd1, 128 + n for the n-th other disk in name order
    std::string Name;
    std::filesystem::path SysDir; // <SysRoot>/block/<Name>
    bool Removable = false;
};

// The whole disks under <SysRoot>/block in number order.
std::vector<TWholeDisk> ListWholeDisks(const std::string& SysRoot);

struct TPartitionNode {
    std::string Name;
    std::filesystem::path SysDir;
    std::uint32_t Number = 0; // the "partition" attribute
    std::uint64_t Start = 0;  // in 512-byte units, whatever the disk's sector size
    std::uint64_t Size = 0;   // in 512-byte units
};

// The partitions of one whole disk (sub-folders holding a "partition" attribute), by partition number.
std::vector<TPartitionNode> ListPartitions(const TWholeDisk& Disk);

// The CD/DVD drives (sr*) under <SysRoot>/block in name order.
std::vector<std::string> ListCdDrives(const std::string& SysRoot);

struct TMountEntry {
    std::string MajorMinor; // field 3
    std::string MountPoint; // field 5, escapes decoded
    std::string FileSystem; // first field after " - "
    std::string Source;     // second field after " - ", escapes decoded
};

// One line of /proc/self/mountinfo; nullopt for a line that does not have the format.
std::optional<TMountEntry> ParseMountInfoLine(std::string_view Line);
// Every well-formed line of the file; an unreadable file gives none.
std::vector<TMountEntry> ReadMountInfo(const std::string& Path);
// The first mount of the node Name: its source is <DevRoot>/<Name> or /dev/<Name> (also through a
// link such as /dev/mapper/x), or its device number equals MajorMinor ("" matches none).
const TMountEntry* FindMount(const std::vector<TMountEntry>& Mounts, const std::string& DevRoot,
                             const std::string& Name, const std::string& MajorMinor);

} // namespace recovery
