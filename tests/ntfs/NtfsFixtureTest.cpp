// The NTFS fixture images hold what their manifests say, with Sleuth Kit as the judge: the live files
// fls lists, every file's bytes as icat or tsk_recover reads them, the data flags istat shows, the
// cluster size, and the special records (a fragmented $MFT, a file older than its deleted folder, a
// folder record reused by a file, attribute lists, $EFS, folders naming each other, a name "..").
#include "tests/support/ImageBuilder.h"
#include "tests/support/NtfsFixtures.h"
#include "tests/support/RunProgram.h"
#include "tests/support/Sha256.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

namespace recovery::test {
namespace {

TProgramRun Tsk(const std::vector<std::string>& Args) {
    std::vector<std::string> args = {"PATH=/usr/local/bin:/usr/bin:/bin"};
    args.insert(args.end(), Args.begin(), Args.end());
    return RunProgram("/usr/bin/env", args);
}

std::vector<std::string> Lines(const std::string& Text) {
    std::vector<std::string> lines;
    std::stringstream in(Text);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

struct TFlsName {
    std::string Type; // "r/r", "-/r", "d/d", ...
    bool Deleted = false;
    std::uint64_t Entry = 0;
    std::string Path;
};

// fls -r -p: "TYPE [* ]ENTRY[-ATTR-ID][(realloc)]:<TAB>PATH".
std::vector<TFlsName> FlsNames(const std::filesystem::path& Image) {
    std::vector<TFlsName> names;
    for (const std::string& line : Lines(Tsk({"fls", "-r", "-p", Image.string()}).Out)) {
        const auto space = line.find(' ');
        const auto tab = line.find(":\t");
        if (space == std::string::npos || tab == std::string::npos || tab < space) {
            continue;
        }
        TFlsName name;
        name.Type = line.substr(0, space);
        std::size_t at = space + 1;
        if (line.compare(at, 2, "* ") == 0) {
            name.Deleted = true;
            at += 2;
        }
        name.Entry = std::stoull(line.substr(at, tab - at));
        name.Path = line.substr(tab + 2);
        names.push_back(name);
    }
    return names;
}

struct TIstat {
    bool Allocated = false;
    std::vector<std::string> Names;
    std::vector<std::string> Types;      // the "Type: ..." lines
    std::string Data;                    // the line of the unnamed $DATA
    std::vector<std::uint64_t> Clusters; // that attribute's cluster list (0 for sparse)
    std::vector<std::uint64_t> Parents;  // "Parent MFT Entry" of each $FILE_NAME
};

TIstat Istat(const std::filesystem::path& Image, std::uint64_t Entry) {
    TIstat facts;
    bool inData = false;
    for (const std::string& line : Lines(Tsk({"istat", Image.string(), std::to_string(Entry)}).Out)) {
        if (line == "Allocated File") {
            facts.Allocated = true;
        } else if (line.rfind("Name: ", 0) == 0) {
            facts.Names.push_back(line.substr(6));
        } else if (line.rfind("Parent MFT Entry: ", 0) == 0) {
            facts.Parents.push_back(std::stoull(line.substr(18)));
        } else if (line.rfind("Type: ", 0) == 0) {
            facts.Types.push_back(line);
            inData = line.rfind("Type: $DATA (", 0) == 0 && line.find("Name: N/A") != std::string::npos;
            if (inData) {
                facts.Data = line;
            }
        } else if (inData && !line.empty() && line.find_first_not_of("0123456789 ") == std::string::npos) {
            std::stringstream numbers(line);
            std::uint64_t cluster = 0;
            while (numbers >> cluster) {
                facts.Clusters.push_back(cluster);
            }
        } else {
            inData = false;
        }
    }
    return facts;
}

bool Fragmented(const std::vector<std::uint64_t>& Clusters) {
    std::uint64_t previous = 0;
    for (const std::uint64_t cluster : Clusters) {
        if (cluster == 0) {
            continue;
        }
        if (previous != 0 && cluster != previous + 1) {
            return true;
        }
        previous = cluster;
    }
    return false;
}

bool Contains(const std::string& Text, const std::string& Part) {
    return Text.find(Part) != std::string::npos;
}

// The data flags of a file as istat shows them, in manifest words.
std::set<std::string> IstatFlags(const TIstat& Facts) {
    std::set<std::string> flags;
    if (Contains(Facts.Data, " Resident") && !Contains(Facts.Data, "Non-Resident")) {
        flags.insert("resident");
    }
    if (Contains(Facts.Data, "Sparse")) {
        flags.insert("sparse");
    }
    if (Fragmented(Facts.Clusters)) {
        flags.insert("fragmented");
    }
    if (Contains(Facts.Data, "Compressed")) {
        flags.insert("compressed");
    }
    for (const std::string& type : Facts.Types) {
        if (Contains(Facts.Data, "Encrypted") && Contains(type, "$LOGGED_UTILITY_STREAM") &&
            Contains(type, "$EFS")) {
            flags.insert("encrypted");
        }
        if (type.rfind("Type: $ATTRIBUTE_LIST", 0) == 0) {
            flags.insert("attrlist");
        }
    }
    return flags;
}

std::string Leaf(const std::string& Path) {
    const auto slash = Path.rfind('/');
    return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

const TNtfsFixtureFile* WithFlag(const std::vector<TNtfsFixtureFile>& Files, const std::string& Flag) {
    for (const TNtfsFixtureFile& file : Files) {
        if (file.HasFlag(Flag)) {
            return &file;
        }
    }
    return nullptr;
}

struct TKindCase {
    std::string Kind;
    std::uint32_t ClusterSize;
    bool DosNames;
    std::vector<std::string> Flags; // flags some file of the kind carries
};

// Test names and failure messages show the kind only.
void PrintTo(const TKindCase& Case, std::ostream* Out) {
    *Out << Case.Kind;
}

class NtfsFixtureTest : public ::testing::TestWithParam<TKindCase> {
protected:
    void SetUp() override {
        if (!NtfsFixturesAvailable()) {
            GTEST_SKIP() << "ntfs-3g, mkntfs, sleuthkit, python3 or /dev/fuse missing";
        }
        Image = NtfsFixtureImage(GetParam().Kind);
        ASSERT_FALSE(Image.empty()) << "make-ntfs-fixture.sh failed (its output is above)";
        Files = NtfsFixtureManifest(Image);
        ASSERT_FALSE(Files.empty()) << "no manifest beside " << Image;
    }
    std::filesystem::path Image;
    std::vector<TNtfsFixtureFile> Files;
};

TEST_P(NtfsFixtureTest, ManifestLinesAreWellFormed) {
    std::set<std::string> paths;
    for (const TNtfsFixtureFile& file : Files) {
        SCOPED_TRACE(file.Path);
        EXPECT_EQ(file.Sha256.size(), 64U);
        EXPECT_EQ(file.Sha256.find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_GE(file.Size, 0);
        EXPECT_GE(file.MftEntry, 24U) << "a user file's record";
        EXPECT_TRUE(file.Deleted || paths.insert(file.Path).second) << "two live files of one path";
    }
}

TEST_P(NtfsFixtureTest, VolumeHasTheClusterSize) {
    const std::string fsstat = Tsk({"fsstat", Image.string()}).Out;
    EXPECT_TRUE(Contains(fsstat, "Cluster Size: " + std::to_string(GetParam().ClusterSize) + "\n")) << fsstat;
}

TEST_P(NtfsFixtureTest, LiveFilesAreWhatFlsLists) {
    std::map<std::string, std::uint64_t> listed;
    for (const TFlsName& name : FlsNames(Image)) {
        // A name's record decides: "-/r" comes from index blocks smaller than a cluster, "r/-" is a
        // stale entry whose record holds another file now.
        const bool regular = name.Type.size() == 3 && name.Type[2] == 'r';
        if (!name.Deleted && regular && name.Path[0] != '$' && !Contains(name.Path, ":")) {
            listed[name.Path] = name.Entry;
        }
    }
    std::map<std::string, std::uint64_t> live;
    for (const TNtfsFixtureFile& file : Files) {
        if (!file.Deleted) {
            live[file.Path] = file.MftEntry;
        }
    }
    EXPECT_EQ(listed, live);
}

TEST_P(NtfsFixtureTest, EveryFileHasItsBytes) {
    const std::filesystem::path saved = MakeTempDir("tsk-recover");
    ASSERT_EQ(Tsk({"tsk_recover", "-a", Image.string(), saved.string()}).ExitCode, 0);
    for (const TNtfsFixtureFile& file : Files) {
        SCOPED_TRACE(file.Path + " (record " + std::to_string(file.MftEntry) + ")");
        std::string bytes;
        if (file.Deleted || file.Size == 0) {
            // (tsk_recover -a leaves out empty files)
            bytes = Tsk({"icat", Image.string(), std::to_string(file.MftEntry)}).Out;
        } else {
            bytes = ReadFile(saved / file.Path);
        }
        EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), file.Size);
        EXPECT_EQ(Sha256Hex(bytes), file.Sha256);
    }
}

TEST_P(NtfsFixtureTest, FlagsAreWhatIstatShows) {
    std::set<std::string> seen;
    for (const TNtfsFixtureFile& file : Files) {
        SCOPED_TRACE(file.Path + " (record " + std::to_string(file.MftEntry) + ")");
        const TIstat facts = Istat(Image, file.MftEntry);
        EXPECT_EQ(facts.Allocated, !file.Deleted);
        EXPECT_NE(std::find(facts.Names.begin(), facts.Names.end(), Leaf(file.Path)), facts.Names.end());
        static const std::set<std::string> dataFlags = {"resident",   "sparse",    "fragmented",
                                                        "compressed", "encrypted", "attrlist"};
        std::set<std::string> expected;
        for (const std::string& flag : file.Flags) {
            seen.insert(flag);
            if (dataFlags.count(flag) != 0) {
                expected.insert(flag);
            }
        }
        EXPECT_EQ(IstatFlags(facts), expected) << facts.Data;
    }
    for (const std::string& flag : GetParam().Flags) {
        EXPECT_TRUE(seen.count(flag)) << "no file is " << flag;
    }
}

TEST_P(NtfsFixtureTest, NamesHaveDosNamesAsTheKindSays) {
    int withShortName = 0;
    for (const TNtfsFixtureFile& file : Files) {
        if (file.Deleted) {
            continue; // the deleting driver removes a record's DOS name first
        }
        SCOPED_TRACE(file.Path);
        EXPECT_EQ(file.HasFlag("dosname"), GetParam().DosNames);
        if (GetParam().DosNames && Contains(Leaf(file.Path), " ") && withShortName < 20) {
            // A name with a space is no 8.3 name: the record holds a generated one beside it.
            const TIstat facts = Istat(Image, file.MftEntry);
            const bool shortName =
                std::any_of(facts.Names.begin(), facts.Names.end(), [](const std::string& Name) {
                    return Name.size() <= 12 && Contains(Name, "~") && Name.find(' ') == std::string::npos;
                });
            EXPECT_TRUE(shortName);
            ++withShortName;
        }
    }
    if (GetParam().DosNames) {
        EXPECT_GT(withShortName, 0);
    }
}

const std::vector<std::string> FullFlags = {"resident",     "sparse",   "fragmented", "compressed",
                                            "encrypted",    "attrlist", "dosname",    "older-than-parent",
                                            "parent-reused"};

INSTANTIATE_TEST_SUITE_P(
    Kinds, NtfsFixtureTest,
    ::testing::Values(
        TKindCase{"dosnames", 4096, true, FullFlags},
        TKindCase{"posix",
                  4096,
                  false,
                  {"resident", "sparse", "fragmented", "compressed", "encrypted", "attrlist",
                   "older-than-parent", "parent-reused"}},
        TKindCase{"c512",
                  512,
                  true,
                  {"resident", "sparse", "fragmented", "compressed", "dosname", "older-than-parent"}},
        TKindCase{"c16k", 16384, true, {"resident", "fragmented", "dosname", "parent-loop", "dotdot-name"}}),
    [](const ::testing::TestParamInfo<TKindCase>& Info) { return Info.param.Kind; });

// The names as ntfs-3g writes them hold the same files as the volume with DOS names.
TEST(NtfsFixturePairTest, PosixHoldsTheFilesOfDosnames) {
    if (!NtfsFixturesAvailable()) {
        GTEST_SKIP() << "ntfs-3g, mkntfs, sleuthkit, python3 or /dev/fuse missing";
    }
    const std::filesystem::path dos = NtfsFixtureImage("dosnames");
    const std::filesystem::path posix = NtfsFixtureImage("posix");
    ASSERT_FALSE(dos.empty());
    ASSERT_FALSE(posix.empty());
    const auto files = [](const std::filesystem::path& Image) {
        std::set<std::tuple<std::string, std::int64_t, std::string, bool>> set;
        for (const TNtfsFixtureFile& file : NtfsFixtureManifest(Image)) {
            set.emplace(file.Path, file.Size, file.Sha256, file.Deleted);
        }
        return set;
    };
    const auto dosFiles = files(dos);
    EXPECT_FALSE(dosFiles.empty());
    EXPECT_EQ(dosFiles, files(posix));
}

// The special records, once per kind that has them.
class NtfsFixtureRecordsTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (!NtfsFixturesAvailable()) {
            GTEST_SKIP() << "ntfs-3g, mkntfs, sleuthkit, python3 or /dev/fuse missing";
        }
        Image = NtfsFixtureImage(GetParam());
        ASSERT_FALSE(Image.empty()) << "make-ntfs-fixture.sh failed (its output is above)";
        Files = NtfsFixtureManifest(Image);
        ASSERT_FALSE(Files.empty());
    }
    std::filesystem::path Image;
    std::vector<TNtfsFixtureFile> Files;
};

TEST_P(NtfsFixtureRecordsTest, MftHasSeveralRuns) {
    EXPECT_TRUE(Fragmented(Istat(Image, 0).Clusters));
}

TEST_P(NtfsFixtureRecordsTest, FileIsOlderThanItsDeletedFolder) {
    const TNtfsFixtureFile* file = WithFlag(Files, "older-than-parent");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->Deleted);
    const TIstat facts = Istat(Image, file->MftEntry);
    ASSERT_FALSE(facts.Parents.empty());
    const std::uint64_t folder = facts.Parents[0];
    EXPECT_LT(file->MftEntry, folder);
    const TIstat parent = Istat(Image, folder);
    EXPECT_FALSE(parent.Allocated);
    EXPECT_EQ(parent.Names.at(0), file->Path.substr(0, file->Path.rfind('/')));
}

