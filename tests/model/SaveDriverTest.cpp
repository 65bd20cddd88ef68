// The save driver with names a target cannot take as they are: every file is saved under the name
// SafeLeafName makes of it (never dropped), an unpaired surrogate from a disk becomes U+FFFD, and
// folders and files keep their non-ASCII letters below a target whose own name holds them too.
#include "core/model/SaveDriver.h"

#include "core/diskio/Device.h"
#include "core/model/CustomDirectory.h"
#include "core/model/CustomDrive.h"
#include "core/model/SaveFiles.h"
#include "core/startup/Format.h"
#include "core/startup/NativeText.h"
#include "core/startup/ProgramContext.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <map>

namespace recovery {
namespace {

// A file whose data is its own name as UTF-8 (so each saved file tells which item it came from).
class TNamedFile : public TCustomFile {
public:
    std::uint32_t KindCode() const override { return 1; }
    std::unique_ptr<TCustomItem> CreateEmpty() const override { return std::make_unique<TNamedFile>(); }
    bool SaveTo(const std::filesystem::path& Target, TSaveState&) override {
        TSaveFile file;
        const std::string bytes = ToUtf8(Name);
        return file.Create(Target).Ok() &&
               file.Write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()) && file.Close();
    }
};

// A folder whose children are given, never read from a disk.
class TGivenDirectory : public TCustomDirectory {
public:
    std::uint32_t KindCode() const override { return 2; }
    std::unique_ptr<TCustomItem> CreateEmpty() const override { return std::make_unique<TGivenDirectory>(); }
    bool ReadDirectory() override { return Children.has_value(); }
};

class TGivenDrive : public TCustomDrive {
public:
    const char* ClassName() const override { return "TGIVENDRIVE"; }
    bool MountDrive(bool) override { return true; }
    void CreateRootDirs() override {}
};

// Every file below Dir: its path relative to Dir as UTF-8 -> its content.
std::map<std::string, std::string> SavedFiles(const std::filesystem::path& Dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Dir)) {
        if (entry.is_regular_file()) {
            std::string relative = PathToUtf8(std::filesystem::relative(entry.path(), Dir));
            for (char& c : relative) {
                c = c == '\\' ? '/' : c;
            }
            files[relative] = test::ReadFile(entry.path());
        }
    }
    return files;
}

TEST(SaveDriverTest, EveryNameIsSavedUnderItsSafeFormWithItsLetters) {
    TProgramContext context;
    TGivenDrive drive;
    TGivenDirectory root;
    root.Name = u"Root";
    root.EnsureChildren();
    const auto addFile = [](TCustomDirectory& Parent, const std::u16string& Name) {
        auto file = std::make_unique<TNamedFile>();
        file->Name = Name;
        file->Size = static_cast<std::int64_t>(ToUtf8(Name).size());
        Parent.AddChild(std::move(file));
    };
    auto folder = std::make_unique<TGivenDirectory>();
    folder->Name = u"Familie Müller €";
    folder->EnsureChildren();
    addFile(*folder, u"Familienfoto Großeltern.png");
    addFile(*folder, u"Café.txt");
    root.AddChild(std::move(folder));
    const std::u16string surrogate = std::u16string(u"Bild ") + char16_t(0xD83D) + u".jpg";
    struct TRow {
        std::u16string Name;
        std::string Saved; // below the target, "/" between folders
    };
    const std::vector<TRow> rows = {
        {u"Übersicht.txt", "Übersicht.txt"},
        {u"日本語.txt", "日本語.txt"},
        {u"Emoji 😀.txt", "Emoji 😀.txt"},
        {surrogate, "Bild \xEF\xBF\xBD.jpg"},
        {u"Frage?.txt", "Frage_.txt"},
        {u"a:b*c.txt", "a_b_c.txt"},
        {u"CON", "_CON"},
        {u"Ende. ", "Ende"},
        {u"", "_"},
    };
    for (const TRow& row : rows) {
        addFile(root, row.Name);
    }
    const std::filesystem::path target = test::MakeTempDir("save") / PathFromUtf8("Ziel ä € ß");
    TSaveDriver driver(drive, target);
    ASSERT_TRUE(driver.CheckTarget(0).Ok());
    driver.Start(0);
    // The FAT/NTFS rules for every name: on Windows they always hold, on Linux for such a target.
    ASSERT_TRUE(driver.SaveChildren(root, target, false));
    driver.Finish();

    const std::map<std::string, std::string> saved = SavedFiles(target);
    const bool windowsRules = IsFatOrNtfsTarget(target);
    for (const TRow& row : rows) {
        SCOPED_TRACE(ToUtf8(row.Name));
        const std::string expected = windowsRules ? row.Saved : SafeLeafName(row.Name, false);
        ASSERT_EQ(saved.count(expected), 1u) << expected;
        EXPECT_EQ(saved.at(expected), ToUtf8(row.Name)) << "the item's own bytes";
    }
    EXPECT_EQ(saved.at("Familie Müller €/Familienfoto Großeltern.png"), "Familienfoto Großeltern.png");
    EXPECT_EQ(saved.at("Familie Müller €/Café.txt"), "Café.txt");
    EXPECT_EQ(saved.size(), rows.size() + 2) << "no file was dropped";
    EXPECT_EQ(driver.Report.FilesSaved, static_cast<std::int64_t>(rows.size() + 2));
    EXPECT_TRUE(driver.Report.Failed.empty());
}

} // namespace
} // namespace recovery
