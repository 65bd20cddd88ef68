// FAT images for the directory, file and saving tests, made at test time by mkfs.fat and mtools (with
// the C.UTF-8 locale and code page 1252) and cached in the build folder: a volume of each FAT type with
// long and non-ASCII names, a fragmented live file, deleted files and a folder removed by mdeltree; a
// FAT12 volume whose root is completely full; and the bundled sample disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace recovery::test {

struct TFixtureFile {
    std::string Path; // below the volume's root, "/" between folders
    std::size_t Size = 0;
    bool Deleted = false;
    int Seed = 0; // the content: see FixtureContent
};

// The files every FAT fixture volume holds (the FAT32 one also "Stor fil.bin" and "høyt bilde.jpg",
// a deleted file above cluster 0xFFFF whose high cluster word was cleared).
const std::vector<TFixtureFile>& FixtureFiles(int FATType);
// Byte i of a fixture file: a JPEG or PNG header where the name says so, then (i*31 + Seed*17 + i/251).
std::vector<std::uint8_t> FixtureContent(const TFixtureFile& File);
// The fixture volume of FAT type 12, 16 or 32 (one sector per cluster); "" when a tool is missing.
std::filesystem::path FatFixtureImage(int FATType);
// The bytes of an image file (read in one piece: fast under the sanitizers).
std::vector<std::uint8_t> LoadImage(const std::filesystem::path& File);
// A FAT12 volume with a 16-entry root directory filled up; its first data cluster holds records that
// would read as directory entries. "" when a tool is missing.
std::filesystem::path FullRootImage();
// The sample disk of tools/make-sample-disk.sh, with its manifest beside it ("" when a tool is missing).
std::filesystem::path SampleDiskImage();

} // namespace recovery::test

namespace recovery::test {

// A FAT32 volume filled by mtools ("Arkiv" with "Arkiv/Under", "Bilder", "Rot fil.txt" in the root), its
// root cluster copied into cluster CountOfClusters - 10, then formatted again by mkfs.fat without -C:
// the old folders and the copy lie in free clusters. "" when a tool is missing.
std::filesystem::path FatReformatImage();
const std::vector<TFixtureFile>& ReformatFiles();
// A FAT16 volume whose last root entry, the folder "LAST" (with two files), was zeroed.
std::filesystem::path FatZeroedRootEntryImage();
const std::vector<TFixtureFile>& ZeroedEntryFiles();
// A volume of FAT type 12, 16 or 32 where "DCIM" was filled file by file until its directory grew over
// three clusters among its files, a folder "Gammel" with a sub-folder and some loose files were
// added, and then DCIM, Gammel and two loose files were deleted (mdeltree, mdel).
std::filesystem::path FatGrownFolderImage(int FATType);
const std::vector<TFixtureFile>& GrownFolderFiles();

} // namespace recovery::test
