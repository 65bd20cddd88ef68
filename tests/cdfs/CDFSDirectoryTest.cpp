// ISO 9660 directories built record by record on a small in-memory disc: every record check (a table
// that breaks one field per row), names (Joliet, version suffixes, a lone ";", FILE.TXT;1 beside
// FILE.TXT;2, reserved characters), hostile names that must stay under the target when saved, folders
// whose data does not fit, and multi-extent chains read as one file, contiguous or not, also after
// their extents were forgotten as a session load forgets them.
#include "core/cdfs/CDFSDirectory.h"

#include "core/cdfs/CDFSStream.h"
#include "core/cdfs/ISO9660Record.h"
#include "core/diskio/ByteReader.h"
#include "core/diskio/CdToc.h"
#include "core/model/SaveDriver.h"
#include "core/model/SaveFiles.h"
#include "tests/cdfs/CDFSTestSupport.h"
#include "tests/support/FaultyDevice.h"

#include <cstring>
#include <functional>

namespace recovery::test {
namespace {

constexpr std::size_t Block = 2048;
constexpr std::uint32_t RootSector = 20;

void PutBoth32(std::vector<std::uint8_t>& R, std::size_t At, std::uint32_t Value) {
    for (int i = 0; i < 4; ++i) {
        R[At + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(Value >> (8 * i));
        R[At + 7 - static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(Value >> (8 * i));
    }
}

// A directory record with a valid date (2021-05-17 10:20:30).
std::vector<std::uint8_t> Record(const std::vector<std::uint8_t>& Id, std::uint32_t Extent,
                                 std::uint32_t Length, std::uint8_t Flags = 0) {
    std::vector<std::uint8_t> r(33 + Id.size() + (Id.size() % 2 == 0 ? 1 : 0), 0);
    r[0] = static_cast<std::uint8_t>(r.size());
    PutBoth32(r, 2, Extent);
    PutBoth32(r, 10, Length);
    const std::uint8_t date[7] = {121, 5, 17, 10, 20, 30, 4};
    std::copy(date, date + 7, r.begin() + 18);
    r[25] = Flags;
    r[28] = 1;
    r[31] = 1;
    r[32] = static_cast<std::uint8_t>(Id.size());
    std::copy(Id.begin(), Id.end(), r.begin() + 33);
    return r;
}

std::vector<std::uint8_t> Ascii(const std::string& Text) {
    return {Text.begin(), Text.end()};
}

std::vector<std::uint8_t> Ucs2(const std::u16string& Text) {
    std::vector<std::uint8_t> bytes;
    for (const char16_t c : Text) {
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
        bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    }
    return bytes;
}

// A disc of 64 sectors: one data track, a descriptor at 16 (Joliet or primary) with its root at 20
// holding Records, the terminator at 17, and sectors 30.. holding the pattern of TFaultyDevice.
class CDFSDirectoryTest : public CDFSTest {
protected:
    void MakeDisc(const std::vector<std::vector<std::uint8_t>>& Records, bool Joliet,
                  std::uint32_t RootLength = Block) {
        TFaultyDevice pattern(64, Block);
        std::vector<std::uint8_t> image = pattern.Bytes;
        std::fill(image.begin() + 16 * Block, image.begin() + 30 * Block, 0);
        std::uint8_t* vd = image.data() + 16 * Block;
        vd[0] = Joliet ? 2 : 1;
        std::memcpy(vd + 1, "CD001", 5);
        vd[6] = 1;
        if (Joliet) {
            std::memcpy(vd + 88, "%/E", 3);
        }
        std::vector<std::uint8_t> root = Record({0}, RootSector, RootLength, cdfs::FlagDirectory);
        std::copy(root.begin(), root.end(), vd + 156);
        std::memcpy(image.data() + 17 * Block,
                    "\xFF"
                    "CD001\x01",
                    7);
        std::size_t at = RootSector * Block;
        for (const std::vector<std::uint8_t>& r : Records) {
            std::copy(r.begin(), r.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
            at += r.size();
        }
        Device = std::make_unique<TFaultyDevice>(image, static_cast<std::uint16_t>(Block));
        TCdTocLayout layout;
        layout.Tracks = {{1, 1, CdControlData, 0}};
        layout.SessionLeadOuts = {64};
        layout.LeadOutLba = 64;
        FillTocData(layout, Device->TocData);
        FillFullTocData(layout, Device->FullTocData);
        Drive = Mount(*Device);
        Drive->ShowTree(nullptr);
        Volume = dynamic_cast<TCDFSDirectory*>(
            ItemAt(*Drive->RootDir, Joliet ? "Session 1/Track 1 (Data)/ISO9660-Supplementary"
                                           : "Session 1/Track 1 (Data)/ISO9660-Primary"));
        ASSERT_NE(Volume, nullptr);
    }

    std::vector<std::string> Names() { return TreeOf(*Volume); }

    std::unique_ptr<TFaultyDevice> Device;
    std::unique_ptr<TCDFSDrive> Drive;
    TCDFSDirectory* Volume = nullptr;
};

TEST(ISO9660RecordTest, EachBrokenFieldIsRefused) {
    struct TCase {
        const char* Name;
        std::function<void(std::vector<std::uint8_t>&)> Change;
        bool Valid;
    };
    const std::vector<TCase> cases = {
        {"intact", [](auto&) {}, true},
        {"length 0", [](auto& r) { r[0] = 0; }, false},
        {"length below 33 + identifier", [](auto& r) { r[0] = 35; }, false},
        {"identifier of 0 bytes", [](auto& r) { r[32] = 0; }, false},
        {"record past the data", [](auto& r) { r[0] = 200; }, false},
        {"extent copies differ (little-endian read)", [](auto& r) { r[9] ^= 1; }, true},
        {"length copies differ", [](auto& r) { r[17] ^= 1; }, true},
        {"sequence copies differ", [](auto& r) { r[31] = 2; }, true},
        {"month 0", [](auto& r) { r[19] = 0; }, false},
        {"month 13", [](auto& r) { r[19] = 13; }, false},
        {"day 32", [](auto& r) { r[20] = 32; }, false},
        {"hour 24", [](auto& r) { r[21] = 24; }, false},
        {"minute 60", [](auto& r) { r[22] = 60; }, false},
        {"second 60", [](auto& r) { r[23] = 60; }, false},
        {"GMT offset 53", [](auto& r) { r[24] = 53; }, false},
        {"GMT offset -49", [](auto& r) { r[24] = static_cast<std::uint8_t>(-49); }, false},
        {"GMT offset -48", [](auto& r) { r[24] = static_cast<std::uint8_t>(-48); }, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::uint8_t> r = Record(Ascii("FILE.TXT;1"), 40, 100);
        c.Change(r);
        const std::optional<cdfs::TDirRecord> record = cdfs::ParseDirRecord(r, 0);
        ASSERT_EQ(record.has_value(), c.Valid);
        if (record) {
            EXPECT_EQ(record->Extent, 40u);
            EXPECT_EQ(record->DataLength, 100u);
            EXPECT_EQ(record->CopiesDiffer, std::string(c.Name).find("differ") != std::string::npos);
        }
    }
    EXPECT_EQ(cdfs::DecodeIdentifier(Ucs2(u"ABCDEFGH"), cdfs::TNameEncoding::Ucs2), u"ABCDEFGH")
        << "16 bytes give 8 characters";
    EXPECT_EQ(cdfs::DecodeIdentifier(Ascii("\xE9t\xE9"), cdfs::TNameEncoding::Utf8), u"\u00E9t\u00E9")
        << "not UTF-8: Windows-1252";
    EXPECT_EQ(cdfs::DecodeIdentifier(Ascii("\xC3\xA9t\xC3\xA9"), cdfs::TNameEncoding::Utf8),
              u"\u00E9t\u00E9");
    EXPECT_EQ(cdfs::DecodeIdentifier(Ascii("\x80"), cdfs::TNameEncoding::Ansi), u"\u20AC");
}

TEST(ISO9660RecordTest, OnlyAnEscapedSupplementaryDescriptorHasSixteenBitNames) {
    struct TCase {
        std::uint8_t Type;
        std::uint8_t Version;
        const char* Escape;
        cdfs::TNameEncoding Expected;
    };
    const std::vector<TCase> cases = {
        {2, 1, "%/@", cdfs::TNameEncoding::Ucs2}, {2, 1, "%/C", cdfs::TNameEncoding::Ucs2},
        {2, 1, "%/E", cdfs::TNameEncoding::Ucs2}, {2, 1, "   ", cdfs::TNameEncoding::Ansi},
        {2, 2, "   ", cdfs::TNameEncoding::Utf8}, {1, 1, "%/E", cdfs::TNameEncoding::Ansi},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Type) + "/" + std::to_string(c.Version) + c.Escape);
        std::vector<std::uint8_t> vd(2048, 0);
        vd[0] = c.Type;
        vd[6] = c.Version;
        std::memcpy(vd.data() + 88, c.Escape, 3);
        EXPECT_EQ(cdfs::DescriptorNameEncoding(vd), c.Expected);
    }
}

TEST_F(CDFSDirectoryTest, NamesLoseTheirVersionUnlessASiblingHasTheCutName) {
    MakeDisc({Record({0}, RootSector, Block, cdfs::FlagDirectory),
              Record({1}, RootSector, Block, cdfs::FlagDirectory), Record(Ascii("FILE.TXT;1"), 30, 10),
              Record(Ascii("FILE.TXT;2"), 31, 10), Record(Ascii("ODD;"), 32, 10),
              Record(Ascii("NOEXT.;1"), 33, 10), Record(Ascii("A*B:C?.TXT;1"), 34, 10),
              Record(Ascii(std::string(120, 'L') + ";1"), 35, 10)},
             false);
    EXPECT_EQ(Names(), (std::vector<std::string>{"FILE.TXT", "FILE.TXT_2", "ODD;", "NOEXT", "A_B_C_.TXT",
                                                 std::string(120, 'L')}));
    auto* file = dynamic_cast<TCDFSFile*>(ItemAt(*Volume, "FILE.TXT"));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->DirSector, RootSector);
    EXPECT_EQ(file->RecOffset, 34 * 2);
    EXPECT_EQ(file->ModifiedDate, (2021 - 1980) * 512 + 5 * 32 + 17);
    EXPECT_EQ(file->ModifiedTime, 10 * 2048 + 20 * 32 + 15);
}

TEST_F(CDFSDirectoryTest, HostileJolietNamesStayUnderTheTarget) {
    // A record holds at most 222 identifier bytes: 110 characters of three UTF-8 bytes each, which the
    // saved name cuts to 255 bytes.
    const std::u16string longName(110, u'\u4E2D');
    MakeDisc({Record(Ucs2(u".."), 30, 10), Record(Ucs2(std::u16string(u"a\0b", 3)), 31, 10),
              Record(Ucs2(u"../../escape"), 32, 10), Record(Ucs2(longName), 33, 10),
              Record(Ucs2(u"."), 34, 10)},
             true);
    const std::vector<std::string> names = Names();
    ASSERT_EQ(names.size(), 5u) << testing::PrintToString(names);
    for (const std::string& name : names) {
        EXPECT_EQ(name.find('/'), std::string::npos) << name;
        EXPECT_EQ(name.find('\0'), std::string::npos);
        EXPECT_NE(name, "..");
        EXPECT_NE(name, ".");
        EXPECT_LE(name.size(), 255u);
    }
    const std::filesystem::path target = MakeTempDir("hostile") / "to";
    TSaveDriver driver(*Drive, target);
    driver.Start(100);
    EXPECT_TRUE(driver.SaveChildren(*Volume, target, false));
    driver.Finish();
    EXPECT_EQ(driver.Report.FilesSaved, 5) << testing::PrintToString(names);
    for (const TSaveProblem& problem : driver.Report.Failed) {
        ADD_FAILURE() << problem.Path << ": " << ToUtf8(problem.Reason);
    }
    std::size_t found = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(target.parent_path())) {
        EXPECT_TRUE(entry.path() == target || LiesUnder(entry.path(), target)) << entry.path();
        found += entry.is_regular_file() ? 1u : 0u;
    }
    EXPECT_EQ(found, 5u);
}

TEST_F(CDFSDirectoryTest, FoldersWhoseDataDoesNotFitReadEmpty) {
    struct TCase {
        const char* Name;
        std::uint32_t Extent;
        std::uint32_t Length;
        bool Read;
    };
    const std::vector<TCase> cases = {
        {"one sector", 40, Block, true},
        {"33 bytes", 40, 33, false},
        {"past the medium", 63, 2 * Block, false},
        {"extent beyond the medium", 70, Block, false},
        {"over 16 MiB", 40, 16u * 1024 * 1024 + 1, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        MakeDisc({Record(Ascii("SUB"), c.Extent, c.Length, cdfs::FlagDirectory)}, false);
        // Sector 40 holds records: the sub-folder's own "." and a file.
        std::vector<std::uint8_t> sub = Record({0}, 40, Block, cdfs::FlagDirectory);
        const std::vector<std::uint8_t> file = Record(Ascii("IN.TXT;1"), 30, 5);
        sub.insert(sub.end(), file.begin(), file.end());
        std::copy(sub.begin(), sub.end(), Device->Bytes.begin() + 40 * Block);
        auto* folder = dynamic_cast<TCDFSDirectory*>(ItemAt(*Volume, "SUB"));
        ASSERT_NE(folder, nullptr);
        EXPECT_TRUE(folder->ReadDirectory());
        ASSERT_TRUE(folder->Children);
        EXPECT_EQ(folder->Children->size(), c.Read ? 1u : 0u);
    }
}

TEST_F(CDFSDirectoryTest, AMultiExtentChainIsOneFile) {
    struct TCase {
        const char* Name;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> Pieces; // extent, bytes
        bool Contiguous;
    };
    const std::vector<TCase> cases = {
        {"contiguous", {{40, 2048}, {41, 4096}, {43, 100}}, true},
        {"scattered", {{50, 2048}, {40, 2048}, {45, 1000}}, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::vector<std::uint8_t>> records;
        for (std::size_t i = 0; i < c.Pieces.size(); ++i) {
            records.push_back(Record(Ascii("BIG.BIN;1"), c.Pieces[i].first, c.Pieces[i].second,
                                     i + 1 < c.Pieces.size() ? cdfs::FlagMultiExtent : 0));
        }
        records.push_back(Record(Ascii("AFTER.TXT;1"), 30, 7));
        MakeDisc(records, false);
        EXPECT_EQ(Names(), (std::vector<std::string>{"BIG.BIN", "AFTER.TXT"}));
        auto* file = dynamic_cast<TCDFSFile*>(ItemAt(*Volume, "BIG.BIN"));
        ASSERT_NE(file, nullptr);
        std::vector<std::uint8_t> expected;
        for (const auto& [extent, bytes] : c.Pieces) {
            expected.insert(expected.end(), Device->Bytes.begin() + extent * Block,
                            Device->Bytes.begin() + extent * Block + bytes);
        }
        EXPECT_EQ(file->Size, static_cast<std::int64_t>(expected.size()));
        EXPECT_EQ(file->Extents.empty(), c.Contiguous);
        const std::filesystem::path out = MakeTempDir("chain");
        ASSERT_TRUE(SaveOne(file, out / "first"));
        EXPECT_EQ(ReadBytes(out / "first"), expected);
        // As after a session load: the extents are read again from the records.
        file->Extents.clear();
        file->ExtentsKnown = false;
        ASSERT_TRUE(SaveOne(file, out / "again"));
        EXPECT_EQ(ReadBytes(out / "again"), expected);
    }
}

TEST_F(CDFSDirectoryTest, AStreamReadsWholeSectorsStraightAndPartsThroughTheSectorBuffer) {
    MakeDisc({Record(Ascii("DATA.BIN;1"), 40, 9000)}, false);
    auto* file = dynamic_cast<TCDFSFile*>(ItemAt(*Volume, "DATA.BIN"));
    ASSERT_NE(file, nullptr);
    TCDFSStream stream(*Drive, *file);
    Device->SetCacheEnabled(false);
    Device->Transfers.clear();
    std::vector<std::uint8_t> buffer(5000);
    ASSERT_EQ(stream.Read(buffer), 5000u);
    EXPECT_EQ(Device->Transfers, (std::vector<TTransfer>{{false, 40, 2}, {false, 42, 1}}));
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), Device->Bytes.begin() + 40 * Block));
    EXPECT_EQ(stream.Seek(0, TCDFSStream::FromEnd), 9000);
    EXPECT_EQ(stream.Position, 5000u) << "seeking to the end by 0 does not move";
    EXPECT_EQ(stream.Seek(9000, TCDFSStream::FromBeginning), 5000) << "a target at the size is refused";
    EXPECT_EQ(stream.Seek(-4000, TCDFSStream::FromCurrent), 1000);
    std::vector<std::uint8_t> rest(9000);
    ASSERT_EQ(stream.Read(rest), 8000u);
    EXPECT_TRUE(std::equal(rest.begin(), rest.begin() + 8000, Device->Bytes.begin() + 40 * Block + 1000));
    EXPECT_EQ(stream.Read(rest), 0u);
    EXPECT_EQ(stream.Write(rest), 0u);
}

TEST_F(CDFSDirectoryTest, AnUnreadableSectorFailsTheSave) {
    MakeDisc({Record(Ascii("DATA.BIN;1"), 40, 9000)}, false);
    Device->BadReads = {41};
    // Aborted, the read fails and so does the save; ignored, the sector is counted for the damaged report.
    Port.ReadErrorAnswers = {TReadErrorAnswer::Abort};
    TSaveState state;
    Context.Options.IgnoreAllErrors = false;
    EXPECT_FALSE(SaveOne(ItemAt(*Volume, "DATA.BIN"), MakeTempDir("bad") / "data", &state));
    EXPECT_FALSE(state.LastError.empty());
}

} // namespace
} // namespace recovery::test
