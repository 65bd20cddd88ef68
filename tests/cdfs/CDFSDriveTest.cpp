// The CD drive over real media: ISO files made by genisoimage and xorriso, opened as CDs and as
// emulated discs behind the SCSI layer (one session, ISO 9660:1999 names, two xorriso sessions, CD-Extra
// with audio before an unreadable gap, a DVD with only a TOC, garbage TOCs): the file-system name, every
// session's tree with Joliet names, files byte-identical to xorriso's, WAV files of 46 bytes and the
// exact PCM, the last track of a session ending at its lead-out, and a second ShowTree adding nothing.
#include "core/cdfs/CDFSDrive.h"

#include "core/cdfs/CDFSStream.h"
#include "core/cdfs/ISO9660Record.h"
#include "core/diskio/CDImageDevice.h"
#include "core/diskio/CdToc.h"
#include "core/diskio/DeviceList.h"
#include "core/diskio/LocalDevice.h"
#include "core/model/DriveList.h"
#include "core/model/SessionFile.h"
#include "tests/cdfs/CDFSTestSupport.h"
#include "tests/support/EmulatedCdDrive.h"
#include "tests/support/FaultyDevice.h"

#include <algorithm>

namespace recovery::test {
namespace {

using Paths = std::vector<std::string>;

std::unique_ptr<TCDImageDevice> OpenIso(const std::filesystem::path& Path) {
    auto device = std::make_unique<TCDImageDevice>();
    if (!device->OpenCdImage(Path)) {
        return nullptr;
    }
    return device;
}

class CDFSDriveTest : public CDFSTest {};

TEST_F(CDFSDriveTest, MsfAndTheFiveLineName) {
    EXPECT_EQ(MsfToLba(0, 2, 0), 0);
    EXPECT_EQ(MsfToLba(1, 0, 0), 4350);
    EXPECT_EQ(MsfToLba(0, 0, 0), 0);
    TFaultyDevice device(4000, 2048);
    TCdTocLayout layout;
    // 2 sessions: data, audio, audio | data, audio, audio, data
    layout.Tracks = {{1, 1, CdControlData, 0},    {1, 2, CdControlAudio, 500},  {1, 3, CdControlAudio, 900},
                     {2, 4, CdControlData, 2000}, {2, 5, CdControlAudio, 2500}, {2, 6, CdControlAudio, 2800},
                     {2, 7, CdControlData, 3200}};
    layout.SessionLeadOuts = {1500, 4000};
    layout.LeadOutLba = 4000;
    ASSERT_TRUE(FillTocData(layout, device.TocData));
    ASSERT_TRUE(FillFullTocData(layout, device.FullTocData));
    auto drive = Mount(device);
    EXPECT_EQ(drive->GetFileSystemName(), u"Hybrid\rCD\r2 session(s)\r3 data track(s)\r4 audio track(s)");
    EXPECT_EQ(drive->DiscType, 1u);
    ASSERT_TRUE(drive->RootDir->Children);
    ASSERT_EQ(drive->RootDir->Children->size(), 2u);
    EXPECT_EQ((*drive->RootDir->Children)[1]->GetName(), u"Session 2");
    // Track 3 is the last of session 1: it ends before that session's lead-out, not before track 4.
    EXPECT_EQ(drive->TrackEnd(900, 3, 1), 1499);
    EXPECT_EQ(drive->TrackEnd(0, 1, 1), 499);
    EXPECT_EQ(drive->TrackEnd(3200, 7, 2), 3999);
    EXPECT_EQ(drive->TrackEnd(0, 0, 1), -1);
    EXPECT_EQ(drive->TrackEnd(0, 100, 1), -1);
    drive->ShowTree(nullptr);
    TCustomItem* audio = ItemAt(*drive->RootDir, "Session 1/Audio track 3.wav");
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(static_cast<TCDFSFile*>(audio)->Size, 600 * 2352);
    EXPECT_EQ(audio->ItemFlags, static_cast<std::uint32_t>(ItemAudioTrack));
    EXPECT_EQ(audio->ModifiedDate, 0) << "audio tracks have no time of their own";
}

TEST_F(CDFSDriveTest, GarbageTocsAreClampedAndNeverReadPastTheirBytes) {
    struct TCase {
        const char* Name;
        std::vector<std::uint8_t> Toc;
        std::vector<std::uint8_t> FullToc;
        std::uint32_t Tracks;
        std::uint32_t Sessions;
        std::uint32_t DiscType;
    };
    std::vector<std::uint8_t> many(804, 0xFF); // every byte set: length 65535, tracks 255..255
    std::vector<std::uint8_t> reversed = {0x00, 0x0A, 5, 2, 0, 0x14, 5, 0, 0, 0, 0, 0};
    std::vector<std::uint8_t> shortLength = {0x00, 0x0A, 1, 99, 0, 0x14, 1, 0, 0, 0, 0, 0};
    std::vector<std::uint8_t> fullReversed = {0x00, 0x0D, 3, 1, 1, 0x14, 0, 1, 0, 0, 0, 0, 0, 2, 0};
    std::vector<std::uint8_t> fullMany(1104, 0xFF);
    const std::vector<TCase> cases = {
        {"all bytes 0xFF", many, {}, 1, 0, 2},
        {"first track after the last", reversed, {}, 0, 0, 2},
        {"99 tracks in a length of one", shortLength, {}, 1, 0, 2},
        {"first session after the last", {}, fullReversed, 0, 0, 1},
        {"full TOC of 0xFF", {}, fullMany, 0, 1, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFaultyDevice device(100, 2048);
        std::copy_n(c.Toc.begin(), std::min(c.Toc.size(), device.TocData.size()), device.TocData.begin());
        std::copy_n(c.FullToc.begin(), std::min(c.FullToc.size(), device.FullTocData.size()),
                    device.FullTocData.begin());
        auto drive = Mount(device);
        EXPECT_EQ(drive->TrackCount, c.Tracks);
        EXPECT_EQ(drive->SessionCount, c.Sessions);
        EXPECT_EQ(drive->DiscType, c.DiscType);
        drive->ShowTree(nullptr);
        TreeOf(*drive->RootDir);
        for (const auto& child : *drive->RootDir->Children) {
            const auto* folder = dynamic_cast<const TCDFSDirectory*>(child.get());
            ASSERT_NE(folder, nullptr);
            if (folder->DataLength > 0) {
                EXPECT_LE(static_cast<std::int64_t>(folder->Extent) + folder->DataLength, device.TotalSec);
            }
        }
    }
    TFaultyDevice none(10, 2048);
    EXPECT_EQ(Mount(none)->GetFileSystemName(), u"Unknown");
}

TEST_F(CDFSDriveTest, OneJolietSessionGivesItsTreeAndXorrisosBytes) {
    if (!HaveIsoTools() || !HaveTool("fls")) {
        GTEST_SKIP() << "genisoimage, xorriso or fls missing";
    }
    const std::filesystem::path iso = CdIsoOneSession();
    auto device = OpenIso(iso);
    ASSERT_NE(device, nullptr);
    auto drive = Mount(*device);
    EXPECT_EQ(drive->GetFileSystemName(), u"CD\r1 session(s)\r1 data track(s)");
    const Paths tree = TreeOf(*drive->RootDir);
    const std::string volume = "Session 1/Track 1 (Data)/ISO9660-Supplementary/";
    Paths joliet;
    for (const std::string& path : tree) {
        if (path.starts_with(volume) && path != volume) {
            joliet.push_back(path.substr(volume.size()));
        }
    }
    Paths listed = FlsTree(iso);
    std::sort(listed.begin(), listed.end());
    Paths sorted = joliet;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, listed);
    EXPECT_NE(std::find(tree.begin(), tree.end(), "Session 1/Track 1 (Data)/ISO9660-Primary/"), tree.end());
    const std::filesystem::path out = MakeTempDir("saved");
    for (const std::string& file : joliet) {
        if (file.ends_with("/")) {
            continue;
        }
        SCOPED_TRACE(file);
        const std::filesystem::path target = out / std::to_string(std::hash<std::string>()(file));
        ASSERT_TRUE(SaveOne(ItemAt(*drive->RootDir, volume + file), target));
        EXPECT_EQ(ReadBytes(target), XorrisoExtract(iso, "/" + file));
    }
    // A second ShowTree finds the folders filled and adds nothing.
    const std::size_t descriptors = drive->VolDescs.size();
    drive->ShowTree(nullptr);
    EXPECT_EQ(TreeOf(*drive->RootDir), tree);
    EXPECT_EQ(drive->VolDescs.size(), descriptors);
}

TEST_F(CDFSDriveTest, EnhancedVolumeNamesAreUtf8) {
    if (!HaveIsoTools()) {
        GTEST_SKIP() << "genisoimage or xorriso missing";
    }
    // Non-ASCII names show the 8-bit names are taken as UTF-8.
    const std::filesystem::path iso = ToolImage("cdfs-level4-utf8.iso", R"(set -e
d=$(mktemp -d); trap 'rm -rf "$d"' EXIT
printf 'gr\303\274\303\237e\n' > "$d/Grüße aus Köln.txt"
genisoimage -quiet -iso-level 4 -o "$1" "$d")");
    auto device = OpenIso(iso);
    ASSERT_NE(device, nullptr);
    auto drive = Mount(*device);
    const Paths tree = TreeOf(*drive->RootDir);
    const std::string volume = "Session 1/Track 1 (Data)/ISO9660-Supplementary";
    EXPECT_NE(std::find(tree.begin(), tree.end(), volume + "/Grüße aus Köln.txt"), tree.end())
        << testing::PrintToString(tree);
    auto* folder = dynamic_cast<TCDFSDirectory*>(ItemAt(*drive->RootDir, volume));
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(cdfs::DescriptorNameEncoding(folder->VolDesc()), cdfs::TNameEncoding::Utf8);
    const std::filesystem::path out = MakeTempDir("level4");
    ASSERT_TRUE(SaveOne(ItemAt(*drive->RootDir, volume + "/Grüße aus Köln.txt"), out / "g"));
    EXPECT_EQ(ReadFile(out / "g"), "grüße\n");
}

TEST_F(CDFSDriveTest, EverySessionOfTwoXorrisoSessions) {
    if (!HaveIsoTools()) {
        GTEST_SKIP() << "genisoimage or xorriso missing";
    }
    const std::filesystem::path iso = CdXorrisoTwoSessions();
    auto device = OpenIso(iso);
    ASSERT_NE(device, nullptr);
    auto drive = Mount(*device);
    ASSERT_EQ(drive->SessionCount, 2u);
    const Paths tree = TreeOf(*drive->RootDir);
    const auto has = [&tree](const std::string& Path) {
        return std::find(tree.begin(), tree.end(), Path) != tree.end();
    };
    EXPECT_TRUE(has("Session 1/Track 1 (Data)/ISO9660-Supplementary/FIRST/BIG.TXT"))
        << testing::PrintToString(tree);
    EXPECT_FALSE(has("Session 1/Track 1 (Data)/ISO9660-Supplementary/SECOND/"));
    EXPECT_TRUE(has("Session 2/Track 2 (Data)/ISO9660-Supplementary/FIRST/BIG.TXT"));
    EXPECT_TRUE(has("Session 2/Track 2 (Data)/ISO9660-Supplementary/SECOND/TWO.TXT"));
    auto* first = dynamic_cast<TCDFSDirectory*>(ItemAt(*drive->RootDir, "Session 1/Track 1 (Data)"));
    auto* second = dynamic_cast<TCDFSDirectory*>(ItemAt(*drive->RootDir, "Session 2/Track 2 (Data)"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->Extent, 32u);
    EXPECT_EQ(second->Extent, 96u);
    const std::filesystem::path out = MakeTempDir("two");
    ASSERT_TRUE(
        SaveOne(ItemAt(*drive->RootDir, "Session 2/Track 2 (Data)/ISO9660-Supplementary/SECOND/TWO.TXT"),
                out / "two"));
    EXPECT_EQ(ReadBytes(out / "two"), XorrisoExtract(iso, "/SECOND/TWO.TXT"));
    ASSERT_TRUE(
        SaveOne(ItemAt(*drive->RootDir, "Session 1/Track 1 (Data)/ISO9660-Supplementary/FIRST/BIG.TXT"),
                out / "big"));
    EXPECT_EQ(ReadBytes(out / "big"), XorrisoExtract(iso, "/FIRST/BIG.TXT", first->Extent));
}

TEST_F(CDFSDriveTest, ACdrLikeDiscHasItsSecondSessionBehindTheGap) {
    if (!HaveIsoTools()) {
        GTEST_SKIP() << "genisoimage or xorriso missing";
    }
    const TCdrPair pair = CdGenisoMultiSession();
    TEmulatedCdLayout layout;
    layout.Sessions.resize(2);
    layout.Sessions[0].Tracks = {DataTrack(pair.Session1, 0)};
    layout.Sessions[1].Tracks = {DataTrack(pair.Session2, pair.Start2)};
    TEmulatedCdDrive cd(layout);
    ASSERT_NE(cd.Device(), nullptr) << cd.Error();
    auto drive = Mount(*cd.Device());
    const Paths tree = TreeOf(*drive->RootDir);
    const std::string second = "Session 2/Track 2 (Data)/ISO9660-Supplementary/";
    EXPECT_NE(std::find(tree.begin(), tree.end(), second + "TWO.TXT"), tree.end())
        << testing::PrintToString(tree);
    EXPECT_NE(std::find(tree.begin(), tree.end(), second + "ONE.TXT"), tree.end());
    const std::filesystem::path out = MakeTempDir("cdr");
    ASSERT_TRUE(SaveOne(ItemAt(*drive->RootDir, second + "ONE.TXT"), out / "one"));
    EXPECT_EQ(ReadFile(out / "one"), "one\n") << "a file of session 1 read through session 2's folder";
    ASSERT_TRUE(SaveOne(ItemAt(*drive->RootDir, second + "TWO.TXT"), out / "two"));
    EXPECT_EQ(ReadFile(out / "two"), "two\n");
    auto* track = dynamic_cast<TCDFSDirectory*>(ItemAt(*drive->RootDir, "Session 1/Track 1 (Data)"));
    ASSERT_NE(track, nullptr);
    EXPECT_LT(static_cast<std::int64_t>(track->Extent) + track->DataLength, pair.Start2)
        << "session 1's track ends at its lead-out, before the gap";
}

// Three audio tracks whose byte k is k mod 251, then, behind an unreadable gap, a data session.
TEmulatedCdLayout CdExtraLayout(const std::filesystem::path& Iso) {
    TEmulatedCdLayout layout;
    layout.Sessions.resize(2);
    layout.Sessions[0].Tracks = {AudioTrack(3, 0), AudioTrack(40, 3), AudioTrack(50, 43)};
    layout.Sessions[0].LeadOut = 93;
    layout.Sessions[1].Tracks = {DataTrack(Iso, 93 + 11400)};
    layout.Unreadable = {{93, 93 + 11400 - 1}};
    return layout;
}

TEST_F(CDFSDriveTest, CdExtraAudioTracksAreWavFilesAndEndAtTheLeadOut) {
    if (!HaveIsoTools()) {
        GTEST_SKIP() << "genisoimage or xorriso missing";
    }
    // A data track at an LBA other than 0 needs an image whose addresses start there.
    const std::filesystem::path iso = ToolImage("cdfs-extra-session2.iso", R"(set -e
d=$(mktemp -d); trap 'rm -rf "$d"' EXIT
printf 'second session\n' > "$d/info.txt"
genisoimage -quiet -J -R -C 0,11493 -o "$1" "$d")");
    TEmulatedCdDrive cd(CdExtraLayout(iso));
    ASSERT_NE(cd.Device(), nullptr) << cd.Error();
    auto drive = Mount(*cd.Device());
    EXPECT_EQ(drive->GetFileSystemName(), u"Hybrid\rCD\r2 session(s)\r1 data track(s)\r3 audio track(s)");
    drive->ShowTree(nullptr);
    const Paths tree = TreeOf(*drive->RootDir);
    EXPECT_EQ(std::count(tree.begin(), tree.end(), "Session 1/Audio track 3.wav"), 1)
        << testing::PrintToString(tree);
    auto* last = dynamic_cast<TCDFSFile*>(ItemAt(*drive->RootDir, "Session 1/Audio track 3.wav"));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->Size, 50 * 2352)
        << "the last track of session 1 ends at its lead-out, not across the gap";
    EXPECT_NE(ItemAt(*drive->RootDir, "Session 2/Track 4 (Data)/ISO9660-Supplementary/info.txt"), nullptr);

    const std::filesystem::path out = MakeTempDir("wav");
    ASSERT_TRUE(SaveOne(ItemAt(*drive->RootDir, "Session 1/Audio track 1.wav"), out / "1.wav"));
    const std::vector<std::uint8_t> wav = ReadBytes(out / "1.wav");
    ASSERT_EQ(wav.size(), 46u + 3 * 2352);
    const std::vector<std::uint8_t> header = {
        'R', 'I', 'F', 'F', 0xB6, 0x1B, 0,   0,   'W',  'A',  'V',  'E',  'f',  'm',  't', ' ',
        18,  0,   0,   0,   1,    0,    2,   0,   0x44, 0xAC, 0,    0,    0x10, 0xB1, 2,   0,
        4,   0,   16,  0,   0,    0,    'd', 'a', 't',  'a',  0x90, 0x1B, 0,    0};
    EXPECT_EQ(std::vector<std::uint8_t>(wav.begin(), wav.begin() + 46), header);
    bool pcm = true;
    for (std::size_t i = 0; i < 3 * 2352 && pcm; ++i) {
        pcm = wav[46 + i] == TEmulatedCd::AudioByte(0, static_cast<std::int64_t>(i / 2352), i % 2352);
    }
    EXPECT_TRUE(pcm) << "the data chunk is the raw CD-DA sectors";
    ASSERT_TRUE(SaveOne(ItemAt(*drive->RootDir, "Session 1/Audio track 3.wav"), out / "3.wav"));
    const std::vector<std::uint8_t> third = ReadBytes(out / "3.wav");
    ASSERT_EQ(third.size(), 46u + 50 * 2352);
    EXPECT_EQ(third[46 + 2352 * 49 + 7], TEmulatedCd::AudioByte(43, 43 + 49, 7));
}

TEST_F(CDFSDriveTest, ATrackWithUnreadableSectorsFailsItsSave) {
    TEmulatedCdLayout layout;
    layout.Sessions.resize(1);
    layout.Sessions[0].Tracks = {AudioTrack(20, 0)};
    layout.Unreadable = {{7, 8}};
    TEmulatedCdDrive cd(layout);
    ASSERT_NE(cd.Device(), nullptr) << cd.Error();
    auto drive = Mount(*cd.Device());
    TSaveState state;
    const std::filesystem::path out = MakeTempDir("bad");
    EXPECT_FALSE(SaveOne(ItemAt(*drive->RootDir, "Session 1/Audio track 1.wav"), out / "1.wav", &state));
    EXPECT_NE(state.LastError.find(u"2 audio sectors could not be read (the first at LBA 7)"),
              std::u16string::npos)
        << ToUtf8(state.LastError);
    const std::vector<std::uint8_t> wav = ReadBytes(out / "1.wav");
    ASSERT_EQ(wav.size(), 46u + 20 * 2352) << "the rest of the track is still saved";
    EXPECT_TRUE(
        std::all_of(wav.begin() + 46 + 7 * 2352, wav.begin() + 46 + 9 * 2352, [](auto b) { return b == 0; }));
    EXPECT_TRUE(LogHas("LBA 7, 8")) << "the silenced sectors are logged by LBA";
}

TEST_F(CDFSDriveTest, ADvdHasTracksOnly) {
    if (!HaveIsoTools()) {
        GTEST_SKIP() << "genisoimage or xorriso missing";
    }
    TEmulatedCdLayout layout;
    layout.Sessions.resize(1);
    layout.Sessions[0].Tracks = {DataTrack(CdIsoOneSession(), 0)};
    layout.Dvd = true;
    TEmulatedCdDrive dvd(layout);
    ASSERT_NE(dvd.Device(), nullptr) << dvd.Error();
    auto drive = Mount(*dvd.Device());
    EXPECT_EQ(drive->GetFileSystemName(), u"DVD\r1 data track(s)");
    EXPECT_NE(ItemAt(*drive->RootDir, "Track 1 (Data)/ISO9660-Supplementary/DIR/NESTED.BIN"), nullptr)
        << testing::PrintToString(TreeOf(*drive->RootDir));
}

TEST_F(CDFSDriveTest, ASessionFileGivesTheSameTree) {
    if (!HaveIsoTools()) {
        GTEST_SKIP() << "genisoimage or xorriso missing";
    }
    const std::filesystem::path iso = CdXorrisoTwoSessions();
    TDeviceList devices;
    TDriveList drives;
    TDevice* device = devices.Add(OpenIso(iso));
    drives.DetectDrives(*device);
    ASSERT_EQ(drives.Count(), 1u);
    TCustomDrive& drive = *drives.Items(0);
    const Paths before = TreeOf(*drive.RootDir);
    const std::filesystem::path session = MakeTempDir("session") / "cd.ses";
    ASSERT_TRUE(SaveSessionFile(session, drives).Ok());
    TDeviceList loadedDevices;
    TDriveList loaded;
    ASSERT_TRUE(LoadSessionFile(session, loadedDevices, loaded).Ok());
    ASSERT_EQ(loaded.Count(), 1u);
    auto* cd = dynamic_cast<TCDFSDrive*>(loaded.Items(0));
    ASSERT_NE(cd, nullptr);
    EXPECT_EQ(cd->DriveFlags & DriveUnusable, 0u);
    EXPECT_EQ(TreeOf(*cd->RootDir), before);
    const std::filesystem::path out = MakeTempDir("reloaded");
    ASSERT_TRUE(SaveOne(ItemAt(*cd->RootDir, "Session 2/Track 2 (Data)/ISO9660-Supplementary/FIRST/BIG.TXT"),
                        out / "big"));
    EXPECT_EQ(ReadBytes(out / "big"), XorrisoExtract(iso, "/FIRST/BIG.TXT"));
}

} // namespace
} // namespace recovery::test
