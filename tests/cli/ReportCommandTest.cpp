// recovery-cli report on a FAT volume made by mkfs.fat and mtools: the folder's own items under one
// heading, every folder of the tree with -r, each fixture file on a line of its own, the same lines in
// an --out file as on stdout, and an existing --out file or an unknown folder refused.
#include "tests/support/FatFixtures.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sstream>

namespace recovery::test {
namespace {

std::vector<std::string> Lines(const std::string& Text) {
    std::vector<std::string> lines;
    std::istringstream stream(Text);
    std::string line;
    while (std::getline(stream, line)) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> Headings(const std::vector<std::string>& Lines) {
    std::vector<std::string> headings;
    for (const std::string& line : Lines) {
        if (line.rfind("File content of directory: ", 0) == 0) {
            headings.push_back(line.substr(0, line.find(" on ")));
        }
    }
    return headings;
}

class ReportCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        Image = FatFixtureImage(16);
        if (Image.empty()) {
            GTEST_SKIP() << "mkfs.fat or mtools missing";
        }
    }

    TProgramRun Report(std::vector<std::string> Args) {
        Args.insert(Args.begin(), {"report", Image.string()});
        return RunProgram(ProgramPath("recovery-cli"), Args);
    }

    std::filesystem::path Image;
};

TEST_F(ReportCommandTest, FoldersWithAndWithoutRecursion) {
    struct TCase {
        std::vector<std::string> Args;
        std::vector<std::string> Headings;
        std::vector<std::string> Names; // the first characters of item lines that must be there
    };
    const TCase cases[] = {
        {{},
         {"File content of directory: \"Root\""},
         {"Bilder  ", "Blåbærsyltetøy oppsk", "fragmentert fil.bin"}},
        {{"-r"},
         {"File content of directory: \"Root\"", "File content of directory: \"Root\\Bilder\""},
         {"Bilder  ", "Ferie på stranda.jpg", "tom fil.txt"}},
        {{"Root/Bilder"}, {"File content of directory: \"Root\\Bilder\""}, {"Ferie på stranda.jpg"}},
        {{"Deleted", "-r"},
         {"File content of directory: \"Deleted\"", "File content of directory: \"Deleted\\Bilder\"",
          "File content of directory: \"Deleted\\Gammelt arkiv\""},
         {"gåte ved fjorden.png", "brev til bestemor.t", "Kvittering 2019.pdf"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Args.empty() ? std::string("Root") : c.Args.front());
        const TProgramRun run = Report(c.Args);
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
        const std::vector<std::string> lines = Lines(run.Out);
        EXPECT_EQ(lines.front(), "File List Report of drive: \"FIXTURE\"");
        EXPECT_EQ(Headings(lines), c.Headings);
        const std::size_t rules =
            static_cast<std::size_t>(std::count(lines.begin(), lines.end(), std::string(140, '-')));
        EXPECT_EQ(rules, 2 * c.Headings.size() + 1) << "two per heading and one before the end";
        for (const std::string& name : c.Names) {
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& L) {
                return L.rfind(name, 0) == 0;
            })) << name;
        }
    }
}

TEST_F(ReportCommandTest, TheOutFileHoldsTheSameLinesAndIsNeverReplaced) {
    const std::filesystem::path out = MakeTempDir("report") / "list.txt";
    const TProgramRun shown = Report({"-r"});
    ASSERT_EQ(shown.ExitCode, 0) << shown.Err;
    TProgramRun saved = Report({"-r", "--out", out.string()});
    ASSERT_EQ(saved.ExitCode, 0) << saved.Err;
    EXPECT_TRUE(saved.Out.empty());
    EXPECT_EQ(ReadFile(out), shown.Out);
    const auto permissions = std::filesystem::status(out).permissions();
    EXPECT_EQ(permissions & std::filesystem::perms::others_write, std::filesystem::perms::none);
    saved = Report({"--out", out.string()});
    EXPECT_EQ(saved.ExitCode, 1);
    EXPECT_NE(saved.Err.find("cannot be saved"), std::string::npos) << saved.Err;
    EXPECT_EQ(ReadFile(out), shown.Out) << "the earlier report stays";
    const TProgramRun missing = Report({"Root/Nowhere"});
    EXPECT_EQ(missing.ExitCode, 1);
    EXPECT_NE(missing.Err.find("no such folder: Root/Nowhere"), std::string::npos) << missing.Err;
}

} // namespace
} // namespace recovery::test
