// The file-list rows the items fill: one table of FAT, NTFS, raw and plain items against the nine cell
// texts they must give, without a language and in the staged English and German ones (their date
// styles and condition words); a row filled again starts afresh; a fault keeps what was filled.
#include "core/model/ItemRow.h"

#include "core/config/Translation.h"
#include "core/fat/FATDirectory.h"
#include "core/fat/FATFile.h"
#include "core/model/DosTime.h"
#include "core/ntfs/NTFSDirectory.h"
#include "core/ntfs/NTFSFile.h"
#include "core/raw/RawDirectory.h"
#include "core/raw/RawFile.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"

#include <array>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace recovery {
namespace {

// Items of no file system: the base classes' rows.
class TPlainFile : public TCustomFile {
public:
    std::uint32_t KindCode() const override { return KindRawFile; }
    std::unique_ptr<TCustomItem> CreateEmpty() const override { return std::make_unique<TPlainFile>(); }
};

class TPlainFolder : public TCustomDirectory {
public:
    std::uint32_t KindCode() const override { return KindRawDirectory; }
    std::unique_ptr<TCustomItem> CreateEmpty() const override { return std::make_unique<TPlainFolder>(); }
    bool ReadDirectory() override { return true; }
};

// 9 March 2007 14:05:06, accessed 10 March 2007 08:30, created 31 December 2006 23:59:58.
void SetTimes(TCustomItem& Item) {
    Item.ModifiedDate = EncodeDosDate(2007, 3, 9);
    Item.ModifiedTime = EncodeDosTime(14, 5, 6);
    Item.AccessedDate = EncodeDosDate(2007, 3, 10);
    Item.AccessedTime = EncodeDosTime(8, 30, 0);
    Item.CreatedDate = EncodeDosDate(2006, 12, 31);
    Item.CreatedTime = EncodeDosTime(23, 59, 58);
}

template <typename T>
std::unique_ptr<T> Make(const char16_t* Name, std::uint32_t Flags, std::uint32_t Condition,
                        bool Times = true) {
    auto item = std::make_unique<T>();
    item->Name = Name;
    item->ItemFlags = Flags;
    item->Condition = Condition;
    if (Times) {
        SetTimes(*item);
    }
    return item;
}

// A language as the rows show it; the cells of a case name its texts by markers.
struct TLanguage {
    const char* What;
    int BaseID; // 0: no language loaded
    const char* Modified;
    const char* Accessed;
    const char* AccessDay;
    const char* Created;
    const char* Good;
    const char* Poor;
    const char* Fair;
    const char* Unknown;
};

const TLanguage Languages[] = {
    {"no language", 0, "09.03.2007 14:05", "10.03.2007 08:30", "10.03.2007", "31.12.2006 23:59", "good",
     "poor", "fair", "unknown"},
    {"English", 1000, "2007.03.09 14:05", "2007.03.10 08:30", "2007.03.10", "2006.12.31 23:59", "good",
     "poor", "fair", "unknown"},
    {"German", 3000, "09.03.2007 14:05", "10.03.2007 08:30", "10.03.2007", "31.12.2006 23:59", "gut",
     "schlecht", "mittel", "unbekannt"},
};

std::string Expand(std::string Text, const TLanguage& Language) {
    const std::pair<const char*, const char*> markers[] = {
        {"{mod}", Language.Modified}, {"{acc}", Language.Accessed},    {"{day}", Language.AccessDay},
        {"{cre}", Language.Created},  {"{good}", Language.Good},       {"{poor}", Language.Poor},
        {"{fair}", Language.Fair},    {"{unknown}", Language.Unknown},
    };
    for (const auto& [marker, value] : markers) {
        for (std::size_t at = Text.find(marker); at != std::string::npos; at = Text.find(marker)) {
            Text.replace(at, std::string(marker).size(), value);
        }
    }
    return Text;
}

struct TRowCase {
    const char* What;
    std::function<std::unique_ptr<TCustomItem>()> Create;
    std::array<const char*, ListColumnCount> Cells;
    TRowType Type;
};

std::vector<TRowCase> RowCases() {
    return {
        {"FAT live file: every FAT file shows its condition; the access day has no time",
         [] {
             auto file = Make<TFATFile>(u"REPORT.TXT", 0, ConditionGood);
             file->Size = 1234;
             file->FirstCluster = 812;
             file->Location = u"Root\\docs";
             return file;
         },
         {"REPORT.TXT", "1234", "{mod}", "812", "{good}", "", "{day}", "{cre}", "Root\\docs"},
         TRowType::File},
        {"FAT deleted file",
         [] {
             auto file = Make<TFATFile>(u"_EPORT.DOC", ItemDeleted, ConditionPoor);
             file->FirstCluster = 3;
             return file;
         },
         {"_EPORT.DOC", "0", "{mod}", "3", "{poor}", "", "{day}", "{cre}", ""},
         TRowType::File},
        {"FAT file not judged yet",
         [] {
             auto file = Make<TFATFile>(u"a", ItemLost, ConditionUnknown);
             file->Size = 4294967296; // 4 GiB: no 32-bit cut
             file->FirstCluster = 0x0FFFFFF6;
             return file;
         },
         {"a", "4294967296", "{mod}", "268435446", "{unknown}", "", "{day}", "{cre}", ""},
         TRowType::File},
        {"FAT file without times",
         [] {
             auto file = Make<TFATFile>(u"NODATE", 0, ConditionFair, false);
             file->FirstCluster = 2;
             return file;
         },
         {"NODATE", "0", "", "2", "{fair}", "", "", "", ""},
         TRowType::File},
        {"FAT live folder: no size, no condition",
         [] {
             auto folder = Make<TFATDirectory>(u"DOCS", 0, ConditionPoor);
             folder->FirstCluster = 5;
             return folder;
         },
         {"DOCS", "", "{mod}", "5", "", "", "{day}", "{cre}", ""},
         TRowType::Folder},
        {"FAT deleted folder whose first cluster is in use",
         [] {
             auto folder = Make<TFATDirectory>(u"_LD", ItemDeleted, ConditionPoor);
             folder->FirstCluster = 9;
             return folder;
         },
         {"_LD", "", "{mod}", "9", "{poor}", "", "{day}", "{cre}", ""},
         TRowType::Folder},
        {"FAT deleted folder otherwise good",
         [] {
             auto folder = Make<TFATDirectory>(u"_LD2", ItemDeleted, ConditionUnknown);
             folder->FirstCluster = 10;
             return folder;
         },
         {"_LD2", "", "{mod}", "10", "{good}", "", "{day}", "{cre}", ""},
         TRowType::Folder},
        {"NTFS live file: the record number without the sequence number, no condition, access time",
         [] {
             auto file = Make<TNTFSFile>(u"Bericht 2007.docx", 0, ConditionGood);
             file->Size = 5368709120;
             file->MFTfileRef = 0x0003000000000040;
             return file;
         },
         {"Bericht 2007.docx", "5368709120", "{mod}", "64", "", "", "{acc}", "{cre}", ""},
         TRowType::File},
        {"NTFS deleted file",
         [] {
             auto file = Make<TNTFSFile>(u"old.txt", ItemDeleted, ConditionFair);
             file->Size = 17;
             file->MFTfileRef = 0x0000FFFFFFFFFFFF;
             file->Location = u"Deleted\\MFT 5";
             return file;
         },
         {"old.txt", "17", "{mod}", "281474976710655", "{fair}", "", "{acc}", "{cre}", "Deleted\\MFT 5"},
         TRowType::File},
        {"NTFS deleted file with a condition code of no word",
         [] {
             auto file = Make<TNTFSFile>(u"x", ItemDeleted, 3);
             file->MFTfileRef = 16;
             return file;
         },
         {"x", "0", "{mod}", "16", "{unknown}", "", "{acc}", "{cre}", ""},
         TRowType::File},
        {"NTFS live folder",
         [] {
             auto folder = Make<TNTFSDirectory>(u"Programme", 0, ConditionPoor);
             folder->MFTfileRef = 0x0001000000000023;
             return folder;
         },
         {"Programme", "", "{mod}", "35", "", "", "{acc}", "{cre}", ""},
         TRowType::Folder},
        {"NTFS placeholder of a deleted tree",
         [] {
             auto folder = Make<TNTFSDirectory>(u"MFT 77", ItemDeleted, ConditionUnknown, false);
             folder->MFTfileRef = 77;
             return folder;
         },
         {"MFT 77", "", "", "77", "{unknown}", "", "", "", ""},
         TRowType::Folder},
        {"raw file: sector, condition, no times",
         [] {
             auto file = Make<TRawFile>(u"00000001.jpg", ItemLost, ConditionFair);
             file->Size = 4096;
             file->StartSector = 6000000000;
             file->Location = u"Other Lost\\JPG";
             return file;
         },
         {"00000001.jpg", "4096", "", "6000000000", "{fair}", "", "", "", "Other Lost\\JPG"},
         TRowType::File},
        {"raw folder: name, type and location only",
         [] {
             auto folder = Make<TRawDirectory>(u"JPG", ItemDeleted, ConditionPoor);
             folder->Location = u"Other Lost";
             return folder;
         },
         {"JPG", "", "", "", "", "", "", "", "Other Lost"},
         TRowType::Folder},
        {"plain file: size, condition and times",
         [] {
             auto file = Make<TPlainFile>(u"plain.bin", 0, ConditionGood);
             file->Size = 1;
             return file;
         },
         {"plain.bin", "1", "{mod}", "", "{good}", "", "{acc}", "{cre}", ""},
         TRowType::File},
        {"plain live folder",
         [] { return Make<TPlainFolder>(u"live", 0, ConditionPoor); },
         {"live", "", "{mod}", "", "", "", "{acc}", "{cre}", ""},
         TRowType::Folder},
        {"plain deleted folder",
         [] { return Make<TPlainFolder>(u"gone", ItemDeleted, ConditionPoor); },
         {"gone", "", "{mod}", "", "{poor}", "", "{acc}", "{cre}", ""},
         TRowType::Folder},
    };
}

void UseLanguage(TProgramContext& Program, int BaseID) {
    if (BaseID == 0) {
        return;
    }
    Program.Translation = std::make_unique<TTranslation>();
    ASSERT_TRUE(
        Program.Translation->LoadLanguageInfos(std::filesystem::path(RECOVERY_TEST_PROGRAM_DIR) / "lif"));
    ASSERT_TRUE(Program.Translation->SwitchToLanguage(BaseID));
}

TEST(ItemRowTest, EachItemClassFillsTheColumnsInItsLanguage) {
    const std::vector<TRowCase> cases = RowCases();
    for (const TLanguage& language : Languages) {
        SCOPED_TRACE(language.What);
        TProgramContext program;
        UseLanguage(program, language.BaseID);
        for (const TRowCase& row : cases) {
            SCOPED_TRACE(row.What);
            const std::unique_ptr<TCustomItem> item = row.Create();
            TItemRow filled;
            item->UpdateTreeItem(filled);
            for (int column = 0; column < ListColumnCount; ++column) {
                SCOPED_TRACE(column);
                EXPECT_EQ(ToUtf8(filled.Cell(column)),
                          Expand(row.Cells[static_cast<std::size_t>(column)], language));
            }
            EXPECT_EQ(filled.Type, row.Type);
            EXPECT_EQ(filled.TypeName, item->Name) << "the type is looked up by the item's name";
            EXPECT_EQ(filled.Item, item.get());
        }
    }
}

TEST(ItemRowTest, ARowFilledAgainKeepsNothingOfTheItemBefore) {
    TProgramContext program;
    TFATFile file;
    file.Name = u"file.txt";
    file.Size = 99;
    file.Condition = ConditionPoor;
    SetTimes(file);
    TRawDirectory folder;
    folder.Name = u"JPG";
    TItemRow row;
    file.UpdateTreeItem(row);
    ASSERT_EQ(row.Cell(ColumnSize), u"99");
    folder.UpdateTreeItem(row);
    for (int column = 1; column < ListColumnCount; ++column) {
        SCOPED_TRACE(column);
        EXPECT_EQ(row.Cell(column), u"");
    }
    EXPECT_EQ(row.Cell(ColumnName), u"JPG");
    EXPECT_EQ(row.Type, TRowType::Folder);
    EXPECT_EQ(row.Item, &folder);
}

TEST(ItemRowTest, ColumnsOutsideTheListAreEmpty) {
    TItemRow row;
    row.Cells.fill(u"x");
    EXPECT_EQ(row.Cell(-1), u"");
    EXPECT_EQ(row.Cell(ListColumnCount), u"");
    EXPECT_EQ(row.Cell(ListColumnCount - 1), u"x");
}

// An item whose location cannot be given: the last cell of every row.
template <typename T> class TFaultyLocation : public T {
public:
    std::u16string GetLocation() const override { throw std::runtime_error("no location"); }
};

struct TFaultCase {
    const char* Where;
    std::function<std::unique_ptr<TCustomItem>()> Create;
};

TEST(ItemRowTest, AFaultIsLoggedUnderTheItemsClassAndTheRowKeepsWhatWasFilled) {
    const TFaultCase cases[] = {
        {"TFatFile.UpdateTreeItem", [] { return std::make_unique<TFaultyLocation<TFATFile>>(); }},
        {"TFatDirectory.UpdateTreeItem", [] { return std::make_unique<TFaultyLocation<TFATDirectory>>(); }},
        {"TNTFSFile.UpdateTreeItem", [] { return std::make_unique<TFaultyLocation<TNTFSFile>>(); }},
        {"TNTFSDirectory.UpdateTreeItem", [] { return std::make_unique<TFaultyLocation<TNTFSDirectory>>(); }},
        {"TRawFile.UpdateTreeItem", [] { return std::make_unique<TFaultyLocation<TRawFile>>(); }},
        {"TRawDirectory.UpdateTreeItem", [] { return std::make_unique<TFaultyLocation<TRawDirectory>>(); }},
        {"TCustomItem.UpdateTreeItem", [] { return std::make_unique<TFaultyLocation<TPlainFile>>(); }},
    };
    for (const TFaultCase& row : cases) {
        SCOPED_TRACE(row.Where);
        TProgramContext program;
        const std::unique_ptr<TCustomItem> item = row.Create();
        item->Name = u"broken";
        TItemRow filled;
        item->UpdateTreeItem(filled);
        EXPECT_EQ(filled.Cell(ColumnName), u"broken");
        EXPECT_EQ(filled.Cell(ColumnLocation), u"");
        const std::string expected = std::string(row.Where) + ": EXCEPTION occured no location at address: ";
        bool logged = false;
        for (const std::string& line : program.Log.Lines()) {
            logged = logged || line.find(expected) != std::string::npos;
        }
        EXPECT_TRUE(logged) << expected;
    }
}

} // namespace
} // namespace recovery
