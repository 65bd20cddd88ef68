// The shared corpus of real ISO images opened as CDs: each tree against its Sleuth Kit listing (.fls.txt),
// each file's bytes against the listed SHA-256 (.sha256.txt), the multi-extent file as one file of
// 54,305 bytes, every session of the multi-session images, and damaged images opening without a crash.
#include "core/cdfs/CDFSDrive.h"
#include "core/diskio/CDImageDevice.h"
#include "tests/cdfs/CDFSTestSupport.h"
#include "tests/support/Sha256.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace recovery::test {
namespace {

struct TListing {
    std::set<std::string> Paths;                         // fls -r -p, orphans left out
    std::map<std::string, std::vector<std::string>> Sha; // path -> sha256 of each record (extents in order)
    std::map<std::string, std::int64_t> Size;            // path -> the bytes of all its records
    std::string WholeFileSha;                            // the NOTE's sha256 of a multi-extent file
};

TListing ReadListing(const std::filesystem::path& Fls, const std::filesystem::path& ShaFile) {
    TListing listing;
    std::ifstream fls(Fls);
    std::string line;
    bool inTree = false;
    while (std::getline(fls, line)) {
        if (line.starts_with("## ")) {
            inTree = line.starts_with("## fls -r -p");
            continue;
        }
        const std::size_t tab = line.find('\t');
        if (!inTree || tab == std::string::npos || line.find('*') < tab ||
            line.find("$OrphanFiles") != std::string::npos) {
            continue;
        }
        listing.Paths.insert(line.substr(tab + 1) + (line.starts_with("d/d") ? "/" : ""));
    }
    std::ifstream sha(ShaFile);
    while (std::getline(sha, line)) {
        if (line.starts_with("#")) {
            const std::size_t at = line.find("sha256 ");
            if (line.find("NOTE") != std::string::npos && at != std::string::npos &&
                line.size() - at >= 7 + 64) {
                listing.WholeFileSha = line.substr(at + 7, 64);
            }
            continue;
        }
        std::istringstream fields(line);
        std::string inode, path, size, hash;
        if (!std::getline(fields, inode, '\t') || !std::getline(fields, path, '\t') ||
            !std::getline(fields, size, '\t') || !std::getline(fields, hash, '\t') ||
            path.find("$OrphanFiles") != std::string::npos || size.empty() ||
            size.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        listing.Sha[path].push_back(hash);
        listing.Size[path] += std::stoll(size);
    }
    return listing;
}

std::vector<std::string> CorpusIsoNames() {
    std::vector<std::string> names;
    const std::filesystem::path folder = CorpusDir() / "iso";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".fls.txt")) {
            names.push_back(name.substr(0, name.size() - 8));
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

class CDFSCorpusTest : public CDFSTest {};

// The volume folder Sleuth Kit reads of session 1: the Joliet one where there is one.
TCDFSDirectory* FirstVolume(TCDFSDrive& Drive) {
    std::vector<std::string> tree;
    for (const char* kind : {"ISO9660-Supplementary", "ISO9660-Primary"}) {
        for (const char* track : {"Session 1/Track 1 (Data)/", "Track 1 (Data)/"}) {
            if (auto* folder =
                    dynamic_cast<TCDFSDirectory*>(ItemAt(*Drive.RootDir, std::string(track) + kind))) {
                return folder;
            }
        }
    }
    return nullptr;
}

TEST_F(CDFSCorpusTest, TreesAndContentsMatchTheListings) {
    const std::vector<std::string> names = CorpusIsoNames();
    if (names.empty()) {
        GTEST_SKIP() << "no corpus";
    }
    int compared = 0;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::filesystem::path image = CorpusImage("iso/" + name);
        ASSERT_FALSE(image.empty());
        auto device = std::make_unique<TCDImageDevice>();
        if (!device->OpenCdImage(image)) {
            continue; // a damaged image that does not open as a CD: no crash is all that counts
        }
        auto drive = Mount(*device);
        const std::vector<std::string> whole = TreeOf(*drive->RootDir); // every folder read, damaged or not
        const TListing listing = ReadListing(CorpusDir() / "iso" / (name + ".fls.txt"),
                                             CorpusDir() / "iso" / (name + ".sha256.txt"));
        TCDFSDirectory* volume = FirstVolume(*drive);
        // The damaged images only have to open without harm: Sleuth Kit's own listing of them is cut off
        // (it cannot read the file it lists). The padded one starts its session where Sleuth Kit does not
        // look.
        if (listing.Paths.empty() || volume == nullptr || name.find("emul_toc") != std::string::npos ||
            name.find("malformed") != std::string::npos || name.find("bad-dir") != std::string::npos) {
            continue;
        }
        const std::vector<std::string> ours = TreeOf(*volume);
        EXPECT_EQ(std::set<std::string>(ours.begin(), ours.end()), listing.Paths)
            << testing::PrintToString(whole);
        const std::filesystem::path out = MakeTempDir("corpus");
        for (const auto& [path, hashes] : listing.Sha) {
            SCOPED_TRACE(path);
            const std::filesystem::path target = out / std::to_string(std::hash<std::string>()(path));
            auto* file = dynamic_cast<TCDFSFile*>(ItemAt(*volume, path));
            if (file == nullptr) {
                ADD_FAILURE() << "not in the tree";
                continue;
            }
            EXPECT_EQ(file->Size, listing.Size.at(path));
            EXPECT_TRUE(SaveOne(file, target));
            std::string expected = hashes.size() == 1 ? hashes.front() : listing.WholeFileSha;
            if (name == "dftt14-iso-endian.iso") {
                // The record's two copies name different sectors on purpose; the little-endian one is read,
                // where Sleuth Kit reads the big-endian one.
                expected = "778cfa13c889583eddd18b61e810deb9a5c1be24fcc9a5d3f2148f9a54921fa8";
            }
            EXPECT_EQ(Sha256Of(target), expected);
            ++compared;
        }
    }
    EXPECT_GT(compared, 20);
}

TEST_F(CDFSCorpusTest, TheMultiExtentFileIsOneFile) {
    const std::filesystem::path image = CorpusImage("iso/libcdio-multi_extent_8k.iso");
    if (image.empty()) {
        GTEST_SKIP() << "no corpus";
    }
    auto device = std::make_unique<TCDImageDevice>();
    ASSERT_TRUE(device->OpenCdImage(image));
    auto drive = Mount(*device);
    TCDFSDirectory* volume = FirstVolume(*drive);
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(TreeOf(*volume), std::vector<std::string>{"MULTI_EXTENT_FILE"});
    auto* file = dynamic_cast<TCDFSFile*>(ItemAt(*volume, "MULTI_EXTENT_FILE"));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Size, 54305);
    EXPECT_TRUE(file->MultiExtent);
    const std::filesystem::path out = MakeTempDir("multi") / "file";
    ASSERT_TRUE(SaveOne(file, out));
    EXPECT_EQ(Sha256Of(out), "be83f453d83f5bf1318c7c22854c95fc8e34c221440d4ab1642c6528781a9eda");
}

