// recovery-cli --session and --save-session: a saved scan is read before the command (a damaged or
// truncated file is refused, exit 4) and the drives are written after it.
#include "cli/CliApp.h"
#include "cli/ConsoleText.h"
#include "core/config/Translation.h"
#include "core/diskio/DeviceList.h"
#include "core/model/SessionFile.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/NativeText.h"

namespace recovery::cli {

int LoadSession(TCliContext& Context) {
    const std::string& file = Context.Globals.Session;
    TDeviceList& devices = *Context.Devices;
    Result<TSessionLoadReport> loaded = LoadSessionFile(PathFromUtf8(file), devices, *Context.Drives,
                                                        [&devices] { devices.DetectDevices(nullptr); });
    if (!loaded.Ok()) {
        PrintError(Context, CliText(Format(TR("session %s refused: %s"), {file, loaded.Error().Message})));
        return ExitNoSource;
    }
    for (const std::string& message : loaded.Value().Messages) {
        WriteText(Context.Err, "recovery-cli: warning: " + EscapeForLog(message) + "\n");
    }
    return ExitOk;
}

int SaveSession(TCliContext& Context) {
    const std::string& file = Context.Globals.SaveSession;
    Result<void> saved = SaveSessionFile(PathFromUtf8(file), *Context.Drives);
    if (!saved.Ok()) {
        PrintError(Context, CliText(Format(TR("session %s not saved: %s"), {file, saved.Error().Message})));
        return ExitUsage;
    }
    return ExitOk;
}

} // namespace recovery::cli
