// Whether the program runs from a U3 smart drive, read once from the environment.
#pragma once

#include <string>

namespace recovery {

struct TU3Info {
    bool IsU3Device = false;
    std::string U3AppDataPath;
};

// Reads the two U3 variables through getenv-like Lookup (nullptr when absent).
TU3Info ReadU3Info(const char* (*Lookup)(const char*));

bool IsU3Device();
const std::string& U3AppDataPath();
// The U3 folder's "options.ini", which the options store uses on a U3 device.
std::string GetU3OptionsFile();

} // namespace recovery
