#include "core/startup/U3.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace recovery {
namespace {

// The environment a lookup sees, and the names it was asked for; a plain function pointer cannot
// capture, so the fake reads these.
std::map<std::string, std::string> gEnvironment;
std::vector<std::string> gAsked;

const char* FakeLookup(const char* Name) {
    gAsked.push_back(Name);
    const auto Found = gEnvironment.find(Name);
    return Found == gEnvironment.end() ? nullptr : Found->second.c_str();
}

TEST(U3, ReadsThePathOnlyOnADevice) {
    struct TRow {
        const char* Name;
        std::map<std::string, std::string> Environment;
        bool IsDevice;
        std::string Path;
        std::vector<std::string> Asked;
    };
    const std::vector<std::string> Both = {"U3_IS_DEVICE_AVAILABLE", "U3_APP_DATA_PATH"};
    const std::vector<std::string> FlagOnly = {"U3_IS_DEVICE_AVAILABLE"};
    const std::vector<TRow> Rows = {
        {"nothing set", {}, false, "", FlagOnly},
        {"device with path",
         {{"U3_IS_DEVICE_AVAILABLE", "1"}, {"U3_APP_DATA_PATH", "E:\\Data"}},
         true,
         "E:\\Data",
         Both},
        {"any non-empty flag",
         {{"U3_IS_DEVICE_AVAILABLE", "no"}, {"U3_APP_DATA_PATH", "/u3"}},
         true,
         "/u3",
         Both},
        {"empty flag", {{"U3_IS_DEVICE_AVAILABLE", ""}, {"U3_APP_DATA_PATH", "/u3"}}, false, "", FlagOnly},
        {"path without flag", {{"U3_APP_DATA_PATH", "/u3"}}, false, "", FlagOnly},
        {"device without path", {{"U3_IS_DEVICE_AVAILABLE", "1"}}, true, "", Both},
    };
    for (const TRow& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        gEnvironment = Row.Environment;
        gAsked.clear();
        const TU3Info Info = ReadU3Info(&FakeLookup);
        EXPECT_EQ(Info.IsU3Device, Row.IsDevice);
        EXPECT_EQ(Info.U3AppDataPath, Row.Path);
        EXPECT_EQ(gAsked, Row.Asked);
    }
}

// The module reads the environment once, on first use; this is the only test of this program that
// touches that state, so setting the variables first decides what it sees.
TEST(U3, ProcessStateComesFromTheEnvironmentOnce) {
    ::setenv("U3_IS_DEVICE_AVAILABLE", "1", 1);
    ::setenv("U3_APP_DATA_PATH", "/media/u3/data", 1);
    EXPECT_TRUE(IsU3Device());
    EXPECT_EQ(U3AppDataPath(), "/media/u3/data");
    EXPECT_EQ(GetU3OptionsFile(), "/media/u3/data/options.ini");

    ::unsetenv("U3_IS_DEVICE_AVAILABLE");
    ::unsetenv("U3_APP_DATA_PATH");
    EXPECT_TRUE(IsU3Device());
    EXPECT_EQ(GetU3OptionsFile(), "/media/u3/data/options.ini");
}

} // namespace
} // namespace recovery
