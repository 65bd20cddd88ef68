#include "core/diskio/platform/posix/Sysfs.h"

#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <system_error>

namespace recovery {

namespace {

namespace fs = std::filesystem;

// sysfs attributes are single short lines; anything longer is not one of ours.
constexpr std::size_t AttributeLimit = 4096;
constexpr std::size_t MountInfoLineLimit = 1 << 16;
// Hard disks take the BIOS numbers 128..255.
constexpr int FirstHardDisk = 128;
constexpr int LastDiskNumber = 255;

bool AllDigits(std::string_view Text) {
    return !Text.empty() &&
           std::all_of(Text.begin(), Text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool AllLower(std::string_view Text) {
    return !Text.empty() &&
           std::all_of(Text.begin(), Text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

bool TakePrefix(std::string_view& Text, std::string_view Prefix) {
    if (Text.substr(0, Prefix.size()) != Prefix) {
        return false;
    }
    Text.remove_prefix(Prefix.size());
    return true;
}

// nvme<controller>n<namespace>; the partitions add p<n> and are refused by the digit test.
bool IsNvmeNamespace(std::string_view Rest) {
    const std::size_t n = Rest.find('n');
    return n != std::string_view::npos && AllDigits(Rest.substr(0, n)) && AllDigits(Rest.substr(n + 1));
}

// Whether a directory entry stands for a device: sysfs lists devices as folders or as links to them.
bool IsDeviceEntry(const fs::directory_entry& Entry) {
    std::error_code error;
    return Entry.is_symlink(error) || Entry.is_directory(error);
}

std::vector<std::string> DeviceNames(const std::string& SysRoot) {
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator it(fs::path(SysRoot) / "block", error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        if (IsDeviceEntry(*it)) {
            names.push_back(it->path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// mountinfo writes space, tab, newline and backslash of paths as \ooo octal escapes.
std::string DecodeOctalEscapes(std::string_view Text) {
    std::string out;
    out.reserve(Text.size());
    for (std::size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] == '\\' && 3 <= Text.size() - i - 1) {
            const std::string_view digits = Text.substr(i + 1, 3);
            if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                const int value = (digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0');
                if (value <= 0xFF) {
                    out.push_back(static_cast<char>(value));
                    i += 3;
                    continue;
                }
            }
        }
        out.push_back(Text[i]);
    }
    return out;
}

std::vector<std::string_view> SplitFields(std::string_view Line) {
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (pos < Line.size()) {
        while (pos < Line.size() && Line[pos] == ' ') {
            ++pos;
        }
        const std::size_t end = std::min(Line.find(' ', pos), Line.size());
        if (end > pos) {
            fields.push_back(Line.substr(pos, end - pos));
        }
        pos = end;
    }
    return fields;
}

} // namespace

TBlockKind ClassifyBlockName(std::string_view Name) {
    std::string_view rest = Name;
    if (TakePrefix(rest, "fd")) {
        return AllDigits(rest) ? TBlockKind::Floppy : TBlockKind::Other;
    }
    if (TakePrefix(rest, "sr")) {
        return AllDigits(rest) ? TBlockKind::CdRom : TBlockKind::Other;
    }
    if (TakePrefix(rest, "loop")) {
        return AllDigits(rest) ? TBlockKind::Loop : TBlockKind::Other;
    }
    rest = Name;
    if (TakePrefix(rest, "sd") || TakePrefix(rest, "xvd") || TakePrefix(rest, "vd") ||
        TakePrefix(rest, "hd")) {
        return AllLower(rest) ? TBlockKind::Disk : TBlockKind::Other;
    }
    rest = Name;
    if (TakePrefix(rest, "nvme")) {
        return IsNvmeNamespace(rest) ? TBlockKind::Disk : TBlockKind::Other;
    }
    rest = Name;
    // mmcblk<n> only: mmcblk<n>boot0, boot1 and rpmb are the card's special areas.
    if (TakePrefix(rest, "mmcblk") || TakePrefix(rest, "dm-") || TakePrefix(rest, "md") ||
        TakePrefix(rest, "nbd")) {
        return AllDigits(rest) ? TBlockKind::Disk : TBlockKind::Other;
    }
    // ram*, zram* and everything unknown are never disks of ours.
    return TBlockKind::Other;
}

std::optional<std::string> ReadAttribute(const fs::path& Path) {
    std::ifstream in(Path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string text(AttributeLimit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) {
        return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(in.gcount()));
    const std::size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos) {
        text.resize(end);
    }
    return text;
}

std::optional<std::uint64_t> ReadNumberAttribute(const fs::path& Path) {
    const std::optional<std::string> text = ReadAttribute(Path);
    if (!text || text->empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const char* begin = text->data();
    const char* end = begin + text->size();
    const auto [ptr, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return value;
}

std::vector<TWholeDisk> ListWholeDisks(const std::string& SysRoot) {
    std::vector<TWholeDisk> disks;
    int nextHardDisk = FirstHardDisk;
    for (const std::string& name : DeviceNames(SysRoot)) {
        const fs::path dir = fs::path(SysRoot) / "block" / name;
        TWholeDisk disk;
        disk.Name = name;
        disk.SysDir = dir;
        disk.Removable = ReadNumberAttribute(dir / "removable").value_or(0) == 1;
        switch (ClassifyBlockName(name)) {
        case TBlockKind::Floppy:
            // Only the two BIOS floppy numbers exist.
            if (name == "fd0" || name == "fd1") {
                disk.Number = name == "fd0" ? 0 : 1;
                disks.push_back(disk);
            } else {
                LogMsg(Format("TPDiskIO: floppy drive %s skipped (only fd0 and fd1 have a number)", {name}));
            }
            continue;
        case TBlockKind::Loop: {
            std::error_code error;
            if (!fs::exists(dir / "loop" / "backing_file", error)) {
                continue; // an unused loop device
            }
            break;
        }
        case TBlockKind::Disk:
            break;
        case TBlockKind::CdRom:
        case TBlockKind::Other:
            continue;
        }
        if (nextHardDisk > LastDiskNumber) {
            LogMsg(Format("TPDiskIO: disk %s skipped (no disk number left)", {name}));
            continue;
        }
        disk.Number = nextHardDisk++;
        disks.push_back(disk);
    }
    std::stable_sort(disks.begin(), disks.end(),
                     [](const TWholeDisk& a, const TWholeDisk& b) { return a.Number < b.Number; });
    return disks;
}

std::vector<TPartitionNode> ListPartitions(const TWholeDisk& Disk) {
    std::vector<TPartitionNode> parts;
    std::error_code error;
    fs::directory_iterator it(Disk.SysDir, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        if (!IsDeviceEntry(*it)) {
            continue;
        }
        const fs::path dir = it->path();
        const std::optional<std::uint64_t> number = ReadNumberAttribute(dir / "partition");
        const std::optional<std::uint64_t> start = ReadNumberAttribute(dir / "start");
        const std::optional<std::uint64_t> size = ReadNumberAttribute(dir / "size");
        if (!number || !start || !size || *number > UINT32_MAX) {
            continue; // not a partition, or one the kernel does not describe
        }
        TPartitionNode part;
        part.Name = dir.filename().string();
        part.SysDir = dir;
        part.Number = static_cast<std::uint32_t>(*number);
        part.Start = *start;
        part.Size = *size;
        parts.push_back(part);
    }
    std::sort(parts.begin(), parts.end(), [](const TPartitionNode& a, const TPartitionNode& b) {
        return a.Number != b.Number ? a.Number < b.Number : a.Name < b.Name;
    });
    return parts;
}

std::vector<std::string> ListCdDrives(const std::string& SysRoot) {
    std::vector<std::string> drives;
    for (const std::string& name : DeviceNames(SysRoot)) {
        if (ClassifyBlockName(name) == TBlockKind::CdRom) {
            drives.push_back(name);
        }
    }
    return drives;
}

std::optional<TMountEntry> ParseMountInfoLine(std::string_view Line) {
    // "36 35 98:0 /root /mnt rw,noatime master:1 - ext4 /dev/sda1 rw": the optional fields end at "-".
    const std::vector<std::string_view> fields = SplitFields(Line);
    const auto separator = std::find(fields.begin(), fields.end(), std::string_view("-"));
    if (separator == fields.end() || separator - fields.begin() < 6 || fields.end() - separator < 3) {
        return std::nullopt;
    }
    TMountEntry entry;
    entry.MajorMinor = std::string(fields[2]);
    entry.MountPoint = DecodeOctalEscapes(fields[4]);
    entry.FileSystem = DecodeOctalEscapes(*(separator + 1));
    entry.Source = DecodeOctalEscapes(*(separator + 2));
    return entry;
}

std::vector<TMountEntry> ReadMountInfo(const std::string& Path) {
    std::vector<TMountEntry> mounts;
    std::ifstream in(Path, std::ios::binary);
    std::string line;
    while (in && std::getline(in, line)) {
        if (line.size() > MountInfoLineLimit) {
            continue;
        }
        if (std::optional<TMountEntry> entry = ParseMountInfoLine(line)) {
            mounts.push_back(std::move(*entry));
        }
    }
    return mounts;
}

const TMountEntry* FindMount(const std::vector<TMountEntry>& Mounts, const std::string& DevRoot,
                             const std::string& Name, const std::string& MajorMinor) {
    const std::string node = (fs::path(DevRoot) / Name).string();
    const std::string systemNode = "/dev/" + Name;
    for (const TMountEntry& mount : Mounts) {
        if (mount.Source == node || mount.Source == systemNode) {
            return &mount;
        }
        if (!MajorMinor.empty() && mount.MajorMinor == MajorMinor) {
            return &mount;
        }
        // /dev/mapper/<name> and /dev/disk/by-*/ sources are links to the kernel's node.
        if (mount.Source.starts_with("/dev/")) {
            std::error_code error;
            const fs::path target = fs::canonical(mount.Source, error);
            if (!error && (target == node || target == systemNode)) {
                return &mount;
            }
        }
    }
    return nullptr;
}

} // namespace recovery
