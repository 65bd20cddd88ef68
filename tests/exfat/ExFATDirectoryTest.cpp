// exFAT folders as entry sets: deleted sets with their whole names (only in the Deleted view), the
// set checksum computed with the InUse bits set back, a table of broken sets that are refused, benign
// secondaries skipped, a 255-character name, a set cut by a cluster boundary of a fragmented folder,
// and deleted folders read from their clusters.
#include "core/exfat/ExFATDirectory.h"

#include "core/diskio/ByteReader.h"
#include "core/exfat/ExFATChecks.h"
#include "core/exfat/ExFATFile.h"
#include "tests/exfat/ExFATTestSupport.h"
#include "tests/support/ExFATBuilder.h"

#include <functional>

namespace recovery::test {
namespace {

class ExFATDirectoryTest : public ExFATVolumeTest {};

std::vector<std::uint8_t> Set(const std::u16string& Name, bool Deleted = false) {
    return TExFATBuilder::EntrySet(Name, 0x20, 10, 3000, 3000, 0x01, Deleted);
}

void ResealSet(std::vector<std::uint8_t>& Set) {
    std::vector<std::uint8_t> written = Set;
    for (std::size_t at = 0; at < written.size(); at += 32) {
        written[at] |= 0x80;
    }
    PutLE16(Set, 2, exfat::EntrySetChecksum(written));
}

TEST_F(ExFATDirectoryTest, DeletedSetsKeepTheirWholeNamesAndChecksums) {
    std::vector<std::uint8_t> data = Set(u"live.txt");
    const std::vector<std::uint8_t> gone = Set(u"gel\u00F6scht \u65E5\u672C.jpg", true);
    data.insert(data.end(), gone.begin(), gone.end());
    data.resize(data.size() + 64, 0);
    const exfat::TDirectoryScan live = exfat::ScanDirectory(data, false);
    ASSERT_EQ(live.Sets.size(), 1u);
    EXPECT_EQ(live.Sets[0].Name, u"live.txt");
    const exfat::TDirectoryScan all = exfat::ScanDirectory(data, true);
    ASSERT_EQ(all.Sets.size(), 2u);
    EXPECT_TRUE(all.Sets[1].Deleted);
    EXPECT_EQ(all.Sets[1].Name, u"gel\u00F6scht \u65E5\u672C.jpg") << "no character is lost";
    EXPECT_TRUE(all.Sets[1].ChecksumOk) << "the checksum holds with the InUse bits set back";
    EXPECT_EQ(all.Sets[1].DataLength, 3000u);
    EXPECT_EQ(all.Sets[1].Modified10ms, 150);
    EXPECT_EQ(all.Sets[1].ModifiedUtcOffset, 0x84);
}

TEST_F(ExFATDirectoryTest, BrokenSetsAreRefusedAndBenignSecondariesSkipped) {
    struct TCase {
        const char* Name;
        std::function<void(std::vector<std::uint8_t>&)> Change;
        bool Accepted;
    };
    const std::vector<TCase> cases = {
        {"intact", [](auto&) {}, true},
        {"SecondaryCount 1", [](auto& s) { s[1] = 1; }, false},
        {"SecondaryCount past the end", [](auto& s) { s[1] = 40; }, false},
        {"NameLength 0", [](auto& s) { s[32 + 3] = 0; }, false},
        {"NameLength needs two name entries", [](auto& s) { s[32 + 3] = 20; }, false},
        {"no stream extension", [](auto& s) { s[32] = 0xC1; }, false},
        {"a freed entry in a live set", [](auto& s) { s[64] = 0x41; }, false},
        {"ValidDataLength beyond DataLength", [](auto& s) { PutLE64(s, 32 + 8, 5000); }, false},
        {"unknown critical secondary",
         [](auto& s) {
             s[1] = 3;
             s.insert(s.end(), 32, 0);
             s[96] = 0xC2;
         },
         false},
        {"benign secondary",
         [](auto& s) {
             s[1] = 3;
             s.insert(s.end(), 32, 0);
             s[96] = 0xE0;
         },
         true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::uint8_t> data = Set(u"name.bin");
        c.Change(data);
        ResealSet(data);
        data.resize(data.size() + 32, 0); // the end-of-directory entry
        const exfat::TDirectoryScan scan = exfat::ScanDirectory(data, true);
        EXPECT_EQ(scan.Sets.size(), c.Accepted ? 1u : 0u);
        EXPECT_EQ(scan.BrokenSets, c.Accepted ? 0u : 1u);
    }
    // A deleted set whose slots were partly reused by a live set is cut; the live set is read.
    std::vector<std::uint8_t> reused = Set(u"an old name that was even longer", true);
    const std::vector<std::uint8_t> fresh = Set(u"new");
    std::copy(fresh.begin(), fresh.end(), reused.begin() + 64);
    const exfat::TDirectoryScan scan = exfat::ScanDirectory(reused, true);
    ASSERT_EQ(scan.Sets.size(), 1u);
    EXPECT_EQ(scan.Sets[0].Name, u"new");
}

TEST_F(ExFATDirectoryTest, ADamagedChecksumMakesTheFilePoorButKeepsIt) {
    TExFATBuilder builder(300, 1, 512);
    builder.AddFile(TExFATBuilder::Root, u"ok.txt", Content(900, 1));
    builder.AddFile(TExFATBuilder::Root, u"bad.txt", Content(900, 2), {.BreakChecksum = true});
    builder.AddFile(TExFATBuilder::Root, u"bad-deleted.txt", Content(900, 3),
                    {.Deleted = true, .BreakChecksum = true});
    ASSERT_NE(Mount(builder.Build()), nullptr);
    auto root = Tree(false);
    ASSERT_EQ(root.size(), 2u);
    auto* good = dynamic_cast<TExFATFile*>(root.at("ok.txt"));
    auto* bad = dynamic_cast<TExFATFile*>(root.at("bad.txt"));
    good->CalcCondition();
    bad->CalcCondition();
    EXPECT_EQ(good->Condition, ConditionGood);
    EXPECT_EQ(bad->Condition, ConditionPoor);
    auto deleted = Tree(true);
    ASSERT_EQ(deleted.count("bad-deleted.txt"), 1u);
    auto* file = dynamic_cast<TExFATFile*>(deleted.at("bad-deleted.txt"));
    file->CalcCondition();
    EXPECT_EQ(file->Condition, ConditionPoor);
    EXPECT_TRUE(file->IsDeletedItem());
}

TEST_F(ExFATDirectoryTest, NameHashesAreCheckedWithTheUpcaseTable) {
    // A compressed table: "a" and "b" up-cased, then an identity run to the end.
    std::vector<std::uint8_t> table;
    for (const std::uint16_t value : {0xFFFFu, 97u, 65u, 66u, 0xFFFFu, 65437u}) {
        table.push_back(static_cast<std::uint8_t>(value));
        table.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    const std::vector<char16_t> upcase = exfat::ExpandUpcaseTable(table);
    ASSERT_EQ(upcase.size(), 65536u);
    EXPECT_EQ(upcase[u'a'], u'A');
    EXPECT_EQ(upcase[u'b'], u'B');
    EXPECT_EQ(upcase[u'c'], u'c');
    EXPECT_EQ(upcase[0x4E00], 0x4E00);
    EXPECT_EQ(exfat::NameHash(u"ab", upcase), exfat::NameHash(u"AB", upcase));

    TExFATBuilder builder(300, 1, 512);
    builder.AddFile(TExFATBuilder::Root, u"Kamera.jpg", Content(100, 1));
    std::vector<std::uint8_t> wrong = TExFATBuilder::EntrySet(u"falsch.jpg", 0x20, 0, 0, 0, 0, false);
    wrong[32 + 4] ^= 1;
    ResealSet(wrong);
    builder.AddRawEntries(TExFATBuilder::Root, wrong);
    ASSERT_NE(Mount(builder.Build()), nullptr);
    ASSERT_TRUE(Drive->UpcaseChecksumOk);
    Context.DebugLevel = 2;
    const auto root = Tree(false);
    EXPECT_EQ(root.size(), 2u) << "a wrong hash does not hide the file";
    EXPECT_TRUE(Logged("name hash of falsch.jpg in Root does not match"));
    EXPECT_FALSE(Logged("name hash of Kamera.jpg"));
}

TEST_F(ExFATDirectoryTest, LongNamesAndSetsAcrossClusterBoundariesAreRead) {
    TExFATBuilder builder(300, 0, 512); // 512-byte clusters: 16 entries each
    const int folder = builder.AddDirectory(TExFATBuilder::Root, u"Reise", false, 4, true);
    std::u16string longest;
    for (int i = 0; i < 255; ++i) {
        longest.push_back(static_cast<char16_t>(i % 3 == 0 ? u'\u00E4' : u'a' + i % 26));
    }
    builder.AddFile(folder, u"first", Content(100, 1)); // entries 0-2
    builder.AddFile(folder, longest, Content(600, 2));  // entries 3-21: crosses clusters
    builder.AddFile(folder, u"zwei \u00DCberfahrt.mov", Content(2000, 3), {.Deleted = true});
    ASSERT_NE(Mount(builder.Build()), nullptr);
    const auto deleted = Tree(true);
    EXPECT_EQ(deleted.count("Reise/zwei \u00DCberfahrt.mov"), 1u);
    const auto root = Tree(false);
    ASSERT_EQ(root.count("Reise/" + ToUtf8(longest)), 1u);
    EXPECT_EQ(root.at("Reise/" + ToUtf8(longest))->GetName().size(), 255u);
    EXPECT_EQ(root.count("Reise/zwei \u00DCberfahrt.mov"), 0u) << "deleted sets only in the Deleted view";
}

TEST_F(ExFATDirectoryTest, ADeletedFolderWhoseSecondClusterIsInUseAgainIsPoor) {
    TExFATBuilder builder(300, 1, 512);
    const int removed = builder.AddDirectory(TExFATBuilder::Root, u"Alt", true, 2);
    builder.AddFile(removed, u"x.txt", Content(100, 1), {.Deleted = true});
    std::vector<std::uint8_t> image = builder.Build();
    ASSERT_NE(Mount(image), nullptr);
    const auto* folder = dynamic_cast<const TExFATDirectory*>(Tree(true).at("Alt"));
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->Condition, ConditionGood);
    // Mark the folder's second cluster in use in the bitmap.
    const std::uint32_t second = folder->FirstCluster + 1;
    const std::size_t bitmap =
        (static_cast<std::size_t>(builder.ClusterHeapOffset) + (Drive->BitmapCluster - 2u) * 2u) * 512;
    image[bitmap + (second - 2) / 8] |= static_cast<std::uint8_t>(1u << ((second - 2) % 8));
    ASSERT_NE(Mount(image), nullptr);
    EXPECT_EQ(Tree(true).at("Alt")->Condition, ConditionPoor);
}

TEST_F(ExFATDirectoryTest, DeletedFoldersAreReadFromTheirClusters) {
    TExFATBuilder builder(300, 1, 512);
    const int kept = builder.AddDirectory(TExFATBuilder::Root, u"DCIM");
    builder.AddFile(kept, u"IMG_0001.JPG", Content(3000, 1));
    builder.AddFile(kept, u"IMG_0002.JPG", Content(2500, 2), {.Deleted = true});
    const int removed = builder.AddDirectory(TExFATBuilder::Root, u"Urlaub", true, 2);
    builder.AddFile(removed, u"Strand.jpg", Content(4000, 3), {.Deleted = true});
    const int inner = builder.AddDirectory(removed, u"Innen", true);
    builder.AddFile(inner, u"tief.txt", Content(10, 4), {.Deleted = true});
    ASSERT_NE(Mount(builder.Build()), nullptr);
    const auto deleted = Tree(true);
    std::vector<std::string> paths;
    for (const auto& [path, item] : deleted) {
        paths.push_back(path);
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"DCIM", "DCIM/IMG_0002.JPG", "Urlaub", "Urlaub/Innen",
                                               "Urlaub/Innen/tief.txt", "Urlaub/Strand.jpg"}));
    EXPECT_TRUE(deleted.at("Urlaub")->IsDeletedItem());
    EXPECT_EQ(deleted.at("Urlaub")->Condition, ConditionGood) << "its clusters are free";
    EXPECT_EQ(deleted.at("Urlaub/Innen")->Condition, ConditionGood);
    EXPECT_FALSE(deleted.at("DCIM")->IsDeletedItem());
    const auto root = Tree(false);
    EXPECT_EQ(root.count("Urlaub"), 0u);
    EXPECT_EQ(root.count("DCIM/IMG_0001.JPG"), 1u);
}

} // namespace
} // namespace recovery::test
