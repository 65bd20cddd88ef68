// Fuzzes whole small images as the program opens them, seeded with exFAT volumes: the
// drives found are mounted, every folder is listed with its deleted entries and every file is saved.
#include "fuzz/VolumeWalk.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    recovery::fuzz::WalkImage(Data, Size);
    return 0;
}
