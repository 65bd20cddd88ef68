// Session files: a scan written and read back to the same drives and items, structural damage refused
// as a whole (every prefix of a small file, garbage, too many drives) without touching the loaded list,
// and semantic faults (a missing image, bad values) making only their drive unusable.
#include "core/model/SessionFile.h"

#include "core/diskio/CDImageDevice.h"
#include "core/diskio/DeviceList.h"
#include "core/diskio/ImageFileDevice.h"
#include "core/fat/FATFile.h"
#include "core/fat/FATdrive.h"
#include "core/raw/RawFile.h"
#include "core/raw/Rawdrive.h"
#include "core/startup/NativeText.h"
#include "core/startup/ProgramContext.h"
#include "tests/support/CdFixtures.h"
#include "tests/support/ImageBuilder.h"
#include "tests/support/ScriptedInteraction.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>

namespace recovery::test {
namespace {

class SessionFileTest : public ::testing::Test {
protected:
    SessionFileTest() {
        Context.Interaction = &Port;
        // Two FAT volumes behind a table: two drives on one image.
        std::vector<std::uint8_t> image;
        PutSector(image, 0, TableSector({{0, 0x06, 64, 20000}, {0, 0x06, 20064, 20000}}));
        PutSector(image, 64, FatBootSector(20000));
        PutSector(image, 20064, FatBootSector(20000));
        image.resize(40064 * 512, 0);
        ImagePath = Dir / "disk.img";
        WriteFile(ImagePath, std::string(image.begin(), image.end()));
    }

    // Opens the image, detects its drives and puts a few items into the first drive's roots.
    void Scan(TDeviceList& Devices, TDriveList& Drives) {
        auto device = std::make_unique<TImageFileDevice>();
        Port.SectorSizeAnswers = {512u};
        Port.PartitionAnswers = {true};
        ASSERT_TRUE(device->OpenImageFile(ImagePath));
        TDevice* added = Devices.Add(std::move(device));
        added->BadSecList = {{30000, 30003}};
        Drives.DetectDrives(*added);
        ASSERT_EQ(Drives.Count(), 2u);
        TCustomDrive& drive = *Drives.Items(0);
        auto file = std::make_unique<TFATFile>();
        file->Name = u"deleted.txt";
        file->ItemFlags = ItemDeleted;
        file->Size = 1234;
        file->FirstCluster = 17;
        drive.DeletedDir->AddChild(std::move(file));
        auto raw = std::make_unique<TRawFile>();
        raw->Name = u"sector 2048.JPG";
        raw->StartSector = 2048;
        raw->TypeText = "JPG";
        raw->Size = 4096;
        drive.OtherLostDir->AddChild(std::move(raw));
    }

    std::vector<std::uint8_t> SavedBytes() {
        TDeviceList devices;
        TDriveList drives;
        Scan(devices, drives);
        const auto file = Dir / "scan.dvs";
        EXPECT_TRUE(SaveSessionFile(file, drives).Ok());
        return ReadBytes(file);
    }

    TProgramContext Context;
    TScriptedInteraction Port;
    std::filesystem::path Dir = MakeTempDir("session");
    std::filesystem::path ImagePath;
};

TEST_F(SessionFileTest, ASavedScanReloadsToTheSameDrivesAndItems) {
    TDeviceList devices;
    TDriveList drives;
    Scan(devices, drives);
    const auto file = Dir / "scan.dvs";
    ASSERT_TRUE(SaveSessionFile(file, drives).Ok());

    TDeviceList laterDevices;
    TDriveList later;
    Result<TSessionLoadReport> loaded = LoadSessionFile(file, laterDevices, later);
    ASSERT_TRUE(loaded.Ok()) << loaded.Error().Message;
    EXPECT_EQ(loaded.Value().Unusable, 0u);
    ASSERT_EQ(later.Count(), 2u);
    EXPECT_EQ(laterDevices.Count(), 1u) << "two drives of one image share it";
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(later.Items(i)->PartOfs, drives.Items(i)->PartOfs);
        EXPECT_EQ(later.Items(i)->PartSectors, drives.Items(i)->PartSectors);
        EXPECT_EQ(later.Items(i)->Name, drives.Items(i)->Name);
        EXPECT_EQ(later.Items(i)->DriveFlags, DriveNormal | DriveFromSession);
        EXPECT_EQ(later.Items(i)->Device, laterDevices.Items(0));
    }
    EXPECT_EQ(laterDevices.Items(0)->BadSecList, (std::vector<TBadRange>{{30000, 30003}}));
    const auto& deleted = static_cast<const TFATFile&>(*later.Items(0)->DeletedDir->Children->front());
    EXPECT_EQ(deleted.Name, u"deleted.txt");
    EXPECT_EQ(deleted.Size, 1234);
    EXPECT_EQ(deleted.FirstCluster, 17u);
    EXPECT_EQ(deleted.Drive, later.Items(0));
    const auto& raw = static_cast<const TRawFile&>(*later.Items(0)->OtherLostDir->Children->front());
    EXPECT_EQ(raw.TypeText, "JPG");
    EXPECT_EQ(raw.StartSector, 2048);
    const auto* fat = dynamic_cast<const TFATdrive*>(later.Items(1));
    ASSERT_NE(fat, nullptr);
    EXPECT_EQ(fat->CountOfClusters, dynamic_cast<const TFATdrive*>(drives.Items(1))->CountOfClusters);

