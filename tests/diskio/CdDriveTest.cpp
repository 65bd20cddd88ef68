// A CD/DVD drive of this machine from the CDB up: an emulated disc in sr0 of a fake system tree, read
// by the real Linux back-end and SCSI layer into a TLocalDevice. Layouts of sessions and tracks give the
// TOC and full TOC as detection stores them; reads go in commands of at most 64 KiB; the gap between
// sessions and damaged ranges fail with medium errors; damaged TOCs are cut to what arrived.
#include "core/diskio/CdToc.h"
#include "core/diskio/LocalDevice.h"
#include "core/startup/ProgramContext.h"
#include "tests/support/CdFixtures.h"
#include "tests/support/EmulatedCdDrive.h"
#include "tests/support/ImageBuilder.h"

#include <cstring>
#include <gtest/gtest.h>

namespace recovery::test {
namespace {

namespace fs = std::filesystem;

std::uint32_t Be32(const std::uint8_t* In) {
    return (std::uint32_t{In[0]} << 24) | (std::uint32_t{In[1]} << 16) | (std::uint32_t{In[2]} << 8) | In[3];
}

struct TTocTrack {
    int Number;
    int Control;
    std::int64_t Lba;
    bool operator==(const TTocTrack&) const = default;
};

// The descriptors of TocData, the lead-out included (number 0xAA).
std::vector<TTocTrack> Toc(const TDevice& Device) {
    std::vector<TTocTrack> tracks;
    const std::size_t length = (std::size_t{Device.TocData[0]} << 8) | Device.TocData[1];
    for (std::size_t pos = 4; pos + 8 <= length + 2; pos += 8) {
        tracks.push_back({Device.TocData[pos + 2], Device.TocData[pos + 1], Be32(&Device.TocData[pos + 4])});
    }
    return tracks;
}

struct TFullPoint {
    int Session;
    int Point;
    std::int64_t Lba; // P-MSF as LBA; for A0/A1 the PMIN byte
    bool operator==(const TFullPoint&) const = default;
};

std::vector<TFullPoint> FullToc(const TDevice& Device) {
    std::vector<TFullPoint> points;
    const std::size_t length = (std::size_t{Device.FullTocData[0]} << 8) | Device.FullTocData[1];
    for (std::size_t pos = 4; pos + 11 <= length + 2; pos += 11) {
        const std::uint8_t* d = &Device.FullTocData[pos];
        const bool pointer = d[3] == 0xA0 || d[3] == 0xA1;
        points.push_back({d[0], d[3], pointer ? d[8] : CdMsfToLba(d[8], d[9], d[10])});
    }
    return points;
}

bool IsZero(std::span<const std::uint8_t> Bytes) {
    return std::all_of(Bytes.begin(), Bytes.end(), [](std::uint8_t b) { return b == 0; });
}

class CdDriveTest : public ::testing::Test {
protected:
    TProgramContext Context;
};

TEST_F(CdDriveTest, LayoutsGiveTheTocAndFullTocOfTheirSessions) {
    const fs::path one = CdIsoOneSession();
    const fs::path two = CdXorrisoTwoSessions();
    const TCdrPair cdr = CdGenisoMultiSession();
    ASSERT_FALSE(one.empty() || two.empty() || cdr.Whole.empty()) << "genisoimage and xorriso are needed";
    const std::int64_t oneSectors = static_cast<std::int64_t>(fs::file_size(one) / 2048);
    const std::int64_t partSectors = static_cast<std::int64_t>(fs::file_size(cdr.Session2) / 2048);
    const std::int64_t s1Sectors = static_cast<std::int64_t>(fs::file_size(cdr.Session1) / 2048);
    struct TRow {
        const char* Name;
        TEmulatedCdLayout Layout;
        std::vector<TTocTrack> Tracks;
        std::vector<TFullPoint> Points; // empty: no full TOC (a DVD)
    };
    std::vector<TRow> rows;
    {
        TEmulatedCdLayout layout;
        layout.Sessions = {{{DataTrack(one, 0)}}};
        rows.push_back({"one data session",
                        layout,
                        {{1, 0x14, 0}, {0xAA, 0x14, oneSectors}},
                        {{1, 0xA0, 1}, {1, 0xA1, 1}, {1, 0xA2, oneSectors}, {1, 1, 0}}});
    }
    {
        TEmulatedCdLayout layout;
        layout.Sessions = {{{DataTrack(two, 32, 59, 32)}}, {{DataTrack(two, 96, 32, 96)}}};
        rows.push_back({"xorriso -dev twice",
                        layout,
                        {{1, 0x14, 32}, {2, 0x14, 96}, {0xAA, 0x14, 128}},
                        {{1, 0xA0, 1},
                         {1, 0xA1, 1},
                         {1, 0xA2, 91},
                         {1, 1, 32},
                         {2, 0xA0, 2},
                         {2, 0xA1, 2},
                         {2, 0xA2, 128},
                         {2, 2, 96}}});
    }
    {
        TEmulatedCdLayout layout;
        layout.Sessions = {{{DataTrack(cdr.Session1, 0)}}, {{DataTrack(cdr.Session2, cdr.Start2)}}};
        const std::int64_t end = cdr.Start2 + partSectors;
        rows.push_back({"CD-R sessions made by genisoimage -C/-M",
                        layout,
                        {{1, 0x14, 0}, {2, 0x14, cdr.Start2}, {0xAA, 0x14, end}},
                        {{1, 0xA0, 1},
                         {1, 0xA1, 1},
                         {1, 0xA2, s1Sectors},
                         {1, 1, 0},
                         {2, 0xA0, 2},
                         {2, 0xA1, 2},
                         {2, 0xA2, end},
                         {2, 2, cdr.Start2}}});
    }
    {
        // CD-Extra: three audio tracks, the data session behind the gap.
        TEmulatedCdLayout layout;
        layout.Sessions = {{{AudioTrack(100, 0), AudioTrack(120), AudioTrack(80)}},
                           {{DataTrack(cdr.Session2, cdr.Start2)}}};
        const std::int64_t end = cdr.Start2 + partSectors;
        rows.push_back(
            {"CD-Extra",
             layout,
             {{1, 0x10, 0}, {2, 0x10, 100}, {3, 0x10, 220}, {4, 0x14, cdr.Start2}, {0xAA, 0x14, end}},
             {{1, 0xA0, 1},
              {1, 0xA1, 3},
              {1, 0xA2, 300},
              {1, 1, 0},
              {1, 2, 100},
              {1, 3, 220},
              {2, 0xA0, 4},
              {2, 0xA1, 4},
              {2, 0xA2, end},
              {2, 4, cdr.Start2}}});
    }
    {
        TEmulatedCdLayout layout;
        layout.Sessions = {{{DataTrack(one, 0)}}};
        layout.Dvd = true;
        rows.push_back({"DVD: format 0 only", layout, {{1, 0x14, 0}, {0xAA, 0x14, oneSectors}}, {}});
    }
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        TEmulatedCdDrive drive(row.Layout);
        TLocalDevice* device = drive.Device();
        ASSERT_NE(device, nullptr) << drive.Error();
        EXPECT_EQ(device->DevType, DevTypeCDROM);
        EXPECT_EQ(device->Driver, DriverLogical);
        EXPECT_EQ(device->BytesPerSec, 2048);
        EXPECT_EQ(device->TotalSec, drive.Disc().Capacity());
        EXPECT_TRUE(device->SupportsAudio());
        EXPECT_EQ(Toc(*device), row.Tracks);
        EXPECT_EQ(device->TocData[2], row.Tracks.front().Number);
        EXPECT_EQ(device->TocData[3], row.Tracks[row.Tracks.size() - 2].Number);
        EXPECT_EQ(FullToc(*device), row.Points);
        if (row.Points.empty()) {
            EXPECT_TRUE(IsZero(device->FullTocData));
        } else {
            EXPECT_EQ(device->FullTocData[3], row.Points.back().Session) << "last session";
        }
        // Every data track's descriptors read back through READ(12) as the file holds them.
        for (const TEmulatedCdSession& session : drive.Disc().Layout().Sessions) {
            for (const TEmulatedCdTrack& track : session.Tracks) {
                if (track.Audio) {
                    continue;
                }
                std::vector<std::uint8_t> sector(2048);
                ASSERT_TRUE(device->ReadSec(1, sector, false, track.StartLba + 16));
                EXPECT_EQ(std::memcmp(&sector[1], "CD001", 5), 0);
                EXPECT_TRUE(std::equal(sector.begin(), sector.end(), track.Data.begin() + 16 * 2048));
            }
        }
    }
}

TEST_F(CdDriveTest, CommandsAreStandardCdbsOfAtMost64KiB) {
    const fs::path one = CdIsoOneSession();
    ASSERT_FALSE(one.empty());
    TEmulatedCdLayout layout;
    layout.Sessions = {{{AudioTrack(200, 0), DataTrack(one)}}};
    TEmulatedCdDrive drive(layout);
    TLocalDevice* device = drive.Device();
    ASSERT_NE(device, nullptr) << drive.Error();
    std::vector<TEmulatedCd::TRecord>& commands = drive.Disc().Commands;

    // Detection: READ CAPACITY(10), READ TOC format 0 (LBA), format 2 (MSF), allocation = the arrays.
    std::vector<std::vector<std::uint8_t>> detection;
    for (const auto& command : commands) {
        detection.push_back(command.Cdb);
    }
    ASSERT_GE(detection.size(), 3u);
    EXPECT_EQ(detection[detection.size() - 2],
              (std::vector<std::uint8_t>{0x43, 0x00, 0x00, 0, 0, 0, 0, 0x03, 0x24, 0}));
    EXPECT_EQ(detection.back(), (std::vector<std::uint8_t>{0x43, 0x02, 0x02, 0, 0, 0, 0, 0x04, 0x50, 0}));
    EXPECT_TRUE(std::any_of(detection.begin(), detection.end(), [](const std::vector<std::uint8_t>& Cdb) {
        return Cdb.size() == 10 && Cdb[0] == 0x25 && IsZero(std::span(Cdb).subspan(1));
    }));

    // 100 data sectors from LBA 210: READ(12) of 32 + 32 + 32 + 4 blocks.
    commands.clear();
    std::vector<std::uint8_t> data(100 * 2048);
    ASSERT_TRUE(device->ReadSec(100, data, false, 210));
    ASSERT_EQ(commands.size(), 4u);
    std::uint32_t lba = 210;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        SCOPED_TRACE(i);
        const std::vector<std::uint8_t>& cdb = commands[i].Cdb;
        const std::uint32_t blocks = i < 3 ? 32 : 4;
        ASSERT_EQ(cdb.size(), 12u);
        EXPECT_EQ(cdb[0], 0xA8);
        EXPECT_EQ(Be32(&cdb[2]), lba);
        EXPECT_EQ(Be32(&cdb[6]), blocks);
        EXPECT_EQ(commands[i].DataSize, blocks * 2048);
        lba += blocks;
    }
    const TEmulatedCdTrack& dataTrack = drive.Disc().Layout().Sessions[0].Tracks[1];
    EXPECT_TRUE(std::equal(data.begin(), data.end(), dataTrack.Data.begin() + 10 * 2048));

