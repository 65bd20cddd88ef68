// Disk images for tests: partition-table and boot sectors built in memory field by field, images made
// by the real tools (sfdisk, mkfs.fat, mkntfs) cached in the build folder, and the shared corpus images
// decompressed once into the build folder (never modified in place).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace recovery::test {

struct TPartEntry {
    std::uint8_t Status = 0;
    std::uint8_t Type = 0;
    std::uint32_t Start = 0;
    std::uint32_t Count = 0;
};

// A 512-byte table sector with up to four entries and the boot signature.
std::vector<std::uint8_t> TableSector(const std::vector<TPartEntry>& Entries);
// A FAT16 boot sector of TotalSectors sectors (4 per cluster, 2 FATs of FATSize sectors, 512 root
// entries, 4 reserved) with the label "TESTVOL".
std::vector<std::uint8_t> FatBootSector(std::uint32_t TotalSectors, std::uint16_t FATSize = 32);
// Writes Bytes at Sector into Image (growing it as needed).
void PutSector(std::vector<std::uint8_t>& Image, std::int64_t Sector, const std::vector<std::uint8_t>& Bytes,
               std::size_t SectorSize = 512);

// An image made by a shell script: the script gets the output path as $1 and is run once per build
// folder (the result is cached under its name); GTEST_SKIP when a tool is missing is up to the caller.
std::filesystem::path ToolImage(const std::string& Name, const std::string& Script);
// True when the program is on the PATH (or in /sbin, /usr/sbin).
bool HaveTool(const std::string& Program);
// True when this machine lets us mount a volume through FUSE (/dev/fuse usable and a small ntfs-3g
// mount really works; tried once per process): fixtures written through a mount skip without it.
bool FuseMountsWork();
// The corpus image RelativePath (e.g. "disk/dftt01-ext-part-test-2.dd"), decompressed; "" when the
// corpus is not there.
std::filesystem::path CorpusImage(const std::string& RelativePath);
std::filesystem::path CorpusDir();
// The SHA-256 of a file as hex (through sha256sum).
std::string Sha256Of(const std::filesystem::path& File);
std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& File);

} // namespace recovery::test