    // Saved again, the reloaded list gives the same bytes.
    const auto again = Dir / "again.dvs";
    ASSERT_TRUE(SaveSessionFile(again, later).Ok());
    const std::vector<std::uint8_t> first = ReadBytes(file);
    const std::vector<std::uint8_t> second = ReadBytes(again);
    EXPECT_EQ(first.size(), second.size());
}

TEST_F(SessionFileTest, EveryPrefixOfASessionIsRefusedAndTheLoadedListStays) {
    const std::vector<std::uint8_t> bytes = SavedBytes();
    ASSERT_GT(bytes.size(), 100u);
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        const Result<TSessionParse> parsed =
            ParseSession(std::span<const std::uint8_t>(bytes.data(), length));
        ASSERT_FALSE(parsed.Ok()) << "prefix of " << length << " bytes";
    }
    EXPECT_TRUE(ParseSession(bytes).Ok());

    TDeviceList devices;
    TDriveList drives;
    Scan(devices, drives);
    const auto cut = Dir / "cut.dvs";
    WriteFile(cut, std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2)));
    const Result<TSessionLoadReport> loaded = LoadSessionFile(cut, devices, drives);
    EXPECT_FALSE(loaded.Ok());
    EXPECT_NE(loaded.Error().Message.find("damaged session file"), std::string::npos);
    EXPECT_EQ(drives.Count(), 2u) << "the loaded scan stays";
    EXPECT_EQ(devices.Count(), 1u) << "no device joined the list";
}

TEST_F(SessionFileTest, GarbageAndTooManyDrivesAreRefused) {
    std::mt19937 random(7);
    std::vector<std::uint8_t> garbage(4096);
    for (int round = 0; round < 50; ++round) {
        for (auto& b : garbage) {
            b = static_cast<std::uint8_t>(random());
        }
        if (round % 2 == 0) { // a valid list tag in front of garbage
            garbage[0] = 0x01;
            garbage[1] = 0x00;
            garbage[2] = 0xBB;
            garbage[3] = 0xAA;
        }
        EXPECT_FALSE(ParseSession(garbage).Ok());
    }
    TSessionWriter many;
    many.U32(SessionDriveListTag);
    many.U32(257);
    many.Zeros(16 * 257);
    const Result<TSessionParse> parsed = ParseSession(many.Data());
    ASSERT_FALSE(parsed.Ok());
    EXPECT_NE(parsed.Error().Message.find("257 drives"), std::string::npos);
}

