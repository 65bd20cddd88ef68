#include "core/config/ProcessStarter.h"

#include "core/startup/ProgramContext.h"

namespace recovery {

IProcessStarter& CurrentProcessStarter() {
    TProgramContext* program = TProgramContext::Current();
    if (program != nullptr && program->Processes != nullptr) {
        return *program->Processes;
    }
    return SystemProcessStarter();
}

} // namespace recovery
