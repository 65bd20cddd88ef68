// What the file systems' saving code asks of the program context: the options, the port to the user,
// and whether errors are passed over without a box. Null-safe: a context may be missing in a tool.
#pragma once

#include "core/startup/ProgramContext.h"

namespace recovery {

class IUserInteraction;

inline const TOptions* CurrentOptions() {
    const TProgramContext* context = TProgramContext::Current();
    return context != nullptr ? &context->Options : nullptr;
}

inline IUserInteraction* CurrentInteraction() {
    const TProgramContext* context = TProgramContext::Current();
    return context != nullptr ? context->Interaction : nullptr;
}

// True without options (nobody to ask) or with IgnoreAllErrors.
inline bool IgnoringAllErrors() {
    const TOptions* options = CurrentOptions();
    return options == nullptr || options->IgnoreAllErrors;
}

} // namespace recovery
