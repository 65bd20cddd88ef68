// The file side of saving: the one safe leaf name every name from a disk goes through, duplicate
// numbering, the created file that follows no link and has no execute bits, paths kept under the
// target, stored times, and the built-in header table of the cluster-combination search.
#include "core/model/SaveFiles.h"

#include "core/model/DosTime.h"
#include "core/model/HeaderTest.h"
#include "core/startup/NativeText.h"
#include "tests/support/TempDir.h"

#include <ctime>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace recovery::test {
namespace {

// The last-write time of a file in local time.
bool ModifiedTime(const std::filesystem::path& File, std::tm& Modified) {
#ifdef _WIN32
    struct _stat64 info {};
    if (_wstat64(File.c_str(), &info) != 0) {
        return false;
    }
    const std::time_t stamp = info.st_mtime;
    return localtime_s(&Modified, &stamp) == 0;
#else
    struct stat info {};
    if (stat(File.c_str(), &info) != 0) {
        return false;
    }
    const std::time_t stamp = info.st_mtime;
    return localtime_r(&stamp, &Modified) != nullptr;
#endif
}

TEST(SafeLeafNameTest, NamesFromADiskBecomeOneHarmlessPathComponent) {
    struct TRow {
        std::u16string Name;
        bool FatTarget;
        std::string Expect;
        std::string OnWindows = {}; // where Windows differs: its targets always follow the FAT/NTFS rules
    };
    const std::vector<TRow> rows = {
        {u"Café de Flore.jpg", false, "Café de Flore.jpg"},
        {u"", false, "_"},
        {u".", false, "_"},
        {u"..", false, "__", "_"},
        {u"../../etc/passwd", false, ".._.._etc_passwd"},
        {u"a\\b", false, "a_b"},
        {std::u16string(u"nul\0byte", 8), false, "nul_byte"},
        {u"tab\there", false, "tab_here"},
        {u"trailing. ", false, "trailing. ", "trailing"},
        {u"trailing. ", true, "trailing"},
        {u"CON", true, "_CON"},
        {u"com1.txt", true, "_com1.txt"},
        {u"CON", false, "CON", "_CON"},
        {u"what?.txt", false, "what?.txt", "what_.txt"},
        {std::u16string(u"lone ") + char16_t(0xDC01), false, "lone \xEF\xBF\xBD"},
        {u"what?.txt", true, "what_.txt"},
        {u"...", true, "_"},
    };
    for (const TRow& row : rows) {
#ifdef _WIN32
        const std::string& expect = row.OnWindows.empty() ? row.Expect : row.OnWindows;
#else
        const std::string& expect = row.Expect;
#endif
        EXPECT_EQ(SafeLeafName(row.Name, row.FatTarget), expect) << expect;
    }
    // At most 255 bytes, cut on a character boundary.
    const std::string cut = SafeLeafName(std::u16string(200, u'ü'), false);
    EXPECT_EQ(cut.size(), 254u);
    for (std::size_t i = 0; i < cut.size(); i += 2) {
        EXPECT_EQ(cut.substr(i, 2), "ü");
    }
}

TEST(SaveFilesTest, DuplicatesAreNumberedAndNothingIsWrittenOver) {
    const std::filesystem::path dir = MakeTempDir("dup");
    EXPECT_EQ(UniqueFileName(dir, "photo.jpg"), dir / "photo.jpg");
    WriteFile(dir / "photo.jpg", "first");
    EXPECT_EQ(UniqueFileName(dir, "photo.jpg"), dir / "photo (1).jpg");
    WriteFile(dir / "photo (1).jpg", "second");
    EXPECT_EQ(UniqueFileName(dir, "photo.jpg"), dir / "photo (2).jpg");
    EXPECT_EQ(UniqueFileName(dir, "README"), dir / "README");
#ifndef _WIN32
    // A dangling link counts as taken: the new file never goes through it.
    std::filesystem::create_symlink(dir / "nowhere", dir / "link.txt");
    EXPECT_EQ(UniqueFileName(dir, "link.txt"), dir / "link (1).txt");
#endif
    WriteFile(dir / PathFromUtf8("Großeltern €.png"), "x");
    EXPECT_EQ(UniqueFileName(dir, "Großeltern €.png"), dir / PathFromUtf8("Großeltern € (1).png"))
        << "letters kept";
    std::filesystem::create_directory(dir / "Fotos");
    EXPECT_EQ(UniqueFolderName(dir, "Fotos"), dir / "Fotos0");
}

#ifdef _WIN32
TEST(SaveFilesTest, SavedFilesAreCreatedExclusivelyWithoutFollowingLinks) {
    GTEST_SKIP() << "Linux-only: symbolic links and mode bits";
}
#else
TEST(SaveFilesTest, SavedFilesAreCreatedExclusivelyWithoutFollowingLinks) {
    const std::filesystem::path dir = MakeTempDir("create");
    const std::filesystem::path outside = MakeTempDir("outside") / "victim";
    WriteFile(outside, "keep");
    std::filesystem::create_symlink(outside, dir / "evil");
    TSaveFile link;
    EXPECT_FALSE(link.Create(dir / "evil").Ok());
    EXPECT_EQ(ReadFile(outside), "keep");
    TSaveFile file;
    ASSERT_TRUE(file.Create(dir / "new.bin").Ok());
    const std::uint8_t bytes[] = {1, 2, 3};
    EXPECT_TRUE(file.Write(bytes, 3));
    EXPECT_TRUE(file.Close());
    struct stat info {};
    ASSERT_EQ(stat((dir / "new.bin").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0111, 0u) << "no execute bits";
    EXPECT_EQ(info.st_mode & 0002, 0u) << "not world-writable";
    TSaveFile again;
    EXPECT_FALSE(again.Create(dir / "new.bin").Ok()) << "an existing file is never replaced";
}
#endif

TEST(SaveFilesTest, ASavedFileIsNewAndKeepsItsNonAsciiName) {
    const std::filesystem::path dir = MakeTempDir("create-name") / PathFromUtf8("Ziel ä €");
    std::filesystem::create_directories(dir);
    const std::filesystem::path path =
        dir / PathFromUtf8(SafeLeafName(u"Weihnachten bei Müllers.jpg", false));
    TSaveFile file;
    ASSERT_TRUE(file.Create(path).Ok());
    const std::uint8_t bytes[] = {0xFF, 0xD8, 0xFF};
    EXPECT_TRUE(file.Write(bytes, 3));
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(ReadFile(dir / PathFromUtf8("Weihnachten bei Müllers.jpg")), "\xFF\xD8\xFF");
    TSaveFile again;
    EXPECT_FALSE(again.Create(path).Ok()) << "an existing file is never replaced";
}

TEST(SaveFilesTest, PathsMustLieUnderTheTarget) {
    const std::filesystem::path dir = MakeTempDir("under");
    EXPECT_TRUE(LiesUnder(dir / "a" / "b.txt", dir));
    EXPECT_FALSE(LiesUnder(dir / ".." / "b.txt", dir));
    EXPECT_FALSE(LiesUnder(dir, dir));
    EXPECT_FALSE(LiesUnder(dir.parent_path() / PathFromUtf8(PathToUtf8(dir.filename()) + "x") / "f", dir));
    const std::filesystem::path umlauts = dir / PathFromUtf8("Größe €");
    EXPECT_TRUE(LiesUnder(umlauts / PathFromUtf8("Café.txt"), umlauts));
    EXPECT_FALSE(LiesUnder(dir / PathFromUtf8("Größe") / "x", umlauts));
}

TEST(SaveFilesTest, StoredTimesAreSetOnTheSavedFile) {
    const std::filesystem::path file = MakeTempDir("times") / "f.txt";
    WriteFile(file, "x");
    ASSERT_TRUE(SetSavedFileTimes(file, EncodeDosDate(2023, 6, 3), EncodeDosTime(16, 22, 40), 0, 0));
    std::tm local{};
    ASSERT_TRUE(ModifiedTime(file, local));
    EXPECT_EQ(local.tm_year + 1900, 2023);
    EXPECT_EQ(local.tm_mon + 1, 6);
    EXPECT_EQ(local.tm_mday, 3);
    EXPECT_EQ(local.tm_hour, 16);
    EXPECT_EQ(local.tm_min, 22);
    EXPECT_FALSE(SetSavedFileTimes(file, 0, 0, 0, 0)) << "date 0 leaves the time alone";
}

TEST(HeaderTestTest, AHeaderMatchesOnlyItsOwnExtensionType) {
    const std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE1, 0, 0};
    const std::vector<std::uint8_t> pdf = {'%', 'P', 'D', 'F', '-', '1'};
    const IHeaderTest& test = CurrentHeaderTest();
    EXPECT_TRUE(test.MatchesHeader(jpeg, u"IMG_0042.JPG"));
    EXPECT_TRUE(test.MatchesHeader(jpeg, u"photo.jpeg"));
    EXPECT_FALSE(test.MatchesHeader(jpeg, u"report.pdf"));
    EXPECT_TRUE(test.MatchesHeader(pdf, u"report.pdf"));
    EXPECT_FALSE(test.MatchesHeader(pdf, u"notes.txt")) << "a type without a header never matches";
    EXPECT_FALSE(test.MatchesHeader(std::span(jpeg.data(), 2), u"a.jpg")) << "too short";
    EXPECT_FALSE(test.MatchesHeader(jpeg, u"noextension"));

    struct TAlways final : IHeaderTest {
        bool MatchesHeader(std::span<const std::uint8_t>, const std::u16string&) const override {
            return true;
        }
    } always;
    SetHeaderTest(&always);
    EXPECT_TRUE(CurrentHeaderTest().MatchesHeader(pdf, u"notes.txt"));
    SetHeaderTest(nullptr);
    EXPECT_FALSE(CurrentHeaderTest().MatchesHeader(pdf, u"notes.txt"));
}

} // namespace
} // namespace recovery::test
