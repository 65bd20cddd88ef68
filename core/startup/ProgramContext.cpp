#include "core/startup/ProgramContext.h"

#include "core/config/OEMIni.h"
#include "core/config/OEMSystem.h"
#include "core/config/Translation.h"
#include "core/diskio/LDiskIO.h"
#include "core/diskio/PDiskIO.h"
#include "core/diskio/ReadAheadCache.h"
#include "core/raw/FileSigDataBase.h"

namespace recovery {

namespace {
TProgramContext* gCurrent = nullptr;
}

TProgramContext::TProgramContext(IClock& Clock)
    : Clock(Clock), Log(Clock), ReadAheadCache(std::make_unique<TReadAheadCache>()), Previous(gCurrent) {
    ReadAheadCache->Enabled = Options.EnableCache;
    gCurrent = this;
}

TProgramContext::~TProgramContext() {
    // The logical back-end, then the physical one, both before the log that they may still write to.
    LDiskIO.reset();
    PDiskIO.reset();
    // The plug-in may still call into the configuration and the translation while it unloads.
    OEMPlugin.reset();
    OEMIni.reset();
    Translation.reset();
    if (gCurrent == this) {
        gCurrent = Previous;
    }
}

TProgramContext* TProgramContext::Current() {
    return gCurrent;
}

} // namespace recovery
