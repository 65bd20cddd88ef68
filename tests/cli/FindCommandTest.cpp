// recovery-cli find on a FAT volume made by mkfs.fat and mtools: the mask rule and the filters choose
// the same hits the search does, each listed with where it was found, kept in Searched through
// --save-session and saved from there byte-identical; bad arguments are refused with their reason.
#include "tests/support/FatFixtures.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>

namespace recovery::test {
namespace {

// "path" -> "location" of every JSON line.
std::map<std::string, std::string> Hits(const std::string& Out) {
    std::map<std::string, std::string> hits;
    const std::regex line("\"path\":\"([^\"]*)\".*\"location\":\"([^\"]*)\"");
    std::istringstream stream(Out);
    std::string text;
    while (std::getline(stream, text)) {
        std::smatch match;
        if (std::regex_search(text, match, line)) {
            hits[match[1]] = match[2];
        }
    }
    return hits;
}

class FindCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        Image = FatFixtureImage(16);
        if (Image.empty()) {
            GTEST_SKIP() << "mkfs.fat or mtools missing";
        }
    }

    TProgramRun Find(std::vector<std::string> Args) {
        Args.insert(Args.begin(), {"find", Image.string()});
        return RunProgram(ProgramPath("recovery-cli"), Args);
    }

    std::filesystem::path Image;
};

TEST_F(FindCommandTest, MasksAndFiltersChooseTheHits) {
    using THits = std::map<std::string, std::string>;
    struct TCase {
        std::vector<std::string> Args;
        THits Expected;
    };
    const TCase cases[] = {
        {{"--mask", "txt"},
         {{"Searched/brev til bestemor.txt", "Deleted/Gammelt arkiv"},
          {"Searched/Blåbærsyltetøy oppskrift.txt", "Root"},
          {"Searched/tom fil.txt", "Root/Bilder"}}},
        {{"--mask", "*.TXT", "--in", "root"},
         {{"Searched/Blåbærsyltetøy oppskrift.txt", "Root"}, {"Searched/tom fil.txt", "Root/Bilder"}}},
        {{"--mask", "*.TXT", "--case"}, {}},
        {{"--mask", "", "--type", "pdf,.PNG"},
         {{"Searched/gåte ved fjorden.png", "Deleted/Bilder"},
          {"Searched/Kvittering 2019.pdf", "Deleted/Gammelt arkiv"}}},
        {{"--mask", "", "--in", "root", "--min-size", "9"}, {{"Searched/fragmentert fil.bin", "Root"}}},
        {{"--mask", "*.txt", "--in", "root", "--max-size", "2"}, {{"Searched/tom fil.txt", "Root/Bilder"}}},
        {{"--mask", "bilder", "--in", "root"}, {{"Searched/Bilder", "Root"}}},
        {{"--mask", "oppskrift", "--date", "modified", "--from", "2023-09-01", "--to", "2023-09-01"},
         {{"Searched/Blåbærsyltetøy oppskrift.txt", "Root"}}},
        {{"--mask", "oppskrift", "--date", "created", "--from", "2023-09-02", "--to", "2030-01-01"}, {}},
    };
    for (const TCase& c : cases) {
        std::string shown;
        for (const std::string& arg : c.Args) {
            shown += arg + " ";
        }
        SCOPED_TRACE(shown);
        std::vector<std::string> args = c.Args;
        args.push_back("--json");
        const TProgramRun run = Find(args);
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_EQ(Hits(run.Out), c.Expected) << run.Out;
    }
}

TEST_F(FindCommandTest, HitsKeptInASessionSaveByteIdentical) {
    const std::filesystem::path folder = MakeTempDir("find-session");
    const std::string session = (folder / "hits.dvs").string();
    TProgramRun run = RunProgram(ProgramPath("recovery-cli"),
                                 {"--save-session", session, "find", Image.string(), "--mask", "*.txt"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_NE(run.Out.find("found in Deleted/Gammelt arkiv"), std::string::npos) << run.Out;
    const std::filesystem::path out = folder / "out";
    run = RunProgram(ProgramPath("recovery-cli"),
                     {"--session", session, "recover", "Searched", "--to", out.string()});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    int compared = 0;
    for (const TFixtureFile& file : FixtureFiles(16)) {
        const std::string name = file.Path.substr(file.Path.rfind('/') + 1);
        if (name.size() < 4 || name.substr(name.size() - 4) != ".txt") {
            continue;
        }
        SCOPED_TRACE(file.Path);
        const std::vector<std::uint8_t> expected = FixtureContent(file);
        EXPECT_EQ(ReadFile(out / "0" / "Searched" / name), std::string(expected.begin(), expected.end()));
        ++compared;
    }
    EXPECT_EQ(compared, 3);
}

TEST_F(FindCommandTest, BadArgumentsAreRefusedWithTheirReason) {
    const std::pair<std::vector<std::string>, std::string> rows[] = {
        {{}, "--mask is needed"},
        {{"--mask", "a", "--in", "cellar"}, "'cellar'"},
        {{"--mask", "a", "--min-size", "1", "--max-size", "2"}, "once"},
        {{"--mask", "a", "--min-size", "-1"}, "'-1'"},
        {{"--mask", "a", "--date", "modified"}, "--from and --to"},
        {{"--mask", "a", "--date", "modified", "--from", "2024-02-30", "--to", "2024-03-01"}, "'2024-02-30'"},
        {{"--mask", "a", "--date", "born", "--last", "3", "days"}, "'born'"},
        {{"--mask", "a", "--date", "modified", "--last", "3", "weeks"}, "'3 weeks'"},
        {{"--mask", "a", "--drive", "7"}, "no drive 7"},
        {{"--mask", "a", "--frobnicate"}, "'--frobnicate'"},
    };
    for (const auto& [args, reason] : rows) {
        SCOPED_TRACE(reason);
        const TProgramRun run = Find(args);
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_NE(run.Err.find(reason), std::string::npos) << run.Err;
    }
    const TProgramRun last = Find({"--mask", "", "--date", "modified", "--last", "2", "days", "--json"});
    EXPECT_EQ(last.ExitCode, 0) << last.Err;
    EXPECT_TRUE(Hits(last.Out).empty()) << "the fixture's files are from 2023";
}

} // namespace
} // namespace recovery::test
