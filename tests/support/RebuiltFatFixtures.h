// The disks of the rebuilt-FAT tests, made by sfdisk, mkfs.fat and mtools and cached in the build
// folder: 60 MiB with one FAT16 or FAT32 volume at sector 2048 holding folders three deep (one empty),
// long names and files of text and random bytes; its damaged forms (boot sector and FATs zeroed, or
// only the boot sector, or formatted over); and the tree mcopy reads back from the intact volume.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace recovery::test {

constexpr std::int64_t RebuiltDiskSectors = 122880;
constexpr std::int64_t RebuiltVolumeStart = 2048;

enum class TFatDamage { None, BootSectorZeroed, BootAndFATsZeroed, Reformatted };

// The disk with one FAT volume of FatBits (16 or 32) bits, damaged as asked; "" when a tool is missing.
std::filesystem::path RebuiltFatDisk(int FatBits, TFatDamage Damage);
// The files of a folder tree by their paths below Root ("a/b.txt"), each with its size and a hash of its
// bytes; folders, empty ones too, as "a/" with size -1.
struct TTreeEntry {
    std::int64_t Size = -1;
    std::size_t Hash = 0;
    bool operator==(const TTreeEntry&) const = default;
};
using TTreeListing = std::map<std::string, TTreeEntry>;
TTreeListing ListTree(const std::filesystem::path& Root);
// The tree of the intact volume as mcopy copies it out into Into (made afresh); empty when that fails.
TTreeListing OracleTree(int FatBits, const std::filesystem::path& Into);

} // namespace recovery::test