INSTANTIATE_TEST_SUITE_P(Kinds, NtfsFixtureRecordsTest, ::testing::Values("dosnames", "posix", "c512"),
                         [](const ::testing::TestParamInfo<std::string>& Info) { return Info.param; });

class NtfsFixtureFullTest : public NtfsFixtureRecordsTest {};

TEST_P(NtfsFixtureFullTest, DeletedFolderRecordHoldsAFileNow) {
    const TNtfsFixtureFile* file = WithFlag(Files, "parent-reused");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->Deleted);
    const TIstat facts = Istat(Image, file->MftEntry);
    ASSERT_FALSE(facts.Parents.empty());
    const TIstat parent = Istat(Image, facts.Parents[0]);
    EXPECT_TRUE(parent.Allocated);
    EXPECT_FALSE(parent.Data.empty()) << "the record holds a file's $DATA";
    for (const std::string& type : parent.Types) {
        EXPECT_FALSE(Contains(type, "$INDEX_ROOT")) << "the record is no folder any more";
    }
    const auto live = std::find_if(Files.begin(), Files.end(), [&](const TNtfsFixtureFile& Other) {
        return !Other.Deleted && Other.MftEntry == facts.Parents[0];
    });
    EXPECT_NE(live, Files.end()) << "the new file is in the manifest";
}

