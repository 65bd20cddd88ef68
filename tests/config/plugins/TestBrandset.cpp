// Test plug-ins for the loader, built several times from this source: TEST_VERSION sets the version
// text, TEST_NO_VERSION_EXPORT and TEST_NO_GETOEMLIB leave an export out, TEST_INIT_RESULT is what Init
// answers. Init reads through the configuration table and logs what it got, so a test sees the table work.
#include "plugin/BrandsetApi.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#ifndef TEST_INIT_RESULT
#define TEST_INIT_RESULT 0
#endif

namespace {

const BrandsetConfigTable* gConfig = nullptr;
std::string gVersion;

std::int32_t BRANDSET_CALL Init(void*) {
    if (gConfig != nullptr) {
        char translated[64];
        gConfig->Translate(gConfig->Context, "  Size ", translated, sizeof translated);
        const std::string product = gConfig->ReadString(gConfig->Context, "main", "productname", "?");
        const std::string line =
            "TestBrandset.Init: product=" + product +
            " width=" + std::to_string(gConfig->ReadInteger(gConfig->Context, "MAIN", "startupwidth", -1)) +
            " wizard=" + std::to_string(gConfig->ReadBool(gConfig->Context, "main", "enableWizard", 0)) +
            " lang=" + gConfig->LanguageCode(gConfig->Context) + " size=" + translated +
            " version=" + gVersion;
        gConfig->DebugBoxAddLine(gConfig->Context, line.c_str());
    }
    return TEST_INIT_RESULT;
}

std::int32_t BRANDSET_CALL RunAfterLanguageIsSet(void*) {
    return 0;
}
std::int32_t BRANDSET_CALL RunUpdate(void*) {
    return 0;
}
void BRANDSET_CALL SetVersion(void*, const char* Version) {
    gVersion = Version != nullptr ? Version : "";
}

const BrandsetLibTable gTable = {
    sizeof(BrandsetLibTable),
    BRANDSET_LIB_VERSION,
    nullptr,
    Init,
    RunAfterLanguageIsSet,
    RunUpdate,
    SetVersion,
};

} // namespace

extern "C" {

BRANDSET_EXPORT const BrandsetConfigTable* BRANDSET_CALL SetOemIniClass(const BrandsetConfigTable* Config) {
    gConfig = Config;
    return Config;
}

#ifndef TEST_NO_GETOEMLIB
BRANDSET_EXPORT const BrandsetLibTable* BRANDSET_CALL GetOemLib(void) {
    return &gTable;
}
#endif

#ifndef TEST_NO_VERSION_EXPORT
BRANDSET_EXPORT std::int32_t BRANDSET_CALL GetOemLibVersion(char* Buffer, std::size_t BufferSize) {
    const std::size_t length = std::strlen(TEST_VERSION);
    if (BufferSize <= length) {
        return 0;
    }
    std::memcpy(Buffer, TEST_VERSION, length + 1);
    return 1;
}
#endif

} // extern "C"
