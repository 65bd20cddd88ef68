// The item tree: paths, name search, lost-size limits, clones cut at 256 levels, sorting, walks under
// the walk switches, and the item and directory records byte for byte with their bounds.
#include "core/fat/FATDirectory.h"
#include "core/fat/FATFile.h"
#include "core/model/DriveList.h"
#include "core/raw/RawFile.h"
#include "core/startup/ProgramContext.h"

#include <gtest/gtest.h>

namespace recovery {
namespace {

template <typename T> T* AddNew(TCustomDirectory& Parent, const std::u16string& Name) {
    auto item = std::make_unique<T>();
    item->Name = Name;
    return static_cast<T*>(Parent.AddChild(std::move(item)));
}

class CustomDirectoryTest : public ::testing::Test {
protected:
    TProgramContext Context;
};

TEST_F(CustomDirectoryTest, ANewItemHasItsDefaults) {
    TFATFile file;
    EXPECT_EQ(file.Condition, ConditionUnknown);
    EXPECT_TRUE(file.Name.empty());
    EXPECT_TRUE(file.Location.empty());
    EXPECT_EQ(file.Parent, nullptr);
    TFATDirectory directory;
    EXPECT_FALSE(directory.Children.has_value()) << "not read yet";
}

TEST_F(CustomDirectoryTest, PathsStartAtTheRootAndStopWhereAsked) {
    TFATDirectory root;
    root.Name = u"Root";
    auto* top = AddNew<TFATFile>(root, u"top.txt");
    auto* a = AddNew<TFATDirectory>(root, u"a");
    auto* b = AddNew<TFATDirectory>(*a, u"b");
    auto* deep = AddNew<TFATFile>(*b, u"deep.txt");
    EXPECT_EQ(top->GetPath(nullptr), u"Root");
    EXPECT_EQ(root.GetPath(nullptr), u"");
    EXPECT_EQ(top->GetPath(&root), u"");
    EXPECT_EQ(deep->GetPath(nullptr), u"Root\\a\\b");
    EXPECT_EQ(deep->GetPath(&root), u"a\\b");
}

TEST_F(CustomDirectoryTest, FindChildByNameMatchesKindSizeAndExactCase) {
    TFATDirectory root;
    AddNew<TFATFile>(root, u"File.txt")->Size = 11;
    AddNew<TFATDirectory>(root, u"File.txt");
    EXPECT_EQ(root.FindChildByName(u"File.txt", false, 10), nullptr);
    EXPECT_EQ(root.FindChildByName(u"file.txt", false, 11), nullptr);
    ASSERT_NE(root.FindChildByName(u"File.txt", false, 11), nullptr);
    EXPECT_FALSE(root.FindChildByName(u"File.txt", false, 11)->IsDirectory());
    ASSERT_NE(root.FindChildByName(u"File.txt", true, 0), nullptr);
    EXPECT_TRUE(root.FindChildByName(u"File.txt", true, 0)->IsDirectory());
}

TEST_F(CustomDirectoryTest, LostSizesStayWithinTheLimits) {
    Context.Options.LostMinSize = 1000;
    Context.Options.LostMaxSize = 5000;
    TRawFile lost;
    const std::pair<std::int64_t, std::int64_t> rows[] = {{20, 1000}, {9000, 5000}, {3000, 3000}};
    for (const auto& [given, expected] : rows) {
        lost.SetSize(given);
        EXPECT_EQ(lost.Size, expected) << given;
    }
    Context.Options.limitLostMaxSize = false;
    Context.Options.limitLostMinSize = false;
    lost.SetSize(9000);
    EXPECT_EQ(lost.Size, 9000);
    TFATFile found;
    Context.Options.limitLostMaxSize = true;
    found.SetSize(9000);
    EXPECT_EQ(found.Size, 9000) << "only lost items are limited";
}

TEST_F(CustomDirectoryTest, CloneCopiesTheTreeAndCutsItBelowLevel256) {
    TFATDirectory root;
    root.Name = u"Root";
    TFATDirectory* current = &root;
    for (int level = 0; level < 300; ++level) {
        current = AddNew<TFATDirectory>(*current, u"d");
        AddNew<TFATFile>(*current, u"f");
    }
    TFATDirectory target;
    target.Name = u"Searched";
    root.clone(&target, false, false);
    ASSERT_EQ(target.Children->size(), 1u);
    EXPECT_FALSE(static_cast<TCustomDirectory&>(*target.Children->front()).Children.has_value());

    TFATDirectory deep;
    root.clone(&deep, true, true);
    int levels = 0;
    auto subDirectory = [](const TCustomDirectory& Directory) -> const TCustomDirectory* {
        if (Directory.Children) {
            for (const auto& child : *Directory.Children) {
                if (child->IsDirectory()) {
                    return static_cast<const TCustomDirectory*>(child.get());
                }
            }
        }
        return nullptr;
    };
    const TCustomDirectory* walk = subDirectory(deep);
    while ((walk = subDirectory(*walk)) != nullptr) {
        ++levels;
    }
    EXPECT_EQ(levels + 1, 257) << "copies of levels 0 to 256";
    bool logged = false;
    for (const std::string& line : Context.Log.Lines()) {
        logged = logged || line.find("reclevel > maxdirdepth") != std::string::npos;
    }
    EXPECT_TRUE(logged);
    std::int64_t dirs = 0;
    std::int64_t files = 0;
    root.CountItems(dirs, files, true);
    EXPECT_EQ(dirs, 256) << "counts ignore what lies deeper than 256 levels";
}

TEST_F(CustomDirectoryTest, SortingPutsFoldersFirstAndReversesWhenDescending) {
    TFATDirectory root;
    AddNew<TFATFile>(root, u"b")->Size = 1;
    AddNew<TFATFile>(root, u"a")->Size = 2;
    AddNew<TFATDirectory>(root, u"z");
    root.SortChildren(true, 0);
    EXPECT_EQ((*root.Children)[0]->Name, u"z");
    EXPECT_EQ((*root.Children)[1]->Name, u"a");
    root.SortChildren(false, 1);
    EXPECT_EQ((*root.Children)[0]->Name, u"a") << "descending by size";
    EXPECT_EQ((*root.Children)[2]->Name, u"z");
}

TEST_F(CustomDirectoryTest, WalksFollowTheRecursiveSwitchAndStopOnFalse) {
    TFATDirectory root;
    AddNew<TFATFile>(root, u"1");
    auto* sub = AddNew<TFATDirectory>(root, u"sub");
    AddNew<TFATFile>(*sub, u"2");
    std::vector<std::u16string> seen;
    auto collect = [&](TCustomItem& Item) {
        seen.push_back(Item.Name);
        return true;
    };
    Context.Walk.Recursive = false;
    root.ForEachChild(collect);
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"1", u"sub"}));
    seen.clear();
    Context.Walk.Recursive = true;
    root.ForEachChild(collect);
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"1", u"sub", u"2"}));
    int calls = 0;
    EXPECT_FALSE(root.ForEachChild([&](TCustomItem&) { return ++calls < 1; }));
    EXPECT_EQ(calls, 1);
}

