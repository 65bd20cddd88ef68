#include "core/config/DynamicLibrary.h"

#include "core/startup/Format.h"

#include <cerrno>
#include <dlfcn.h>

namespace recovery {

namespace {
// dlopen reports no error number; ENOEXEC stands for "not a loadable library", ESRCH for a missing export.
thread_local int gLastError = 0;
} // namespace

Result<TDynamicLibrary> TDynamicLibrary::Load(const std::filesystem::path& Path) {
    dlerror();
    void* handle = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        gLastError = ENOEXEC;
        return MakeError(TErrorCode::IoError, reason != nullptr ? reason : "dlopen failed");
    }
    TDynamicLibrary library;
    library.Handle = handle;
    return library;
}

void* TDynamicLibrary::Symbol(const char* Name) const {
    if (Handle == nullptr) {
        return nullptr;
    }
    dlerror();
    void* address = dlsym(Handle, Name);
    if (address == nullptr) {
        gLastError = ESRCH;
    }
    return address;
}

void TDynamicLibrary::Unload() {
    if (Handle != nullptr) {
        dlclose(Handle);
        Handle = nullptr;
    }
}

int TDynamicLibrary::LastSystemError() {
    return gLastError;
}

} // namespace recovery