    // 60 audio sectors: READ CD of 27 + 27 + 6 sectors of 2352 bytes, user data only (byte 9 = 10h).
    commands.clear();
    std::vector<std::uint8_t> audio(60 * 2352);
    ASSERT_TRUE(device->ReadAudioSectors(5, 60, audio));
    ASSERT_EQ(commands.size(), 3u);
    lba = 5;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        SCOPED_TRACE(i);
        const std::vector<std::uint8_t>& cdb = commands[i].Cdb;
        const std::uint32_t blocks = i < 2 ? 27 : 6;
        ASSERT_EQ(cdb.size(), 12u);
        EXPECT_EQ(cdb[0], 0xBE);
        EXPECT_EQ(Be32(&cdb[2]), lba);
        EXPECT_EQ((std::uint32_t{cdb[6]} << 16) | (std::uint32_t{cdb[7]} << 8) | cdb[8], blocks);
        EXPECT_EQ(cdb[9], 0x10);
        EXPECT_LE(commands[i].DataSize, 65536u);
        lba += blocks;
    }
    for (std::size_t k = 0; k < audio.size(); k += 997) {
        ASSERT_EQ(audio[k], static_cast<std::uint8_t>((5 * 2352 + k) % 251)) << k;
    }
}

TEST_F(CdDriveTest, TheGapBetweenSessionsAndDamagedRangesFailWithMediumErrors) {
    const TCdrPair cdr = CdGenisoMultiSession();
    ASSERT_FALSE(cdr.Whole.empty());
    TEmulatedCdLayout layout;
    layout.Sessions = {{{AudioTrack(300, 0)}}, {{DataTrack(cdr.Session2, cdr.Start2)}}};
    layout.Unreadable = {{100, 103}, {200, 209}};
    TEmulatedCdDrive drive(layout);
    TLocalDevice* device = drive.Device();
    ASSERT_NE(device, nullptr) << drive.Error();

    std::vector<std::uint8_t> sector(2048);
    EXPECT_FALSE(device->ReadSectors(1, sector, 300)) << "the gap behind session 1";
    EXPECT_FALSE(device->ReadSectors(1, sector, cdr.Start2 - 1)) << "the gap before session 2";
    EXPECT_TRUE(device->ReadSectors(1, sector, cdr.Start2));
    EXPECT_FALSE(device->ReadSectors(1, sector, 10)) << "an audio sector read as data";
    EXPECT_FALSE(device->ReadSectors(1, sector, device->TotalSec));

    // Through the device's read with errors ignored, the gap is filler and becomes a bad range.
    Context.Options.IgnoreAllErrors = true;
    std::vector<std::uint8_t> run(4 * 2048);
    ASSERT_TRUE(device->ReadSec(4, run, false, cdr.Start2 - 2));
    EXPECT_EQ(run[0], TDevice::FillerByte);
    const TEmulatedCdTrack& session2 = drive.Disc().Layout().Sessions[1].Tracks[0];
    EXPECT_TRUE(std::equal(run.begin() + 2 * 2048, run.end(), session2.Data.begin()))
        << "the session's own sectors";
    EXPECT_EQ(device->BadSecList, (std::vector<TBadRange>{{cdr.Start2 - 2, cdr.Start2 - 1}}));

    // Audio: the unreadable sectors of 100..103 become silence, named by LBA; the rest is read.
    std::vector<std::uint8_t> audio(20 * 2352, 0xEE);
    ASSERT_TRUE(device->ReadAudioSectors(95, 20, audio));
    EXPECT_EQ(device->SilencedAudioSectors, (std::vector<std::int64_t>{100, 101, 102, 103}));
    EXPECT_TRUE(IsZero(std::span(audio).subspan(5 * 2352, 4 * 2352)));
    EXPECT_EQ(audio[0], static_cast<std::uint8_t>((95 * 2352) % 251));
    EXPECT_EQ(audio[9 * 2352], static_cast<std::uint8_t>((104 * 2352) % 251));
    // Ten unreadable sectors in a row: the fifth failure ends the read.
    ASSERT_EQ(audio.size(), 20 * 2352u);
    EXPECT_FALSE(device->ReadAudioSectors(198, 20, audio));
    EXPECT_EQ(device->SilencedAudioSectors, (std::vector<std::int64_t>{200, 201, 202, 203}));
    // Audio past the end of the disc is refused before any command.
    drive.Disc().Commands.clear();
    EXPECT_FALSE(device->ReadAudioSectors(device->TotalSec - 1, 2, audio));
    EXPECT_TRUE(drive.Disc().Commands.empty());
}