TEST_F(CustomDirectoryTest, ItemAndDirectoryRecordsHaveTheirGoldenBytes) {
    TFATDirectory directory;
    directory.Name = u"D";
    directory.FirstSector = 0x11223344;
    directory.FirstCluster = 7;
    directory.TreeFilled = true;
    auto* file = AddNew<TFATFile>(directory, u"f");
    file->ModifiedDate = 0x5A21;
    file->ItemFlags = ItemDeleted;
    file->Condition = ConditionGood;
    file->Size = 300;
    file->Attr = 0x20;
    file->FirstCluster = 9;
    TSessionWriter writer;
    directory.SaveToStream(writer);
    const std::vector<std::uint8_t> expected = {
        0x44, 0x33, 0x22, 0x11, 7,    0,    0, 0,                      // FirstSector, FirstCluster come first
        0x01, 0x00, 0xEE, 0xFF,                                        // item tag
        0xFF, 0xAA, 2,    0,    'D',  0,                               // Name
        0xFF, 0xAA, 0,    0,                                           // Location
        0,    0,    0,    0,    0,    0,    0, 0,    0,    0, 0,    0, // six time words
        0,    0,    0,    0,    8,    0,    0, 0,                      // ItemFlags, Condition
        1,    1,    0,    0,    0,                                     // TreeFilled, one child
        3,    0,    0,    0,                                           // kind TFATFile
        0x01, 0x00, 0xEE, 0xFF, 0xFF, 0xAA, 2, 0,    'f',  0, 0xFF, 0xAA, 0,
        0,    0,    0,    0,    0,    0,    0, 0x21, 0x5A, 0, 0,    0,    0, // ModifiedDate
        1,    0,    0,    0,    1,    0,    0, 0,                            // ItemFlags 1, Condition 1
        0x2C, 0x01, 0,    0,    0,    0,    0, 0,                            // Size 300
        0x20, 0,    0,    0,    0,    9,    0, 0,    0, // Attr, FirstSector, FirstCluster
    };
    EXPECT_EQ(writer.Data(), expected);

    TFATDirectory loaded;
    TSessionReader reader(writer.Data());
    TItemLoadContext context;
    context.CreateItem = CreateItemOfKind;
    loaded.LoadFromStream(reader, context);
    ASSERT_TRUE(reader.Ok()) << reader.Reason();
    EXPECT_TRUE(reader.AtEnd());
    ASSERT_EQ(loaded.Children->size(), 1u);
    const auto& child = static_cast<const TFATFile&>(*loaded.Children->front());
    EXPECT_EQ(child.Size, 300);
    EXPECT_EQ(child.FirstCluster, 9u);
    EXPECT_EQ(child.Parent, &loaded);
}

