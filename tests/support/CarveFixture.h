// Real files for the raw-scan tests, made once per build folder by tools/carve-fixture.py (ImageMagick
// and Python), and a disk image that holds them at known sectors between random sectors.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace recovery::test {

struct TPlacedFile {
    std::string Type;
    std::int64_t Sector = 0;
    std::int64_t Size = 0;
    std::string Sha256;
    std::string Name;
};

// The fixture folder (image.img, manifest.txt, files/), or an empty path when it cannot be made.
std::filesystem::path CarveFixture();
std::vector<TPlacedFile> CarveManifest();

} // namespace recovery::test
