// Image files opened as CDs: the sessions of ISO files made by genisoimage and xorriso and of the
// corpus's multi-session images, the TOC and full TOC made from them, BIN/CUE sheets with their track
// modes, gaps and file names, audio reads, and which files open as CDs.
#include "core/diskio/CDImageDevice.h"

#include "core/diskio/CdToc.h"
#include "core/diskio/Device.h"
#include "core/startup/NativeText.h"
#include "core/startup/ProgramContext.h"
#include "tests/support/CdFixtures.h"
#include "tests/support/ImageBuilder.h"
#include "tests/support/TempDir.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string_view>

namespace recovery::test {
namespace {

namespace fs = std::filesystem;

std::uint32_t Be32(const std::uint8_t* In) {
    return (std::uint32_t{In[0]} << 24) | (std::uint32_t{In[1]} << 16) | (std::uint32_t{In[2]} << 8) | In[3];
}

// The track starts of TocData and its lead-out.
std::vector<std::int64_t> TocStarts(const TDevice& Device, std::int64_t& LeadOut) {
    std::vector<std::int64_t> starts;
    const std::size_t length = (std::size_t{Device.TocData[0]} << 8) | Device.TocData[1];
    for (std::size_t pos = 4; pos + 8 <= length + 2; pos += 8) {
        const std::int64_t lba = Be32(&Device.TocData[pos + 4]);
        if (Device.TocData[pos + 2] == CdLeadOutTrack) {
            LeadOut = lba;
        } else {
            starts.push_back(lba);
        }
    }
    return starts;
}

struct TSessionPoint {
    int Session;
    int Point;
    std::int64_t Lba;
    bool operator==(const TSessionPoint&) const = default;
};

std::vector<TSessionPoint> FullToc(const TDevice& Device) {
    std::vector<TSessionPoint> points;
    const std::size_t length = (std::size_t{Device.FullTocData[0]} << 8) | Device.FullTocData[1];
    for (std::size_t pos = 4; pos + 11 <= length + 2; pos += 11) {
        const std::uint8_t* d = &Device.FullTocData[pos];
        if (d[3] == 0xA2 || (d[3] >= 1 && d[3] <= 99)) {
            points.push_back({d[0], d[3], CdMsfToLba(d[8], d[9], d[10])});
        }
    }
    return points;
}

bool SectorIsDescriptor(TDevice& Device, std::int64_t Sector) {
    std::vector<std::uint8_t> sector(2048);
    return Device.ReadSec(1, sector, false, Sector) && std::memcmp(&sector[1], "CD001", 5) == 0;
}

class CDImageDeviceTest : public ::testing::Test {
protected:
    TProgramContext Context;
};

TEST_F(CDImageDeviceTest, IsoSessionsBecomeOneDataTrackEach) {
    struct TRow {
        const char* Name;
        fs::path Image;
        std::vector<std::int64_t> Starts;
        std::vector<std::int64_t> LeadOuts; // per session (full TOC A2)
    };
    const TCdrPair cdr = CdGenisoMultiSession();
    std::vector<TRow> rows = {
        {"genisoimage, one session", CdIsoOneSession(), {0}, {}},
        {"xorriso -dev twice", CdXorrisoTwoSessions(), {32, 96}, {}},
        {"genisoimage -C/-M", cdr.Whole, {0, cdr.Start2}, {}},
        {"corpus 0/174/348",
         CorpusImage("iso/utillinux-iso-multi-0-174-348-genisoimage.img"),
         {0, 174, 348},
         {}},
        {"corpus 0/417/834",
         CorpusImage("iso/utillinux-udf-multi-0-417-834-genisoimage.img"),
         {0, 417, 834},
         {}},
        {"corpus joliet", CorpusImage("iso/libcdio-joliet.iso"), {0}, {}},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        if (row.Image.empty()) {
            // The shared corpus lies beside the repository; a clone elsewhere has none.
            if (std::string_view(row.Name).starts_with("corpus") && !fs::is_directory(CorpusDir())) {
                continue;
            }
            ADD_FAILURE() << "fixture missing (genisoimage, xorriso and the corpus are needed)";
            continue;
        }
        TCDImageDevice device;
        ASSERT_TRUE(device.OpenCdImage(row.Image));
        EXPECT_EQ(device.DevType, DevTypeCDROM);
        EXPECT_EQ(device.BytesPerSec, 2048);
        EXPECT_EQ(device.TotalSec, static_cast<std::int64_t>(fs::file_size(row.Image) / 2048));
        std::int64_t leadOut = -1;
        EXPECT_EQ(TocStarts(device, leadOut), row.Starts);
        EXPECT_EQ(leadOut, device.TotalSec);
        EXPECT_EQ(device.TocData[2], 1);
        EXPECT_EQ(device.TocData[3], row.Starts.size());
        EXPECT_EQ(device.FullTocData[2], 1);
        EXPECT_EQ(device.FullTocData[3], row.Starts.size());
        const std::vector<TSessionPoint> points = FullToc(device);
        ASSERT_EQ(points.size(), 2 * row.Starts.size());
        for (std::size_t s = 0; s < row.Starts.size(); ++s) {
            const int session = static_cast<int>(s + 1);
            EXPECT_EQ(points[2 * s], (TSessionPoint{session, 0xA2, points[2 * s].Lba}));
            EXPECT_EQ(points[2 * s + 1], (TSessionPoint{session, session, row.Starts[s]}));
            // A session's lead-out lies behind its descriptors and before the next session.
            EXPECT_GT(points[2 * s].Lba, row.Starts[s] + 16);
            if (s + 1 < row.Starts.size()) {
                EXPECT_LE(points[2 * s].Lba, row.Starts[s + 1]);
            } else {
                EXPECT_LE(points[2 * s].Lba, device.TotalSec);
            }
            EXPECT_TRUE(SectorIsDescriptor(device, row.Starts[s] + 16));
        }
    }
}

TEST_F(CDImageDeviceTest, ADescriptorSetCountsOnlyWithItsRootInsideItsSession) {
    // Session 1 at 0 (40 sectors, root at 20); a set at 60 + 16 whose root lies outside its session,
    // and one at 120 + 16 that is a session (root 130 of 30 sectors).
    std::vector<std::uint8_t> image(200 * 2048, 0);
    const auto set = [&image](std::int64_t Start, std::uint32_t Sectors, std::uint32_t Root) {
        std::uint8_t* pvd = &image[static_cast<std::size_t>(Start + 16) * 2048];
        pvd[0] = 1;
        std::memcpy(pvd + 1, "CD001", 5);
        std::memcpy(pvd + 80, &Sectors, 4);
        std::memcpy(pvd + 158, &Root, 4);
        std::uint8_t* end = pvd + 2048;
        end[0] = 255;
        std::memcpy(end + 1, "CD001", 5);
    };
    set(0, 40, 20);
    set(60, 40, 10);
    set(120, 30, 130);
    const fs::path file = MakeTempDir("iso") / "made.iso";
    WriteFile(file, std::string(image.begin(), image.end()));
    TCDImageDevice device;
    ASSERT_TRUE(device.OpenCdImage(file));
    std::int64_t leadOut = 0;
    EXPECT_EQ(TocStarts(device, leadOut), (std::vector<std::int64_t>{0, 120}));
    EXPECT_EQ(FullToc(device),
              (std::vector<TSessionPoint>{{1, 0xA2, 40}, {1, 1, 0}, {2, 0xA2, 150}, {2, 2, 120}}));

    // Beyond 11,582 sectors after a session's end no further session is looked for.
    std::vector<std::uint8_t> far((40 + 11582 + 16 + 2) * 2048 + 64 * 2048, 0);
    image.resize(far.size(), 0);
    std::fill(image.begin() + 60 * 2048, image.end(), std::uint8_t{0});
    set(40 + 11582 + 1, 30, 40 + 11582 + 20);
    WriteFile(file, std::string(image.begin(), image.end()));
    ASSERT_TRUE(device.OpenCdImage(file));
    EXPECT_EQ(TocStarts(device, leadOut), (std::vector<std::int64_t>{0}));
    set(40 + 11582, 30, 40 + 11582 + 20);
    WriteFile(file, std::string(image.begin(), image.end()));
    ASSERT_TRUE(device.OpenCdImage(file));
    EXPECT_EQ(TocStarts(device, leadOut), (std::vector<std::int64_t>{0, 40 + 11582}));
}

TEST_F(CDImageDeviceTest, AnImageWithoutSessionsIsOneDataTrackAndEmptyFilesAreRefused) {
    const fs::path folder = MakeTempDir("iso");
    WriteFile(folder / "zero.iso", std::string(20 * 2048 + 100, '\0'));
    TCDImageDevice device;
    ASSERT_TRUE(device.OpenCdImage(folder / "zero.iso"));
    EXPECT_EQ(device.TotalSec, 20);
    std::int64_t leadOut = 0;
    EXPECT_EQ(TocStarts(device, leadOut), (std::vector<std::int64_t>{0}));
    EXPECT_EQ(leadOut, 20);
    std::vector<std::uint8_t> sector(2048);
    EXPECT_TRUE(device.ReadSec(1, sector, false, 19));
    EXPECT_FALSE(device.ReadSec(1, sector, false, 20)) << "the partial sector at the end is no sector";

    WriteFile(folder / "short.iso", std::string(2047, 'x'));
    EXPECT_FALSE(device.OpenCdImage(folder / "short.iso"));
    EXPECT_FALSE(device.OpenCdImage(folder / "missing.iso"));
}

struct TCueCase {
    const char* Name;
    std::string Sheet;
    bool Opens;
    std::vector<std::int64_t> Starts;
    std::int64_t TotalSec;
};

class CueSheetTest : public CDImageDeviceTest {
protected:
    void SetUp() override {
        Folder = MakeTempDir("cue");
        // 10 raw sectors; byte b of sector s is (s * 7 + b) mod 256.
        std::string bin;
        for (int s = 0; s < 10; ++s) {
            for (int b = 0; b < 2352; ++b) {
                bin.push_back(static_cast<char>((s * 7 + b) & 0xFF));
            }
        }
        WriteFile(Folder / "Disc.BIN", bin);
        WriteFile(Folder / "data.iso", std::string(4 * 2048, 'D'));
    }
    fs::path Folder;
};

TEST_F(CueSheetTest, SheetsGiveTracksGapsAndRefusals) {
    const std::vector<TCueCase> cases = {
        {"one audio track",
         "FILE \"Disc.BIN\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n",
         true,
         {0},
         10},
        {"found without regard to case",
         "FILE \"disc.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
         true,
         {0},
         10},
        {"a path keeps only its last part",
         "FILE \"C:\\cds\\..\\Disc.BIN\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
         true,
         {0},
         10},
        {"INDEX 01 of track 1 is LBA 0",
         "FILE Disc.BIN BINARY\nTRACK 01 AUDIO\nINDEX 00 00:00:00\nINDEX 01 00:00:02\n"
         "TRACK 02 AUDIO\nINDEX 00 00:00:05\nINDEX 01 00:00:06\n",
         true,
         {0, 4},
         8},
        {"PREGAP and POSTGAP are zero sectors",
         "FILE Disc.BIN BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
         "TRACK 02 AUDIO\nPREGAP 00:00:03\nINDEX 01 00:00:05\nPOSTGAP 00:00:02\n",
         true,
         {0, 8},
         15},
        {"two files",
         "FILE Disc.BIN BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE data.iso BINARY\n"
         "TRACK 02 MODE1/2048\nINDEX 01 00:00:00\n",
         true,
         {0, 10},
         14},
        {"later sessions are left out",
         "REM SESSION 01\nFILE Disc.BIN BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
         "REM SESSION 02\nFILE data.iso BINARY\nTRACK 02 MODE1/2048\nINDEX 01 00:00:00\n",
         true,
         {0},
         10},
        {"a missing file", "FILE \"gone.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", false, {}, 0},
        {"a parent folder is never looked in",
         "FILE \"..\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
         false,
         {},
         0},
        {"an unknown mode", "FILE Disc.BIN BINARY\nTRACK 01 MODE2/2336\nINDEX 01 00:00:00\n", false, {}, 0},
        {"no INDEX 01", "FILE Disc.BIN BINARY\nTRACK 01 AUDIO\nINDEX 00 00:00:00\n", false, {}, 0},
        {"INDEX 01 past the file", "FILE Disc.BIN BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:11\n", false, {}, 0},
        {"track numbers out of order",
         "FILE Disc.BIN BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n",
         false,
         {},
         0},
        {"a WAVE file", "FILE Disc.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", false, {}, 0},
        {"no track", "FILE Disc.BIN BINARY\n", false, {}, 0},
    };
    for (const TCueCase& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFile(Folder / "sheet.cue", c.Sheet);
        TCDImageDevice device;
        ASSERT_EQ(device.OpenCdImage(Folder / "sheet.cue"), c.Opens);
        if (!c.Opens) {
            EXPECT_EQ(device.TotalSec, 0);
            continue;
        }
        std::int64_t leadOut = 0;
        EXPECT_EQ(TocStarts(device, leadOut), c.Starts);
        EXPECT_EQ(device.TotalSec, c.TotalSec);
        EXPECT_EQ(leadOut, c.TotalSec);
        EXPECT_EQ(device.FullTocData[3], 1) << "one session";
    }
}

TEST_F(CueSheetTest, AudioReadsTheRawSectorsAndGapsAsSilence) {
    WriteFile(Folder / "sheet.cue",
              "FILE Disc.BIN BINARY\nTRACK 01 AUDIO\nINDEX 00 00:00:00\nINDEX 01 00:00:02\n"
              "TRACK 02 AUDIO\nPREGAP 00:00:03\nINDEX 01 00:00:06\n"
              "FILE data.iso BINARY\nTRACK 03 MODE1/2048\nINDEX 01 00:00:00\n");
    TCDImageDevice device;
    ASSERT_TRUE(device.OpenCdImage(Folder / "sheet.cue"));
    // LBA 0..3 = file sectors 2..5, 4..6 the pregap, 7..10 file sectors 6..9, 11..14 the data track.
    EXPECT_EQ(device.TotalSec, 15);
    std::vector<std::uint8_t> audio(11 * 2352, 0xEE);
    ASSERT_TRUE(device.ReadAudioSectors(0, 11, audio));
    EXPECT_TRUE(device.SilencedAudioSectors.empty());
    const auto fileByte = [](int Sector, int Byte) {
        return static_cast<std::uint8_t>((Sector * 7 + Byte) & 0xFF);
    };
    for (int lba = 0; lba < 11; ++lba) {
        SCOPED_TRACE(lba);
        const int fileSector = lba < 4 ? lba + 2 : lba < 7 ? -1 : lba - 1;
        for (const int b : {0, 1, 2351}) {
            EXPECT_EQ(audio[static_cast<std::size_t>(lba) * 2352 + static_cast<std::size_t>(b)],
                      fileSector < 0 ? 0 : fileByte(fileSector, b));
        }
    }
    std::vector<std::uint8_t> data(4 * 2048);
    ASSERT_TRUE(device.ReadSec(4, data, false, 11));
    EXPECT_EQ(std::string(data.begin(), data.end()), std::string(4 * 2048, 'D'));
    EXPECT_FALSE(device.ReadSectors(1, data, 10)) << "an audio sector has no 2048-byte user data";
    // A data sector read as audio is given up as silence, as on a drive.
    std::vector<std::uint8_t> mixed(2 * 2352, 0xEE);
    ASSERT_TRUE(device.ReadAudioSectors(10, 2, mixed));
    EXPECT_EQ(device.SilencedAudioSectors, std::vector<std::int64_t>{11});
    EXPECT_EQ(mixed[2352], 0);
    EXPECT_FALSE(device.ReadAudioSectors(14, 2, mixed)) << "past the end";
}

TEST_F(CueSheetTest, SheetsOverOneMiBAreRefused) {
    std::string sheet = "FILE Disc.BIN BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n";
    sheet += "REM " + std::string(TCDImageDevice::MaxCueSheetBytes, 'x') + "\n";
    WriteFile(Folder / "big.cue", sheet);
    TCDImageDevice device;
    EXPECT_FALSE(device.OpenCdImage(Folder / "big.cue"));
}

TEST_F(CDImageDeviceTest, CorpusBinCueSheets) {
    if (!fs::is_directory(CorpusDir())) {
        GTEST_SKIP() << "the shared corpus is not beside this repository";
    }
    const fs::path m1 = CorpusImage("cd/libcdio-isofs-m1.bin");
    const fs::path cdda = CorpusImage("cd/libcdio-cdda.bin");
    ASSERT_FALSE(m1.empty());
    ASSERT_FALSE(cdda.empty());
    const fs::path folder = MakeTempDir("corpus-cue");
    fs::copy_file(m1, folder / "ISOFS-M1.BIN");
    fs::copy_file(cdda, folder / "CDDA.BIN");
    fs::copy_file(cdda, folder / "BOING.BIN");
    for (const char* cue : {"libcdio-isofs-m1.cue", "libcdio-cdda.cue", "libcdio-p1.cue"}) {
        fs::copy_file(CorpusDir() / "cd" / cue, folder / cue);
    }
    const std::vector<std::uint8_t> m1Bytes = ReadBytes(m1);
    const std::vector<std::uint8_t> cddaBytes = ReadBytes(cdda);

    // MODE1/2352: the user data of each raw sector, its descriptors at 16.
    TCDImageDevice data;
    ASSERT_TRUE(data.OpenCdImage(folder / "libcdio-isofs-m1.cue"));
    EXPECT_EQ(data.TotalSec, static_cast<std::int64_t>(m1Bytes.size() / 2352));
    std::vector<std::uint8_t> sector(2048);
    ASSERT_TRUE(data.ReadSec(1, sector, false, 16));
    EXPECT_TRUE(std::equal(sector.begin(), sector.end(), m1Bytes.begin() + 16 * 2352 + 16));
    EXPECT_EQ(data.TocData[5], 0x14) << "ADR 1, a data track";

    // One audio track: read back exactly as the BIN holds it.
    TCDImageDevice audio;
    ASSERT_TRUE(audio.OpenCdImage(folder / "libcdio-cdda.cue"));
    ASSERT_EQ(audio.TotalSec, 302);
    EXPECT_EQ(audio.TocData[5] & 0x04, 0) << "an audio track";
    std::vector<std::uint8_t> all(302 * 2352);
    ASSERT_TRUE(audio.ReadAudioSectors(0, 302, all));
    EXPECT_EQ(all, cddaBytes);

    // p1.cue over the same BIN: INDEX 01 of track 1 at 00:01:00 is LBA 0, track 2 at 00:03:00.
    TCDImageDevice p1;
    ASSERT_TRUE(p1.OpenCdImage(folder / "libcdio-p1.cue"));
    std::int64_t leadOut = 0;
    const std::vector<std::int64_t> starts = TocStarts(p1, leadOut);
    ASSERT_EQ(starts, (std::vector<std::int64_t>{0, 150}));
    EXPECT_EQ(leadOut - starts[1], 77);
    EXPECT_EQ(p1.TotalSec, 227);
    std::vector<std::uint8_t> first(2352);
    ASSERT_TRUE(p1.ReadAudioSectors(0, 1, first));
    EXPECT_TRUE(std::equal(first.begin(), first.end(), cddaBytes.begin() + 75 * 2352));
}

TEST_F(CDImageDeviceTest, WhichFilesOpenAsCds) {
    const fs::path folder = MakeTempDir("kind");
    std::string iso(40 * 2048, '\0');
    std::memcpy(&iso[16 * 2048 + 1], "CD001", 5);
    WriteFile(folder / "disc.img", iso);
    WriteFile(folder / "disk.img", std::string(40 * 2048, '\0'));
    WriteFile(folder / "x.CUE", "nothing");
    EXPECT_TRUE(LooksLikeCdImage(folder / "disc.img"));
    EXPECT_FALSE(LooksLikeCdImage(folder / "disk.img"));
    EXPECT_TRUE(LooksLikeCdImage(folder / "x.CUE"));
    EXPECT_FALSE(LooksLikeCdImage(folder / "missing.img"));

    const auto sectorSize = [](std::span<const std::uint8_t>, std::int64_t) {
        return TImageGuess{512, false, u""};
    };
    struct TRow {
        const char* File;
        TImageKind Kind;
        bool Cd;
    };
    for (const TRow& row :
         {TRow{"disc.img", TImageKind::Auto, true}, TRow{"disk.img", TImageKind::Auto, false},
          TRow{"disc.img", TImageKind::Disk, false}, TRow{"disk.img", TImageKind::Cd, true}}) {
        SCOPED_TRACE(row.File);
        std::unique_ptr<TImageFileDevice> device = OpenImageOfKind(folder / row.File, row.Kind, sectorSize);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(dynamic_cast<TCDImageDevice*>(device.get()) != nullptr, row.Cd);
        EXPECT_EQ(device->BytesPerSec, row.Cd ? 2048 : 512);
        EXPECT_EQ(device->DevType, row.Cd ? DevTypeCDROM : DevTypeRemovable);
    }
}

TEST_F(CDImageDeviceTest, TheSessionRecordIsItsOwnClassAndReopens) {
    const fs::path iso = CdXorrisoTwoSessions();
    ASSERT_FALSE(iso.empty());
    TCDImageDevice device;
    ASSERT_TRUE(device.OpenCdImage(iso));
    TSessionWriter writer;
    device.SaveToStream(writer);
    std::unique_ptr<TDevice> loaded = CreateDeviceOfClass(device.ClassName());
    auto* cd = dynamic_cast<TCDImageDevice*>(loaded.get());
    ASSERT_NE(cd, nullptr);
    TSessionReader reader(writer.Data());
    std::string fault;
    ASSERT_TRUE(cd->LoadFromStream(reader, fault)) << fault;
    EXPECT_EQ(cd->FileName, device.FileName);
    EXPECT_EQ(cd->DevType, DevTypeCDROM);
    EXPECT_EQ(cd->TocData, device.TocData);
    ASSERT_TRUE(cd->OpenCdImage(PathFromUtf16(cd->FileName)));
    EXPECT_EQ(cd->FullTocData, device.FullTocData);
    EXPECT_EQ(cd->TotalSec, device.TotalSec);
}

} // namespace
} // namespace recovery::test
