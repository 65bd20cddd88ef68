// Fuzzes the ZIP walk with the input as a carved archive's data: local headers, data descriptors, the
// central directory and the end record are followed only inside the data, and the archive size found
// must lie inside it.
#include "core/raw/FileEnds.h"
#include "core/raw/ZipFile.h"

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
    recovery::TZipFile zip;
    if (zip.Analyse(read, size) && (zip.ArchiveSize <= 0 || zip.ArchiveSize > size)) {
        std::abort();
    }
    return 0;
}
