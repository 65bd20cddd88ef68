#include "core/startup/ProgramContext.h"

#include "core/diskio/LDiskIO.h"
#include "core/diskio/PDiskIO.h"

namespace recovery {

namespace {
TProgramContext* gCurrent = nullptr;
}

TProgramContext::TProgramContext(IClock& Clock) : Clock(Clock), Log(Clock), Previous(gCurrent) { gCurrent = this; }

TProgramContext::~TProgramContext() {
    // The logical back-end, then the physical one, both before the log that they may still write to.
    LDiskIO.reset();
    PDiskIO.reset();
    if (gCurrent == this) {
        gCurrent = Previous;
    }
}

TProgramContext* TProgramContext::Current() { return gCurrent; }

} // namespace recovery
