// Fuzzes the session reader: any byte string is either refused as damaged or parsed into drives with
// their items; nothing in between may crash, loop or allocate without bound.
#include "core/model/SessionFile.h"
#include "core/startup/ProgramContext.h"

#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    recovery::TProgramContext context;
    context.DebugLevel = 0;
    recovery::ParseSession(std::span<const std::uint8_t>(Data, Size));
    return 0;
}
