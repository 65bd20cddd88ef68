// The process port: how the program starts other programs (the browser command, help pages, the
// update, later the mail viewer). Always an argument vector, never a shell command line, so an address
// or file name stays one argument whatever it contains. Tests install a fake that records the vectors.
#pragma once

#include "core/startup/Result.h"

#include <string>
#include <vector>

namespace recovery {

class IProcessStarter {
public:
    virtual ~IProcessStarter() = default;
    // Starts Arguments[0] (looked up in PATH when it has no folder) with the rest as its arguments,
    // without waiting. Hidden asks for no window where the system has such a notion.
    virtual Result<void> StartProcess(const std::vector<std::string>& Arguments, bool Hidden) = 0;
    // Opens a document or address with the desktop's handler ("xdg-open" on Linux).
    virtual Result<void> OpenDocument(const std::string& Target) = 0;
};

// The system's process starter (posix_spawn on Linux, CreateProcessW and ShellExecuteW on Windows).
IProcessStarter& SystemProcessStarter();

// The context's starter, or the system's when the context has none.
IProcessStarter& CurrentProcessStarter();

} // namespace recovery
