#include "core/startup/U3.h"

#include "core/startup/NativeText.h"

#include <filesystem>
#include <map>
#include <string>

namespace recovery {

namespace {

// The variables as UTF-8 (read wide on Windows), kept as long as the cached information below.
const char* EnvironmentLookup(const char* Name) {
    static std::map<std::string, std::string> Values;
    const std::optional<std::string> value = EnvironmentUtf8(Name);
    if (!value) {
        return nullptr;
    }
    return Values.insert_or_assign(Name, *value).first->second.c_str();
}

// Read on first use and kept: the environment of a U3 launch does not change while the program runs.
const TU3Info& CachedU3Info() {
    static const TU3Info Info = ReadU3Info(&EnvironmentLookup);
    return Info;
}

} // namespace

TU3Info ReadU3Info(const char* (*Lookup)(const char*)) {
    TU3Info Info;
    if (Lookup == nullptr) {
        return Info;
    }
    const char* Available = Lookup("U3_IS_DEVICE_AVAILABLE");
    Info.IsU3Device = Available != nullptr && *Available != '\0';
    // The data path means something only on a U3 device, so it is not even read elsewhere.
    if (Info.IsU3Device) {
        const char* Path = Lookup("U3_APP_DATA_PATH");
        if (Path != nullptr) {
            Info.U3AppDataPath = Path;
        }
    }
    return Info;
}

bool IsU3Device() {
    return CachedU3Info().IsU3Device;
}

const std::string& U3AppDataPath() {
    return CachedU3Info().U3AppDataPath;
}

std::string GetU3OptionsFile() {
    // "\" on Windows, "/" here: the platform's own separator.
    const char Separator = static_cast<char>(std::filesystem::path::preferred_separator);
    return U3AppDataPath() + Separator + "options.ini";
}

} // namespace recovery
