// The registry store of this platform: on Windows the registry itself (run against HKEY_CURRENT_USER,
// under wine in the Windows tests), on Linux the per-user options file that stands in for it. Typed
// values keep their bytes and their letters, and the options make the round trip through it.
#include "core/config/IniRegistryFile.h"
#include "core/config/Options.h"
#include "core/config/SettingsBackend.h"

#include <gtest/gtest.h>
#include <random>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace recovery {
namespace {

// A key of its own below HKEY_CURRENT_USER for each test, removed again at the end.
class RegistryBackendTest : public testing::Test {
protected:
    void SetUp() override {
        std::random_device seed;
        Key = "Software\\RecoveryTests\\Run" + std::to_string(seed() % 100000000);
    }
    void TearDown() override {
#ifdef _WIN32
        const std::u16string key = u"Software\\RecoveryTests";
        RegDeleteTreeW(HKEY_CURRENT_USER, std::wstring(key.begin(), key.end()).c_str());
#endif
    }
    std::string Key;
};

TEST_F(RegistryBackendTest, TypedValuesComeBackAsTheyWereWritten) {
    std::unique_ptr<TSettingsBackend> store = CreateRegistryBackend();
    EXPECT_FALSE(store->OpenKey(TRootKey::CurrentUser, Key, false)) << "a missing key is not made";
    ASSERT_TRUE(store->OpenKey(TRootKey::CurrentUser, Key, true));
    struct TRow {
        std::string Name;
        std::string Text;
    };
    const TRow texts[] = {
        {"Plain", "C:\\Recovered"},
        {"Umlauts", "Größe der Dateien äöü"},
        {"Euro", "Preis 5 €"},
        {"Wide", "日本語のフォルダ"},
        {"Empty", ""},
    };
    for (const TRow& row : texts) {
        EXPECT_TRUE(store->WriteString(row.Name, row.Text)) << row.Name;
    }
    const std::int32_t integers[] = {0, 1, -1, 2147483647, -2147483647 - 1};
    for (std::size_t i = 0; i < std::size(integers); ++i) {
        EXPECT_TRUE(store->WriteInteger("Int" + std::to_string(i), integers[i]));
    }
    const std::vector<std::uint8_t> binary = {0x00, 0xFF, 0x7F, 0x80, 0x0A, 0x0D};
    EXPECT_TRUE(store->WriteBinary("Font", binary));
    ASSERT_TRUE(store->Flush().Ok());
    store->CloseKey();

    std::unique_ptr<TSettingsBackend> again = CreateRegistryBackend();
    ASSERT_TRUE(again->OpenKey(TRootKey::CurrentUser, Key, false));
    for (const TRow& row : texts) {
        SCOPED_TRACE(row.Name);
        EXPECT_TRUE(again->ValueExists(row.Name));
        EXPECT_EQ(again->ReadString(row.Name), row.Text);
    }
    for (std::size_t i = 0; i < std::size(integers); ++i) {
        EXPECT_EQ(again->ReadInteger("Int" + std::to_string(i)), integers[i]);
    }
    EXPECT_EQ(again->ReadBinary("Font"), binary);
    EXPECT_FALSE(again->ValueExists("Missing"));
    EXPECT_EQ(again->ReadInteger("Missing"), std::nullopt);
    // A value of another type is not taken for this one.
    EXPECT_EQ(again->ReadInteger("Umlauts"), std::nullopt);
}

TEST_F(RegistryBackendTest, TheOptionsMakeTheRoundTripThroughTheRegistry) {
    TOptions saved;
    saved.UseIniFile = false;
    saved.LogDriveAccess = false;
    saved.PhysDriveAccess[0] = false;
    saved.PhysDriveAccess[130] = true;
    saved.FileListFont = {"Liberation Sans", 11, 255, -15, 120};
    saved.DeletedChar = u'\u00A7';
    saved.LostMinSize = 4096;
    saved.LostMaxSize = -1;
    saved.allowSavingOnSameDevice = true;
    const TOptionsStoreSettings store{Key, false};
    ASSERT_TRUE(SaveOptions(saved, store, 3000).Ok());

    TOptions loaded;
    loaded.UseIniFile = false;
    ASSERT_TRUE(LoadOptions(loaded, store));
    EXPECT_FALSE(loaded.LogDriveAccess);
    EXPECT_EQ(loaded.PhysDriveAccess, saved.PhysDriveAccess);
    EXPECT_EQ(loaded.FileListFont, saved.FileListFont);
    EXPECT_EQ(loaded.DeletedChar, saved.DeletedChar);
    EXPECT_EQ(loaded.LostMinSize, 4096);
    EXPECT_EQ(loaded.LostMaxSize, -1);
    EXPECT_TRUE(loaded.allowSavingOnSameDevice);
    EXPECT_EQ(loaded.LanguageBaseID, 3000);
}

} // namespace
} // namespace recovery