TEST_F(CustomDirectoryTest, ImpossibleCountsDeepNestingAndUnknownKindsAreCaught) {
    // A count beyond the bytes left is damage.
    TFATDirectory directory;
    TSessionWriter writer;
    directory.SaveToStream(writer);
    std::vector<std::uint8_t> bytes = writer.Data();
    bytes[bytes.size() - 4] = 0xFF;
    bytes[bytes.size() - 3] = 0xFF;
    TFATDirectory loaded;
    TSessionReader reader(bytes);
    TItemLoadContext context;
    context.CreateItem = CreateItemOfKind;
    loaded.LoadFromStream(reader, context);
    EXPECT_TRUE(reader.Damaged());

    // Nesting deeper than 256 levels is damage, however the bytes say it.
    TFATDirectory root;
    TFATDirectory* current = &root;
    for (int level = 0; level < 300; ++level) {
        current = AddNew<TFATDirectory>(*current, u"d");
    }
    TSessionWriter deep;
    root.SaveToStream(deep);
    TFATDirectory deepLoaded;
    TSessionReader deepReader(deep.Data());
    TItemLoadContext deepContext;
    deepContext.CreateItem = CreateItemOfKind;
    deepLoaded.LoadFromStream(deepReader, deepContext);
    EXPECT_TRUE(deepReader.Damaged());

    // A kind this program cannot read stops the drive's items with a fault.
    TFATDirectory one;
    AddNew<TFATFile>(one, u"x");
    TSessionWriter kinds;
    one.SaveToStream(kinds);
    std::vector<std::uint8_t> changed = kinds.Data();
    const std::size_t kindAt = 8 + 4 + 4 + 4 + 12 + 8 + 5; // fields, tag, two empty strings, ...
    ASSERT_EQ(changed[kindAt], 3);
    changed[kindAt] = 99; // a kind no item class has
    TFATDirectory kindLoaded;
    TSessionReader kindReader(changed);
    TItemLoadContext kindContext;
    kindContext.CreateItem = CreateItemOfKind;
    kindLoaded.LoadFromStream(kindReader, kindContext);
    EXPECT_TRUE(kindReader.Ok());
    EXPECT_TRUE(kindContext.Stopped());
}

} // namespace
} // namespace recovery
