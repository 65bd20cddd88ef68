// Test entry: every test process works in a fresh temporary folder of its own, with its own config and
// runtime folders, so no test sees another's files or the developer's settings.
#include "tests/support/TempDir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace {

void SetVariable(const char* Name, const std::filesystem::path& Value) {
#ifdef _WIN32
    _wputenv_s(std::filesystem::path(Name).c_str(), Value.c_str());
#else
    setenv(Name, Value.c_str(), 1);
#endif
}

// A new folder of a random name below the system's temporary folder (created exclusively).
std::filesystem::path MakeTestRoot() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate = std::filesystem::temp_directory_path() /
                                                ("recovery-test-" + std::to_string(random() % 1000000000));
        std::error_code error;
        if (std::filesystem::create_directory(candidate, error) && !error) {
            std::filesystem::permissions(candidate, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace, error);
            return candidate;
        }
    }
    return {};
}

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const std::filesystem::path root = MakeTestRoot();
    if (root.empty()) {
        std::fputs("cannot create the test folder\n", stderr);
        return 1;
    }
    std::filesystem::create_directories(root / "work");
    std::filesystem::create_directories(root / "config");
    std::filesystem::create_directories(root / "runtime");
    std::filesystem::permissions(root / "runtime", std::filesystem::perms::owner_all);
    SetVariable("XDG_CONFIG_HOME", root / "config");
    SetVariable("XDG_RUNTIME_DIR", root / "runtime");
    SetVariable("LC_ALL", "C.UTF-8");
    std::error_code error;
    std::filesystem::current_path(root / "work", error);
    if (error) {
        std::fprintf(stderr, "chdir: %s\n", error.message().c_str());
        return 1;
    }
    recovery::test::SetTestRoot(root);
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::current_path(root.parent_path(), ignored);
    if (std::getenv("RECOVERY_KEEP_TEST_DIR") == nullptr) {
        std::filesystem::remove_all(root, ignored);
    }
    return result;
}
