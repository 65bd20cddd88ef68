// Text at the edges: paths made from UTF-8 and UTF-16 and turned back into text keep every letter (on
// Windows through the wide system calls, not the ANSI code page), a real file of such a name is found
// again under it, damaged text becomes U+FFFD instead of an error, and environment values come as UTF-8.
#include "core/startup/NativeText.h"

#include "core/startup/Format.h"
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <regex>

namespace recovery {
namespace {

const char* const Names[] = {
    "Café de Flore.jpg", "Familienfoto Großeltern.png",
    "Preis 5 €",         "Sacré-Cœur",
    "日本語のファイル",  "Emoji 😀 name",
    "plain.txt",
};

TEST(NativeTextTest, PathsKeepEveryLetterBothWays) {
    for (const char* name : Names) {
        SCOPED_TRACE(name);
        const std::filesystem::path path = PathFromUtf8(name);
        EXPECT_EQ(PathToUtf8(path), name);
        EXPECT_EQ(PathToUtf16(path), ToUtf16(name));
        EXPECT_EQ(PathFromUtf16(ToUtf16(name)), path);
#ifdef _WIN32
        const std::u16string wide = ToUtf16(name);
        EXPECT_EQ(path.native(), std::wstring(wide.begin(), wide.end())) << "the system's own UTF-16";
#else
        EXPECT_EQ(path.native(), name) << "the bytes as they are";
#endif
    }
}

TEST(NativeTextTest, AFileOfSuchANameIsFoundAgainUnderIt) {
    const std::filesystem::path dir = test::MakeTempDir("names") / PathFromUtf8("Ordner äöü €");
    for (const char* name : Names) {
        test::WriteFile(dir / PathFromUtf8(name), name);
    }
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = PathToUtf8(entry.path().filename());
        found.push_back(name);
        EXPECT_EQ(test::ReadFile(entry.path()), name);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> expected(std::begin(Names), std::end(Names));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
}

TEST(NativeTextTest, DamagedTextBecomesTheReplacementCharacter) {
    // An unpaired surrogate (a name from a damaged disk) in either half of a pair.
    const std::u16string lead = std::u16string(u"a") + char16_t(0xD800) + u"b";
    const std::u16string trail = std::u16string(u"a") + char16_t(0xDC00);
    EXPECT_EQ(PathToUtf8(PathFromUtf16(lead)), "a\xEF\xBF\xBD"
                                               "b");
    EXPECT_EQ(PathToUtf8(PathFromUtf16(trail)), "a\xEF\xBF\xBD");
#ifdef _WIN32
    // Bytes that are no UTF-8 cannot name a Windows file: they become U+FFFD.
    EXPECT_EQ(PathToUtf8(PathFromUtf8("x\xFFy")), "x\xEF\xBF\xBDy");
#else
    // A Linux file name is bytes: they are kept, so such a file can still be opened.
    EXPECT_EQ(PathFromUtf8("x\xFFy").native(), "x\xFFy");
#endif
}

TEST(NativeTextTest, EnvironmentValuesComeAsUtf8) {
    const char* const name = "RECOVERY_NATIVE_TEXT_TEST";
    EXPECT_EQ(EnvironmentUtf8(name), std::nullopt);
#ifdef _WIN32
    ASSERT_EQ(_wputenv_s(L"RECOVERY_NATIVE_TEXT_TEST", L"C:\\Benutzer\\J\u00fcrgen \u20ac"), 0);
#else
    ASSERT_EQ(setenv(name, "C:\\Benutzer\\Jürgen €", 1), 0);
#endif
    EXPECT_EQ(EnvironmentUtf8(name), "C:\\Benutzer\\Jürgen €");
#ifdef _WIN32
    _wputenv_s(L"RECOVERY_NATIVE_TEXT_TEST", L"");
#else
    unsetenv(name);
#endif
    EXPECT_EQ(EnvironmentUtf8(name), std::nullopt);
}

// Paths become text only through the helpers: no path::string() and its kin in the core or the
// command-line program outside the POSIX platform folders, where a file name is its bytes.
TEST(NativeTextTest, NoSourceTurnsAPathIntoTextBehindTheHelpers) {
    const std::regex conversion(R"(\.(string|u8string|u16string|wstring|generic_string)\(\))");
    const std::filesystem::path root = std::filesystem::path(RECOVERY_TEST_SOURCE_DIR);
    std::size_t scanned = 0;
    for (const char* folder : {"core", "cli"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
            const std::filesystem::path& file = entry.path();
            std::string relative = PathToUtf8(std::filesystem::relative(file, root));
            std::replace(relative.begin(), relative.end(), '\\', '/');
            const std::string extension = PathToUtf8(file.extension());
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h") ||
                relative.find("/platform/posix/") != std::string::npos) {
                continue;
            }
            ++scanned;
            const std::string text = test::ReadFile(file);
            std::smatch match;
            EXPECT_FALSE(std::regex_search(text, match, conversion))
                << relative << ": " << match.str() << " (use PathToUtf8 or PathToUtf16)";
        }
    }
    EXPECT_GT(scanned, 100u) << "the sources were not found below " << PathToUtf8(root);
}

} // namespace
} // namespace recovery
