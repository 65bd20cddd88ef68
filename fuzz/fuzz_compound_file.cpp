// Fuzzes the compound-file reader with the input as a whole compound file: opening, the in-order walk
// of the root's children and the Office typing must stay inside the data and end on every input.
#include "core/raw/Storage.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const std::vector<std::uint8_t> file(Data, Data + Size);
    recovery::TStorage storage;
    if (storage.Open(file)) {
        std::size_t elements = 0;
        storage.EnumElements([&](const recovery::TStorageElement&) { return ++elements < 100000; });
    }
    std::string type;
    recovery::DetectOfficeType(file, type);
    return 0;
}