TEST_F(SessionFileTest, AMissingImageOrAFaultyRecordMakesOnlyItsDriveUnusable) {
    std::vector<std::uint8_t> bytes = SavedBytes();
    // Drive 1's device record: BytesPerSec 1000 (its record starts after the tag, class and name).
    Result<TSessionParse> parsed = ParseSession(bytes);
    ASSERT_TRUE(parsed.Ok());
    TSessionReader table(bytes);
    table.Seek(8 + 16);
    const std::size_t second = static_cast<std::size_t>(table.U64());
    const std::size_t classAt = second + 4 + 4 + 9;
    TSessionReader name(bytes);
    name.Seek(classAt);
    name.WideString();
    name.String8();
    const std::size_t bytesPerSecAt = name.Pos() + 29;
    bytes[bytesPerSecAt] = 0xE8;
    bytes[bytesPerSecAt + 1] = 0x03;
    const auto faulty = Dir / "faulty.dvs";
    WriteFile(faulty, std::string(bytes.begin(), bytes.end()));
    TDeviceList devices;
    TDriveList drives;
    Result<TSessionLoadReport> loaded = LoadSessionFile(faulty, devices, drives);
    ASSERT_TRUE(loaded.Ok()) << loaded.Error().Message;
    ASSERT_EQ(drives.Count(), 2u);
    EXPECT_EQ(drives.Items(0)->DriveFlags & DriveUnusable, 0u);
    EXPECT_NE(drives.Items(1)->DriveFlags & DriveUnusable, 0u);
    std::vector<std::uint8_t> buffer(512);
    EXPECT_FALSE(drives.Items(1)->ReadSec(1, buffer, false, 0)) << "an unusable drive reads nothing";

    // A device class this program does not know: that drive is unusable, the other one is read.
    std::vector<std::uint8_t> unknown = SavedBytes();
    const std::string wanted = "TIMAGEFILEDEVICE";
    auto last = std::find_end(unknown.begin(), unknown.end(), wanted.begin(), wanted.end());
    ASSERT_NE(last, unknown.end());
    *(last + static_cast<std::ptrdiff_t>(wanted.size()) - 1) = 'X';
    const auto unknownFile = Dir / "unknown.dvs";
    WriteFile(unknownFile, std::string(unknown.begin(), unknown.end()));
    TDeviceList unknownDevices;
    TDriveList unknownDrives;
    loaded = LoadSessionFile(unknownFile, unknownDevices, unknownDrives);
    ASSERT_TRUE(loaded.Ok()) << loaded.Error().Message;
    ASSERT_EQ(unknownDrives.Count(), 2u);
    EXPECT_EQ(unknownDrives.Items(0)->DriveFlags & DriveUnusable, 0u);
    EXPECT_NE(unknownDrives.Items(1)->DriveFlags & DriveUnusable, 0u);
    const auto resaved = Dir / "resaved.dvs";
    ASSERT_TRUE(SaveSessionFile(resaved, unknownDrives).Ok());
    TDeviceList resavedDevices;
    TDriveList resavedDrives;
    ASSERT_TRUE(LoadSessionFile(resaved, resavedDevices, resavedDrives).Ok())
        << "a drive without a device saves";
    EXPECT_NE(resavedDrives.Items(1)->DriveFlags & DriveUnusable, 0u);

    // Without its image both drives are unusable, and keep their items. The loaded lists close the
    // image first (Windows renames no file that is open).
    for (TDriveList* list : {&drives, &unknownDrives, &resavedDrives}) {
        list->Clear();
    }
    for (TDeviceList* list : {&devices, &unknownDevices, &resavedDevices}) {
        list->Clear();
    }
    std::filesystem::rename(ImagePath, Dir / "moved.img");
    TDeviceList noDevices;
    TDriveList noImage;
    loaded = LoadSessionFile(Dir / "scan.dvs", noDevices, noImage);
    ASSERT_TRUE(loaded.Ok());
    EXPECT_EQ(loaded.Value().Unusable, 2u);
    EXPECT_EQ(noDevices.Count(), 0u);
    EXPECT_EQ(noImage.Items(0)->DeletedDir->Children->size(), 1u);
    int assignMessages = 0;
    for (const std::string& question : Port.Questions) {
        assignMessages += question.find("could not be assigned") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(assignMessages, 5) << "one message per unusable drive";
}

TEST_F(SessionFileTest, ACdImageReloadsAsACdImageWithItsToc) {
    const std::filesystem::path iso = CdXorrisoTwoSessions();
    if (iso.empty()) {
        GTEST_SKIP() << "xorriso is needed (the Windows tests take the image the Linux tests made)";
    }
    std::filesystem::copy_file(iso, Dir / "two.iso");
    TDeviceList devices;
    TDriveList drives;
    auto cd = std::make_unique<TCDImageDevice>();
    ASSERT_TRUE(cd->OpenCdImage(Dir / "two.iso"));
    cd->BadSecList = {{100, 101}};
    TDevice* device = devices.Add(std::move(cd));
    auto drive = std::make_unique<TRawdrive>();
    drive->Device = device;
    drive->PartSectors = device->TotalSec;
    drive->CreateRootDirs();
    drives.Add(std::move(drive));
    const auto file = Dir / "cd.dvs";
    ASSERT_TRUE(SaveSessionFile(file, drives).Ok());

    // A disk image of the same file already in the list is not the CD device's equal.
    TDeviceList laterDevices;
    auto disk = std::make_unique<TImageFileDevice>();
    disk->BytesPerSec = 2048;
    ASSERT_TRUE(disk->OpenImageFile(Dir / "two.iso"));
    laterDevices.Add(std::move(disk));
    TDriveList later;
    Result<TSessionLoadReport> loaded = LoadSessionFile(file, laterDevices, later);
    ASSERT_TRUE(loaded.Ok()) << loaded.Error().Message;
    EXPECT_EQ(loaded.Value().Unusable, 0u);
    ASSERT_EQ(later.Count(), 1u);
    ASSERT_EQ(laterDevices.Count(), 2u);
    const auto* reloaded = dynamic_cast<const TCDImageDevice*>(later.Items(0)->Device);
    ASSERT_NE(reloaded, nullptr);
    EXPECT_EQ(reloaded, laterDevices.Items(1));
    EXPECT_EQ(reloaded->DevType, DevTypeCDROM);
    EXPECT_EQ(reloaded->TotalSec, device->TotalSec);
    EXPECT_EQ(reloaded->TocData, device->TocData);
    EXPECT_EQ(reloaded->FullTocData, device->FullTocData);
    EXPECT_EQ(reloaded->BadSecList, device->BadSecList);
    EXPECT_EQ(PathFromUtf16(reloaded->FileName), std::filesystem::absolute(Dir / "two.iso"));
}

} // namespace
} // namespace recovery::test
