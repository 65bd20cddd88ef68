// Fuzzes the end searches of the camera formats, TIFF (and the raw formats built on it), CRW, X3F and
// RAF, with the input as the file's data: offsets and counts of their directories are followed only
// inside the data. An end may lie past the data (the caller only ever shortens a file), but it is an
// offset or -1.
#include "core/raw/FileEnds.h"
#include "core/raw/ImageDetection.h"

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
    recovery::TImageDetection detection;
    for (const std::int64_t end : {detection.TiffEnd(read, size), detection.CrwEnd(read, size),
                                   detection.X3fEnd(read, size), detection.RafEnd(read, size)}) {
        if (end < -1) {
            std::abort();
        }
    }
    return 0;
}
