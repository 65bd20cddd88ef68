// Test entry: every test process works in a fresh temporary folder of its own, with its own config and
// runtime folders, so no test sees another's files or the developer's settings.
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "tests/support/TempDir.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    std::string pattern = (std::filesystem::temp_directory_path() / "recovery-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path root = pattern;
    std::filesystem::create_directories(root / "work");
    std::filesystem::create_directories(root / "config");
    std::filesystem::create_directories(root / "runtime");
    std::filesystem::permissions(root / "runtime", std::filesystem::perms::owner_all);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    if (chdir((root / "work").c_str()) != 0) {
        perror("chdir");
        return 1;
    }
    recovery::test::SetTestRoot(root);
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    if (std::getenv("RECOVERY_KEEP_TEST_DIR") == nullptr) {
        std::filesystem::remove_all(root, ignored);
    }
    return result;
}