TEST_F(CDFSCorpusTest, EverySessionOfTheMultiSessionImages) {
    struct TCase {
        const char* Image;
        std::vector<std::uint32_t> Starts;
    };
    const std::vector<TCase> cases = {
        {"iso/utillinux-iso-multi-0-174-348-genisoimage.img", {0, 174, 348}},
        {"iso/utillinux-udf-multi-0-417-834-genisoimage.img", {0, 417, 834}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Image);
        const std::filesystem::path image = CorpusImage(c.Image);
        if (image.empty()) {
            GTEST_SKIP() << "no corpus";
        }
        auto device = std::make_unique<TCDImageDevice>();
        ASSERT_TRUE(device->OpenCdImage(image));
        auto drive = Mount(*device);
        ASSERT_EQ(drive->SessionCount, c.Starts.size());
        for (std::size_t k = 0; k < c.Starts.size(); ++k) {
            const std::string session = "Session " + std::to_string(k + 1);
            const std::string track = session + "/Track " + std::to_string(k + 1) + " (Data)";
            auto* folder = dynamic_cast<TCDFSDirectory*>(ItemAt(*drive->RootDir, track));
            ASSERT_NE(folder, nullptr) << testing::PrintToString(TreeOf(*drive->RootDir));
            EXPECT_EQ(folder->Extent, c.Starts[k]);
            EXPECT_NE(ItemAt(*drive->RootDir, track + "/ISO9660-Primary"), nullptr);
        }
    }
}

} // namespace
} // namespace recovery::test

