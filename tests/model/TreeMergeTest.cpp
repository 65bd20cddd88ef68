// The tree merge: children move in order, a same-named child of the target is replaced (a folder by
// name, a file by name and size), and every merge that would put a folder under itself is refused,
// also when damaged finds name each other as parent.
#include "core/model/TreeMerge.h"

#include "core/raw/RawDirectory.h"
#include "core/raw/RawFile.h"
#include "core/startup/ProgramContext.h"

#include <gtest/gtest.h>

namespace recovery {
namespace {

template <typename T> T* AddNew(TCustomDirectory& Parent, const std::u16string& Name, std::int64_t Size = 0) {
    auto item = std::make_unique<T>();
    item->Name = Name;
    if constexpr (std::is_base_of_v<TCustomFile, T>) {
        item->Size = Size;
    }
    return static_cast<T*>(Parent.AddChild(std::move(item)));
}

std::vector<std::u16string> Names(const TCustomDirectory& Directory) {
    std::vector<std::u16string> names;
    if (Directory.Children) {
        for (const auto& child : *Directory.Children) {
            names.push_back(child->Name);
        }
    }
    return names;
}

class TreeMergeTest : public ::testing::Test {
protected:
    TProgramContext Context;
    TRawDirectory Lost;
};

TEST_F(TreeMergeTest, ChildrenMoveInOrderAndReplaceTheirNamesakes) {
    auto* from = AddNew<TRawDirectory>(Lost, u"MFT 40");
    auto* into = AddNew<TRawDirectory>(Lost, u"Photos");
    AddNew<TRawFile>(*into, u"a.jpg", 100);
    AddNew<TRawFile>(*into, u"b.jpg", 5); // same name, other size: both stay
    AddNew<TRawDirectory>(*into, u"sub");
    AddNew<TRawFile>(*into, u"kept.txt", 9);
    auto* movedA = AddNew<TRawFile>(*from, u"a.jpg", 100);
    AddNew<TRawFile>(*from, u"b.jpg", 6);
    auto* movedSub = AddNew<TRawDirectory>(*from, u"sub");
    AddNew<TRawFile>(*from, u"kept.txt", 9);
    std::vector<std::u16string> asked;
    ASSERT_TRUE(MergeChildrenInto(*from, *into, "Test", [&](TCustomItem& Moved, TCustomItem& Old) {
        asked.push_back(Moved.Name + u"<-" + Old.Name);
        return Moved.Name != u"kept.txt"; // the hook may keep both
    }));
    EXPECT_EQ(Names(*into),
              (std::vector<std::u16string>{u"b.jpg", u"kept.txt", u"a.jpg", u"b.jpg", u"sub", u"kept.txt"}));
    EXPECT_EQ(asked, (std::vector<std::u16string>{u"a.jpg<-a.jpg", u"sub<-sub", u"kept.txt<-kept.txt"}));
    EXPECT_EQ(movedA->Parent, into);
    EXPECT_EQ(movedSub->Parent, into);
    ASSERT_TRUE(from->Children.has_value());
    EXPECT_TRUE(from->Children->empty());
}

TEST_F(TreeMergeTest, AMergeIntoItselfOrItsOwnDescendantIsRefused) {
    auto* top = AddNew<TRawDirectory>(Lost, u"top");
    auto* middle = AddNew<TRawDirectory>(*top, u"middle");
    auto* deep = AddNew<TRawDirectory>(*middle, u"deep");
    AddNew<TRawFile>(*top, u"f", 1);
    for (TCustomDirectory* target :
         {static_cast<TCustomDirectory*>(top), static_cast<TCustomDirectory*>(middle),
          static_cast<TCustomDirectory*>(deep)}) {
        SCOPED_TRACE(std::string(target->Name.begin(), target->Name.end()));
        EXPECT_FALSE(MergeChildrenInto(*top, *target, "Test"));
        EXPECT_EQ(Names(*top), (std::vector<std::u16string>{u"middle", u"f"}));
        EXPECT_EQ(middle->Parent, top);
    }
    // The other way round is sound: a folder's children may move up.
    EXPECT_TRUE(MergeChildrenInto(*middle, *top, "Test"));
    EXPECT_EQ(Names(*top), (std::vector<std::u16string>{u"middle", u"f", u"deep"}));
    EXPECT_EQ(deep->Parent, top);
}

TEST_F(TreeMergeTest, TwoFoldersNamingEachOtherStayReachable) {
    // A names B its parent and B names A: whichever merge comes first, the second is refused.
    auto* a = AddNew<TRawDirectory>(Lost, u"A");
    auto* b = AddNew<TRawDirectory>(Lost, u"B");
    auto* aFile = AddNew<TRawFile>(*a, u"in-a", 1);
    AddNew<TRawFile>(*b, u"in-b", 1);
    // B's record moves into A ...
    auto bHolder = std::make_unique<TRawDirectory>();
    bHolder->Name = u"B-in-A";
    auto* bInA = static_cast<TRawDirectory*>(a->AddChild(std::move(bHolder)));
    EXPECT_TRUE(MergeChildrenInto(*b, *bInA, "Test"));
    // ... and A's own children may not then move below B-in-A, which lies inside A.
    EXPECT_FALSE(MergeChildrenInto(*a, *bInA, "Test"));
    EXPECT_EQ(aFile->Parent, a);
    EXPECT_FALSE(IsSameOrBelow(*a, *bInA));
    EXPECT_TRUE(IsSameOrBelow(*bInA, *a));
}

TEST_F(TreeMergeTest, AChainTooLongOrCircularCountsAsBelow) {
    TRawDirectory loopA;
    TRawDirectory loopB;
    loopA.Parent = &loopB;
    loopB.Parent = &loopA;
    TRawDirectory other;
    EXPECT_TRUE(IsSameOrBelow(loopA, other)) << "a circular chain never proves a merge safe";
    EXPECT_FALSE(MergeChildrenInto(other, loopA, "Test"));
    loopA.Parent = nullptr;
    loopB.Parent = nullptr;

    std::vector<std::unique_ptr<TRawDirectory>> chain;
    TRawDirectory base;
    TCustomDirectory* parent = &base;
    for (int i = 0; i < MaxDirDepth + 2; ++i) {
        chain.push_back(std::make_unique<TRawDirectory>());
        chain.back()->Parent = parent;
        parent = chain.back().get();
    }
    EXPECT_TRUE(IsSameOrBelow(*chain.back(), other));
    EXPECT_FALSE(IsSameOrBelow(*chain[10], other));
    EXPECT_TRUE(IsSameOrBelow(*chain[10], base));
}

} // namespace
} // namespace recovery
