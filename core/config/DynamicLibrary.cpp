#include "core/config/DynamicLibrary.h"

namespace recovery {

TDynamicLibrary& TDynamicLibrary::operator=(TDynamicLibrary&& Other) noexcept {
    if (this != &Other) {
        Unload();
        Handle = Other.Handle;
        Other.Handle = nullptr;
    }
    return *this;
}

} // namespace recovery