TEST_P(NtfsFixtureFullTest, EncryptedFileHasItsEfsAttribute) {
    const TNtfsFixtureFile* file = WithFlag(Files, "encrypted");
    ASSERT_NE(file, nullptr);
    const std::string efs = Tsk({"icat", Image.string(), std::to_string(file->MftEntry) + "-256"}).Out;
    ASSERT_GE(efs.size(), 0x4CU);
    const auto length = static_cast<std::uint32_t>(static_cast<unsigned char>(efs[0])) |
                        static_cast<std::uint32_t>(static_cast<unsigned char>(efs[1])) << 8 |
                        static_cast<std::uint32_t>(static_cast<unsigned char>(efs[2])) << 16 |
                        static_cast<std::uint32_t>(static_cast<unsigned char>(efs[3])) << 24;
    EXPECT_EQ(length, efs.size()) << "the $EFS header's length";
    EXPECT_LE(efs.size(), 65536U);
}

TEST_P(NtfsFixtureFullTest, AttributeListsHoldTheirData) {
    int lists = 0;
    for (const TNtfsFixtureFile& file : Files) {
        if (file.HasFlag("attrlist") && !file.Deleted) {
            SCOPED_TRACE(file.Path);
            EXPECT_EQ(static_cast<std::int64_t>(
                          Tsk({"icat", Image.string(), std::to_string(file.MftEntry)}).Out.size()),
                      file.Size);
            ++lists;
        }
    }
    EXPECT_GE(lists, 2);
}

