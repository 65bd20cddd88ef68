#include "core/startup/AppControl.h"

namespace recovery {

// No outside launcher exists on Linux, so there is no block to publish and nothing can fail.
bool CreateAppControl(const std::string& /*Identifier*/, bool /*Publish*/) {
    return true;
}

} // namespace recovery
