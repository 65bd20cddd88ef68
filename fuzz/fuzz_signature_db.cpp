// Fuzzes the signature database reader with the input as a database file (its bodies scrambled with the
// build's constants, so the fuzzer reaches the fields), then indexes what loaded and looks the input up
// as sector data: no read may leave the data, whatever the patterns and size fields say.
#include "core/raw/FileSigDataBase.h"

#include <cstdint>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const std::vector<std::uint8_t> file(Data, Data + Size);
    recovery::TFileSigDataBase base;
    base.LoadFromBytes(file);
    base.BuildIndex();
    std::int64_t size = 0;
    for (const std::size_t length : {Size, Size / 2, std::size_t{1}}) {
        if (length <= Size) {
            const std::vector<std::uint8_t> sector(Data, Data + length);
            base.FindSignature(sector, size);
        }
    }
    return 0;
}