INSTANTIATE_TEST_SUITE_P(Kinds, NtfsFixtureFullTest, ::testing::Values("dosnames", "posix"),
                         [](const ::testing::TestParamInfo<std::string>& Info) { return Info.param; });

class NtfsFixture16kTest : public NtfsFixtureRecordsTest {};

TEST_P(NtfsFixture16kTest, FolderHolds300Files) {
    const std::string folder = "Ordner mit 300 Dateien/";
    const auto count = std::count_if(Files.begin(), Files.end(), [&](const TNtfsFixtureFile& File) {
        return !File.Deleted && File.Path.rfind(folder, 0) == 0;
    });
    EXPECT_EQ(count, 300);
}

TEST_P(NtfsFixture16kTest, DeletedFoldersNameEachOtherAsParent) {
    std::vector<std::uint64_t> folders;
    for (const TNtfsFixtureFile& file : Files) {
        if (file.HasFlag("parent-loop")) {
            SCOPED_TRACE(file.Path);
            EXPECT_TRUE(file.Deleted);
            const TIstat facts = Istat(Image, file.MftEntry);
            ASSERT_FALSE(facts.Parents.empty());
            folders.push_back(facts.Parents[0]);
        }
    }
    ASSERT_EQ(folders.size(), 2U);
    const TIstat first = Istat(Image, folders[0]);
    const TIstat second = Istat(Image, folders[1]);
    EXPECT_FALSE(first.Allocated);
    EXPECT_FALSE(second.Allocated);
    ASSERT_FALSE(first.Parents.empty());
    ASSERT_FALSE(second.Parents.empty());
    for (const std::uint64_t parent : first.Parents) {
        EXPECT_EQ(parent, folders[1]);
    }
    for (const std::uint64_t parent : second.Parents) {
        EXPECT_EQ(parent, folders[0]);
    }
}

TEST_P(NtfsFixture16kTest, DeletedFileIsNamedDotDot) {
    const TNtfsFixtureFile* file = WithFlag(Files, "dotdot-name");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->Deleted);
    EXPECT_EQ(file->Path, "..");
    const TIstat facts = Istat(Image, file->MftEntry);
    EXPECT_NE(std::find(facts.Names.begin(), facts.Names.end(), ".."), facts.Names.end());
}

INSTANTIATE_TEST_SUITE_P(Kinds, NtfsFixture16kTest, ::testing::Values("c16k"),
                         [](const ::testing::TestParamInfo<std::string>& Info) { return Info.param; });

} // namespace
} // namespace recovery::test