namespace recovery::test {
namespace {

// A CUE sheet of the corpus beside its BIN file under the name the sheet gives it.
std::filesystem::path CueWithBin(const std::string& Cue, const std::string& Bin, const std::string& BinName) {
    const std::filesystem::path image = CorpusImage("cd/" + Bin);
    if (image.empty()) {
        return {};
    }
    const std::filesystem::path dir = MakeTempDir("cue");
    std::filesystem::copy_file(image, dir / BinName);
    std::filesystem::copy_file(CorpusDir() / "cd" / Cue, dir / Cue);
    return dir / Cue;
}

TEST_F(CDFSCorpusTest, BinCueSheetsGiveTheirFilesAndTracks) {
    const std::filesystem::path data =
        CueWithBin("libcdio-isofs-m1.cue", "libcdio-isofs-m1.bin", "ISOFS-M1.BIN");
    if (data.empty()) {
        GTEST_SKIP() << "no corpus";
    }
    {
        auto device = std::make_unique<TCDImageDevice>();
        ASSERT_TRUE(device->OpenCdImage(data));
        auto drive = Mount(*device);
        TCDFSDirectory* volume = FirstVolume(*drive);
        ASSERT_NE(volume, nullptr) << testing::PrintToString(TreeOf(*drive->RootDir));
        const std::filesystem::path out = MakeTempDir("m1");
        ASSERT_TRUE(SaveOne(ItemAt(*volume, "COPYING"), out / "copying"));
        EXPECT_EQ(Sha256Of(out / "copying"),
                  "32b1062f7da84967e7019d01ab805935caa7ab7321a7ced0e30ebe75e5df1670");
        ASSERT_TRUE(SaveOne(ItemAt(*volume, "DOC/README.TXT"), out / "readme"));
        EXPECT_EQ(Sha256Of(out / "readme"),
                  "92b4a2becc28e48c8a0ad55b833b15c314dcc9df06032a7ef30dba251a0565a9");
    }
    {
        const std::filesystem::path cue = CueWithBin("libcdio-cdda.cue", "libcdio-cdda.bin", "CDDA.BIN");
        auto device = std::make_unique<TCDImageDevice>();
        ASSERT_TRUE(device->OpenCdImage(cue));
        auto drive = Mount(*device);
        auto* track = dynamic_cast<TCDFSFile*>(ItemAt(*drive->RootDir, "Session 1/Audio track 1.wav"));
        ASSERT_NE(track, nullptr) << testing::PrintToString(TreeOf(*drive->RootDir));
        const std::filesystem::path wav = MakeTempDir("cdda") / "1.wav";
        ASSERT_TRUE(SaveOne(track, wav));
        const std::vector<std::uint8_t> bytes = ReadBytes(wav);
        const std::vector<std::uint8_t> bin = ReadBytes(cue.parent_path() / "CDDA.BIN");
        ASSERT_EQ(bytes.size(), 46u + 302 * 2352);
        ASSERT_EQ(bin.size(), 302u * 2352);
        EXPECT_TRUE(std::equal(bin.begin(), bin.end(), bytes.begin() + 46)) << "the data chunk is the BIN";
    }
    {
        const std::filesystem::path cue = CueWithBin("libcdio-p1.cue", "libcdio-cdda.bin", "BOING.BIN");
        auto device = std::make_unique<TCDImageDevice>();
        ASSERT_TRUE(device->OpenCdImage(cue));
        auto drive = Mount(*device);
        const std::vector<std::string> tree = TreeOf(*drive->RootDir);
        auto* first = dynamic_cast<TCDFSFile*>(ItemAt(*drive->RootDir, "Session 1/Audio track 1.wav"));
        auto* second = dynamic_cast<TCDFSFile*>(ItemAt(*drive->RootDir, "Session 1/Audio track 2.wav"));
        ASSERT_NE(first, nullptr) << testing::PrintToString(tree);
        ASSERT_NE(second, nullptr) << testing::PrintToString(tree);
        EXPECT_EQ(first->Size, 150 * 2352);
        EXPECT_EQ(second->Size, 77 * 2352);
        EXPECT_EQ(second->Extent, 150u);
    }
}

} // namespace
} // namespace recovery::test
