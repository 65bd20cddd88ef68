// The item properties: the fields each class shows, what OK writes back (never the MFT entry, never a
// folder's size), and edits refused whole when one field is not a free name or a number within the volume.
#include "core/model/ItemProperties.h"

#include "core/fat/FATDirectory.h"
#include "core/fat/FATFile.h"
#include "core/fat/FATdrive.h"
#include "core/ntfs/NTFSDirectory.h"
#include "core/ntfs/NTFSFile.h"
#include "core/raw/RawDirectory.h"
#include "core/raw/RawFile.h"
#include "core/startup/ProgramContext.h"
#include "tests/support/FaultyDevice.h"

#include <gtest/gtest.h>

namespace recovery {
namespace {

TEST(ItemPropertiesTest, EachClassShowsItsFields) {
    TFATFile fat;
    fat.Name = u"a.txt";
    fat.Size = 10;
    fat.FirstCluster = 9;
    TNTFSFile ntfs;
    ntfs.Size = 20;
    ntfs.RawClus = 4;
    ntfs.MFTfileRef = 33;
    ntfs.MFTsec = 700;
    TRawFile raw;
    raw.StartSector = 81;
    TFATDirectory fatFolder;
    fatFolder.FirstCluster = 5;
    TNTFSDirectory ntfsFolder;
    ntfsFolder.MFTfileRef = 44;
    ntfsFolder.MFTsec = 800;
    TRawDirectory rawFolder;
    struct TCase {
        const TCustomItem* Item;
        bool Cluster, MFTEntry, MFTSector, RawSector, SizeWritable, ClusterWritable;
        std::int64_t Size, ClusterValue;
    };
    const TCase cases[] = {
        {&fat, true, false, false, false, true, true, 10, 9},
        {&ntfs, true, true, true, false, true, true, 20, 4},
        {&raw, false, false, false, true, true, false, 0, 0},
        {&fatFolder, true, false, false, false, false, true, 0, 5},
        {&ntfsFolder, true, true, true, false, false, false, 0, 0},
        {&rawFolder, false, false, false, false, false, false, 0, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(&c - cases);
        const TItemProperties p = ReadItemProperties(*c.Item);
        EXPECT_EQ(p.HasCluster, c.Cluster);
        EXPECT_EQ(p.HasMFTEntry, c.MFTEntry);
        EXPECT_EQ(p.HasMFTEntrySector, c.MFTSector);
        EXPECT_EQ(p.HasRawSector, c.RawSector);
        EXPECT_EQ(p.SizeWritable, c.SizeWritable);
        EXPECT_EQ(p.ClusterWritable, c.ClusterWritable);
        EXPECT_EQ(p.Size, c.Size);
        EXPECT_EQ(p.Cluster, c.ClusterValue);
    }
    EXPECT_EQ(ReadItemProperties(ntfs).MFTEntry, 33);
    EXPECT_EQ(ReadItemProperties(ntfsFolder).MFTEntrySector, 800);
    EXPECT_EQ(ReadItemProperties(raw).RawSector, 81);
}

TEST(ItemPropertiesTest, OKWritesTheClassFieldsOrNothing) {
    TProgramContext context;
    test::TFaultyDevice device(1000, 512);
    TFATdrive drive;
    drive.Device = &device;
    drive.PartSectors = 1000;
    drive.CountOfClusters = 900;
    TFATDirectory folder;
    folder.Drive = &drive;
    folder.Children.emplace();
    auto* file = static_cast<TFATFile*>(folder.AddChild(std::make_unique<TFATFile>()));
    file->Name = u"a.txt";
    file->Size = 10;
    file->FirstCluster = 9;
    auto* other = folder.AddChild(std::make_unique<TFATFile>());
    other->Name = u"B.txt";
    struct TCase {
        std::u16string Name;
        std::int64_t Size;
        std::int64_t Cluster;
        TPropertiesField Refused;
    };
    const TCase cases[] = {
        {u"b.TXT", 10, 9, TPropertiesField::Name},      {u"bad/name", 10, 9, TPropertiesField::Name},
        {u"c.txt", -1, 9, TPropertiesField::Size},      {u"c.txt", 512001, 9, TPropertiesField::Size},
        {u"c.txt", 10, 902, TPropertiesField::Cluster}, {u"c.txt", 10, 1, TPropertiesField::Cluster},
        {u"c.txt", 10, -3, TPropertiesField::Cluster},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Refused));
        TItemProperties values = ReadItemProperties(*file);
        values.Name = c.Name;
        values.Size = c.Size;
        values.Cluster = c.Cluster;
        const TPropertiesResult result = WriteItemProperties(*file, values);
        EXPECT_FALSE(result.Stored);
        EXPECT_EQ(result.Field, c.Refused);
        EXPECT_EQ(file->Name, u"a.txt") << "nothing changes";
        EXPECT_EQ(file->Size, 10);
        EXPECT_EQ(file->FirstCluster, 9U);
    }
    TItemProperties values = ReadItemProperties(*file);
    values.Name = u"c.txt";
    values.Size = 512000;
    values.Cluster = 901;
    ASSERT_TRUE(WriteItemProperties(*file, values).Stored);
    EXPECT_EQ(file->Name, u"c.txt");
    EXPECT_EQ(file->Size, 512000);
    EXPECT_EQ(file->FirstCluster, 901U);

    TNTFSDirectory ntfsFolder;
    ntfsFolder.Name = u"n";
    ntfsFolder.MFTfileRef = 44;
    values = ReadItemProperties(ntfsFolder);
    values.MFTEntry = 99;
    values.MFTEntrySector = 123;
    values.Cluster = 55;
    ASSERT_TRUE(WriteItemProperties(ntfsFolder, values).Stored);
    EXPECT_EQ(ntfsFolder.MFTfileRef, 44U) << "the MFT entry is not written back";
    EXPECT_EQ(ntfsFolder.MFTsec, 123);
}

} // namespace
} // namespace recovery
