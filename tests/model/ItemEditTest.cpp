// Editing in the file list: renames refused for a sibling's name in any letter case (a folder too) and
// for names the safe-leaf-name function would change; number cells taking decimal numbers within the
// volume, the NTFS MFT entry read-only; and the view gate at 10,485,760 bytes.
#include "core/model/ItemEdit.h"

#include "core/diskio/Device.h"
#include "core/fat/FATDirectory.h"
#include "core/fat/FATFile.h"
#include "core/fat/FATdrive.h"
#include "core/model/ItemRow.h"
#include "core/ntfs/NTFSFile.h"
#include "core/raw/RawFile.h"
#include "core/startup/ProgramContext.h"
#include "tests/support/FaultyDevice.h"

#include <gtest/gtest.h>

namespace recovery {
namespace {

TEST(ItemEditTest, RenamesAreCheckedAgainstSiblingsInAnyCaseAndTheSafeName) {
    TProgramContext context;
    TFATDirectory folder;
    folder.Children.emplace();
    const auto add = [&](std::unique_ptr<TCustomItem> Item, const std::u16string& Name) {
        Item->Name = Name;
        return folder.AddChild(std::move(Item));
    };
    TCustomItem* item = add(std::make_unique<TFATFile>(), u"letter.txt");
    add(std::make_unique<TFATFile>(), u"Notes.TXT");
    add(std::make_unique<TFATDirectory>(), u"Fotos");
    add(std::make_unique<TFATFile>(), u"Æble.doc");
    const std::pair<std::u16string, TRenameCheck> rows[] = {
        {u"letter.txt", TRenameCheck::Unchanged},
        {u"Letter.TXT", TRenameCheck::Ok}, // its own name in other letters
        {u"new name.txt", TRenameCheck::Ok},
        {u"notes.txt", TRenameCheck::SiblingHasName},
        {u"fotos", TRenameCheck::SiblingHasName}, // a folder's name like a file's
        {u"æble.DOC", TRenameCheck::SiblingHasName},
        {u"", TRenameCheck::Empty},
        {u"a/b.txt", TRenameCheck::UnsafeName},
        {u"..", TRenameCheck::UnsafeName},
        {u"name.", TRenameCheck::UnsafeName},
        {u"bell\u0007.txt", TRenameCheck::UnsafeName},
    };
    for (const auto& [name, expected] : rows) {
        EXPECT_EQ(CheckRename(*item, name), expected) << ToUtf8(name);
    }
    TFATFile orphan;
    orphan.Name = u"x";
    EXPECT_EQ(CheckRename(orphan, u"notes.txt"), TRenameCheck::Ok) << "no parent, no siblings";

    // A rename keeps the name read from the volume beside the new one, through later renames too.
    EXPECT_EQ(item->NameAsRead(), u"letter.txt");
    item->Rename(u"first.txt");
    item->Rename(u"second.txt");
    EXPECT_EQ(item->GetName(), u"second.txt");
    EXPECT_EQ(item->NameAsRead(), u"letter.txt");
    TFATFile copy;
    copy.Assign(*item);
    EXPECT_EQ(copy.NameAsRead(), u"letter.txt") << "a copy in Searched finds the same file";
}

TEST(ItemEditTest, NumberCellsTakeDecimalNumbersWithinTheVolume) {
    TProgramContext context;
    test::TFaultyDevice device(1000, 512);
    TFATdrive drive;
    drive.Device = &device;
    drive.PartSectors = 1000;
    drive.CountOfClusters = 900;
    TFATFile fat;
    fat.Drive = &drive;
    fat.Size = 5;
    fat.FirstCluster = 7;
    TRawFile raw;
    raw.Drive = &drive;
    raw.StartSector = 3;
    TNTFSFile ntfs;
    ntfs.MFTfileRef = 40;
    struct TCase {
        TCustomItem* Item;
        int Column;
        const char16_t* Text;
        TCellEdit Result;
    };
    const TCase cases[] = {
        {&fat, ColumnSize, u"512000", TCellEdit::Stored},
        {&fat, ColumnSize, u"512001", TCellEdit::BeyondVolume},
        {&fat, ColumnSize, u"-1", TCellEdit::Negative},
        {&fat, ColumnSize, u"12 KB", TCellEdit::NotANumber},
        {&fat, ColumnSize, u"", TCellEdit::NotANumber},
        {&fat, ColumnSize, u"99999999999999999999", TCellEdit::BeyondVolume},
        {&fat, ColumnNumber, u"901", TCellEdit::Stored},
        {&fat, ColumnNumber, u"902", TCellEdit::BeyondVolume},
        {&fat, ColumnNumber, u"1", TCellEdit::BeyondVolume},
        {&fat, ColumnNumber, u"0", TCellEdit::Stored},
        {&fat, ColumnModified, u"3", TCellEdit::NotEditable},
        {&raw, ColumnNumber, u"999", TCellEdit::Stored},
        {&raw, ColumnNumber, u"1000", TCellEdit::BeyondVolume},
        {&ntfs, ColumnNumber, u"41", TCellEdit::ReadOnly},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(ToUtf8(c.Text) + " in column " + std::to_string(c.Column));
        const std::int64_t sizeBefore = fat.Size;
        const std::uint32_t clusterBefore = fat.FirstCluster;
        EXPECT_EQ(EditNumberCell(*c.Item, c.Column, c.Text), c.Result);
        if (c.Result != TCellEdit::Stored) {
            EXPECT_EQ(fat.Size, sizeBefore) << "nothing changes";
            EXPECT_EQ(fat.FirstCluster, clusterBefore);
        }
    }
    EXPECT_EQ(fat.Size, 512000);
    EXPECT_EQ(fat.FirstCluster, 0U);
    EXPECT_EQ(raw.StartSector, 999);
    EXPECT_EQ(ntfs.MFTfileRef, 40U);
}

TEST(ItemEditTest, TheListEditsNamesSizesAndTheNumberColumnOfFatAndRawItemsOnly) {
    TFATFile fatFile;
    TFATDirectory fatFolder;
    TRawFile raw;
    TNTFSFile ntfs;
    struct TCase {
        const TCustomItem* Item;
        const char* Name;
        bool Name0, Size1, Column2, Number3, Column4;
    };
    const TCase cases[] = {
        {&fatFile, "FAT file", true, true, false, true, false},
        {&fatFolder, "FAT folder", true, false, false, true, false},
        {&raw, "raw file", true, true, false, true, false},
        {&ntfs, "NTFS file: the MFT entry is shown only", true, true, false, false, false},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        EXPECT_EQ(CellEditable(*test.Item, 0), test.Name0);
        EXPECT_EQ(CellEditable(*test.Item, 1), test.Size1);
        EXPECT_EQ(CellEditable(*test.Item, 2), test.Column2);
        EXPECT_EQ(CellEditable(*test.Item, 3), test.Number3);
        EXPECT_EQ(CellEditable(*test.Item, 4), test.Column4);
    }
}

TEST(ItemEditTest, TheViewGateAsksAboveTenMebibytesExceptForHex) {
    const std::tuple<std::int64_t, TViewKind, bool> rows[] = {
        {10485760, TViewKind::File, false}, {10485761, TViewKind::File, true},
        {10485760, TViewKind::Text, false}, {10485761, TViewKind::Text, true},
        {10485761, TViewKind::Hex, false},  {INT64_MAX, TViewKind::Hex, false},
        {0, TViewKind::File, false},
    };
    for (const auto& [size, kind, asks] : rows) {
        EXPECT_EQ(ViewAsksFirst(size, kind), asks) << size << " " << static_cast<int>(kind);
    }
}

} // namespace
} // namespace recovery
