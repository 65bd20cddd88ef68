// Fuzzes the LZNT1 decoder with the input as one compression unit's stored bytes. The first byte picks
// the output size (a whole 16-cluster unit of 512-byte or 4 KiB clusters, or an odd size that cuts a
// chunk); a successful decode must stay inside the output and leave zeros after FinalSize.
#include "core/ntfs/Lznt1.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    if (Size == 0) {
        return 0;
    }
    static const std::size_t outputSizes[] = {65536, 8192, 4096, 4095, 1, 0, 12288, 65535};
    const std::size_t outputSize = outputSizes[Data[0] % (sizeof outputSizes / sizeof outputSizes[0])];
    // Copies of exactly the right sizes, so that the sanitizer sees any access past either end.
    const std::vector<std::uint8_t> compressed(Data + 1, Data + Size);
    std::vector<std::uint8_t> uncompressed(outputSize, 0xCD);
    std::size_t finalSize = 0;
    if (recovery::ntfs::Lznt1Decompress(compressed, uncompressed, finalSize)) {
        if (finalSize > uncompressed.size()) {
            std::abort();
        }
        for (std::size_t i = finalSize; i < uncompressed.size(); ++i) {
            if (uncompressed[i] != 0) {
                std::abort();
            }
        }
    }
    return 0;
}
