// An NTFS volume formatted over: filled through ntfs-3g (a folder of 150 small files, then folders with
// a sub-folder and larger files), then formatted again by mkntfs -f, so the old MFT records past the
// new MFT lie in free clusters. Made once per build folder; "" when mkntfs, ntfs-3g or /dev/fuse is
// missing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace recovery::test {

struct TNtfsLostFile {
    std::string Path; // below the old root, "/" between folders
    std::size_t Size = 0;
    int Seed = 0;
};

const std::vector<TNtfsLostFile>& NtfsLostFiles();
// Byte i of a file: (i*31 + Seed*17 + i/251) & 0xFF.
std::string NtfsLostContent(const TNtfsLostFile& File);
std::filesystem::path NtfsReformatImage();
// A new 8 MiB volume holding one live file, "ny fil.txt", resident in its record.
std::filesystem::path NtfsLiveImage();

} // namespace recovery::test
