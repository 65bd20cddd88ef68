// Fuzzes the format walkers that find a raw file's end (JPEG, PNG, GIF, PDF, BMP, WAV) with the input as
// the file's data: every end found must lie inside the data the walker was given, and no read may leave
// it. The ZIP walk and the camera formats' end searches have targets of their own.
#include "core/raw/FileEnds.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const std::vector<std::uint8_t> file(Data, Data + Size);
    const recovery::TFileReader read = [&file](std::int64_t Offset,
                                               std::span<std::uint8_t> Buffer) -> std::size_t {
        if (Offset < 0 || static_cast<std::size_t>(Offset) >= file.size()) {
            return 0;
        }
        const std::size_t n = std::min(Buffer.size(), file.size() - static_cast<std::size_t>(Offset));
        std::memcpy(Buffer.data(), file.data() + Offset, n);
        return n;
    };
    const auto size = static_cast<std::int64_t>(Size);
    for (const char* type : {"JPG", "PNG", "GIF", "PDF", "BMP", "WAV"}) {
        const auto end = recovery::FindFileEnd(type, read, size);
        if (end && (*end <= 0 || *end > size)) {
            std::abort();
        }
    }
    return 0;
}
