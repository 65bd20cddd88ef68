#include "tests/support/FakeSysfs.h"

#include "tests/support/TempDir.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace recovery::test {

namespace fs = std::filesystem;

namespace {

void WriteAttribute(const fs::path& Path, const std::string& Value) {
    WriteFile(Path, Value + "\n");
}

// mountinfo writes space, tab, newline and backslash as octal escapes.
std::string EscapeMountField(const std::string& Text) {
    std::string out;
    for (const char c : Text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
            const auto value = static_cast<unsigned char>(c);
            out.push_back('\\');
            out.push_back(static_cast<char>('0' + ((value >> 6) & 7)));
            out.push_back(static_cast<char>('0' + ((value >> 3) & 7)));
            out.push_back(static_cast<char>('0' + (value & 7)));
        } else {
            out.push_back(c);
        }
    }
    return out;
}

} // namespace

std::string FakeImageBytes(std::uint64_t Seed, std::uint64_t Offset, std::size_t Length) {
    std::string bytes(Length, '\0');
    for (std::size_t i = 0; i < Length; ++i) {
        const std::uint64_t position = Offset + i;
        const std::uint64_t word = (position / 8 * 8) ^ (Seed * 0x9E3779B97F4A7C15ULL);
        bytes[i] = static_cast<char>(static_cast<std::uint8_t>(word >> (8 * (position % 8))));
    }
    return bytes;
}

TFakeSysfs::TFakeSysfs() : RootDir(MakeTempDir("fakesys")) {
    fs::create_directories(RootDir / "sys" / "block");
    fs::create_directories(RootDir / "sys" / "devices");
    fs::create_directories(RootDir / "dev");
    WriteFile(RootDir / "mountinfo", "");
}

TDiskIOConfig TFakeSysfs::Config() const {
    TDiskIOConfig config;
    config.SysRoot = (RootDir / "sys").string();
    config.DevRoot = (RootDir / "dev").string();
    config.MountInfo = (RootDir / "mountinfo").string();
    config.UseDirectIO = true;
    return config;
}

fs::path TFakeSysfs::BlockDir(const std::string& Name) const {
    return RootDir / "sys" / "block" / Name;
}

fs::path TFakeSysfs::Node(const std::string& Name) const {
    return RootDir / "dev" / Name;
}

std::uint64_t TFakeSysfs::SeedOf(const std::string& Name) {
    std::uint64_t hash = 1469598103934665603ULL; // FNV-1a
    for (const char c : Name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    return hash;
}

void TFakeSysfs::WriteImage(const std::string& Name, std::uint64_t Bytes) const {
    std::ofstream out(Node(Name), std::ios::binary | std::ios::trunc);
    constexpr std::uint64_t Chunk = 1 << 20;
    for (std::uint64_t done = 0; done < Bytes; done += Chunk) {
        const auto length = static_cast<std::size_t>(std::min(Chunk, Bytes - done));
        const std::string bytes = FakeImageBytes(SeedOf(Name), done, length);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    if (!out) {
        throw std::runtime_error("cannot write image " + Name);
    }
}

void TFakeSysfs::AddDisk(const std::string& Name, const TFakeDisk& Disk) {
    fs::path dir = BlockDir(Name);
    if (Disk.AsLink) {
        const fs::path target = RootDir / "sys" / "devices" / "pci0000:00" / "block" / Name;
        fs::create_directories(target);
        fs::create_directory_symlink(fs::path("..") / "devices" / "pci0000:00" / "block" / Name, dir);
        dir = target;
    } else {
        fs::create_directories(dir);
    }
    WriteAttribute(dir / "size", std::to_string(Disk.Size512));
    WriteAttribute(dir / "removable", Disk.IsRemovable ? "1" : "0");
    WriteAttribute(dir / "queue" / "logical_block_size", std::to_string(Disk.LogicalBlockSize));
    if (!Disk.DevNumber.empty()) {
        WriteAttribute(dir / "dev", Disk.DevNumber);
    }
    if (Disk.Node) {
        WriteImage(Name, Disk.ImageBytes.value_or(Disk.Size512 * 512));
    }
}

void TFakeSysfs::AddPartition(const std::string& DiskName, const std::string& Name, std::uint32_t Number,
                              std::uint64_t Start512, std::uint64_t Size512, const std::string& Dev,
                              bool Node) {
    const fs::path dir = BlockDir(DiskName) / Name;
    fs::create_directories(dir);
    WriteAttribute(dir / "partition", std::to_string(Number));
    WriteAttribute(dir / "start", std::to_string(Start512));
    WriteAttribute(dir / "size", std::to_string(Size512));
    if (!Dev.empty()) {
        WriteAttribute(dir / "dev", Dev);
    }
    if (Node) {
        WriteImage(Name, Size512 * 512);
    }
}

void TFakeSysfs::AddCdDrive(const std::string& Name, bool Node) {
    const fs::path dir = BlockDir(Name);
    fs::create_directories(dir);
    WriteAttribute(dir / "size", "0");
    WriteAttribute(dir / "removable", "1");
    WriteAttribute(dir / "queue" / "logical_block_size", "2048");
    if (Node) {
        WriteFile(this->Node(Name), "");
    }
}

void TFakeSysfs::SetLoopBackingFile(const std::string& LoopName, const std::string& BackingFile) {
    WriteAttribute(BlockDir(LoopName) / "loop" / "backing_file", BackingFile);
}

void TFakeSysfs::AddMount(const std::string& Source, const std::string& MountPoint,
                          const std::string& FileSystem, const std::string& MajorMinor) {
    const int id = ++MountId;
    std::ofstream out(RootDir / "mountinfo", std::ios::binary | std::ios::app);
    out << id << " 1 " << MajorMinor << " / " << EscapeMountField(MountPoint) << " rw,relatime shared:" << id
        << " - " << FileSystem << " " << EscapeMountField(Source) << " rw\n";
}

void TFakeSysfs::AddStrayFile(const std::string& Name) {
    WriteFile(BlockDir(Name), "not a device\n");
}

} // namespace recovery::test
