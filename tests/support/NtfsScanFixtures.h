// NTFS volume images for the full-scan tests, made by mkntfs and written through ntfs-3g over FUSE,
// cached in the build folder: a 32 MiB volume with 4 KiB clusters holding a few files and a deleted
// one, a 16 MiB volume with 512-byte clusters, a volume of 16 KiB clusters, and an old volume full of
// files with a newer, smaller volume formatted over its start. The tests place them on disks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace recovery::test {

// The live files of NtfsScanVolume() ("Dir/a.txt", "Dir/Sub/b.txt", "top.bin"); "gone.txt" (the numbers
// 1 to 100) was deleted.
const std::vector<std::string>& NtfsScanLiveFiles();
std::filesystem::path NtfsScanVolume();
// "Annet/c.txt" (the numbers 1 to 5000) on 512-byte clusters.
std::filesystem::path NtfsScanSmallVolume();
// An empty volume of 16 KiB clusters (mkntfs only).
std::filesystem::path NtfsScan16kVolume();
// The old volume: "Mange/filN.txt" for N 0..149 (the numbers 1 to 20 + N) and "Gammelt arkiv/Indre/
// dypt.txt" (1 to 30000); the image with an 8 MiB volume formatted over its start is
// NtfsScanOverVolume(). Both "" without the tools.
std::filesystem::path NtfsScanOldVolume();
std::filesystem::path NtfsScanOverVolume();
constexpr int NtfsScanOldFileCount = 151;

} // namespace recovery::test