TEST_F(CdDriveTest, DamagedTocsAreCutToWhatArrived) {
    const fs::path one = CdIsoOneSession();
    ASSERT_FALSE(one.empty());
    const auto toc = [](std::size_t Length, std::size_t Descriptors) {
        std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(Length >> 8),
                                        static_cast<std::uint8_t>(Length), 1,
                                        static_cast<std::uint8_t>(Descriptors)};
        for (std::size_t i = 0; i < Descriptors; ++i) {
            bytes.insert(bytes.end(), {0, 0x14, static_cast<std::uint8_t>(i + 1), 0, 0, 0, 0,
                                       static_cast<std::uint8_t>(i)});
        }
        return bytes;
    };
    const auto fullToc = [](std::size_t Length, std::size_t Descriptors) {
        std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(Length >> 8),
                                        static_cast<std::uint8_t>(Length), 1, 1};
        for (std::size_t i = 0; i < Descriptors; ++i) {
            bytes.insert(bytes.end(),
                         {1, 0x14, 0, static_cast<std::uint8_t>(i % 99 + 1), 0, 0, 0, 0, 0, 2, 0});
        }
        return bytes;
    };
    struct TRow {
        const char* Name;
        std::vector<std::uint8_t> Toc, Full;
        std::size_t TocLength, FullLength; // the data lengths kept
    };
    const std::vector<TRow> rows = {
        {"a length past the answer", toc(0xFFFF, 2), fullToc(0xFFFF, 3), 2 + 16, 2 + 33},
        {"a length between descriptors", toc(2 + 8 + 5, 2), fullToc(2 + 11 + 7, 2), 2 + 8, 2 + 11},
        {"more than the arrays hold", toc(0xFFFF, 150), fullToc(0xFFFF, 150), 2 + 100 * 8, 2 + 100 * 11},
        {"no descriptor", toc(2, 0), fullToc(2, 0), 2, 2},
        {"only part of the header", {0x00}, {0x00, 0x10, 1}, 0, 0},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        TEmulatedCdLayout layout;
        layout.Sessions = {{{DataTrack(one, 0)}}};
        layout.RawToc = row.Toc;
        layout.RawFullToc = row.Full;
        TEmulatedCdDrive drive(layout);
        TLocalDevice* device = drive.Device();
        ASSERT_NE(device, nullptr) << drive.Error();
        EXPECT_EQ((std::size_t{device->TocData[0]} << 8) | device->TocData[1], row.TocLength);
        EXPECT_EQ((std::size_t{device->FullTocData[0]} << 8) | device->FullTocData[1], row.FullLength);
        EXPECT_TRUE(
            IsZero(std::span(device->TocData).subspan(std::min<std::size_t>(2 + row.TocLength, 804))));
        EXPECT_TRUE(
            IsZero(std::span(device->FullTocData).subspan(std::min<std::size_t>(2 + row.FullLength, 1104))));
        if (row.TocLength == 0) {
            EXPECT_TRUE(IsZero(device->TocData));
        }
    }
}

} // namespace
} // namespace recovery::test
