#include "core/diskio/DriveInfo.h"

#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace recovery {
namespace {

TDiskGeometry SampleGeometry() {
    TDiskGeometry geometry;
    geometry.Cylinders = 0x123456789;
    geometry.MediaType = MediaFixed;
    geometry.TracksPerCylinder = 255;
    geometry.SectorsPerTrack = 63;
    geometry.BytesPerSector = 4096;
    return geometry;
}

TPartitionInformation SamplePartition() {
    TPartitionInformation info;
    info.StartingOffset = 0x100100000;
    info.PartitionLength = 0xC0000000;
    info.HiddenSectors = 0x800;
    info.PartitionNumber = 3;
    info.PartitionType = 0x83;
    info.BootIndicator = true;
    info.RecognizedPartition = true;
    info.RewritePartition = false;
    return info;
}

TEST(DriveInfoRecords, GeometryEncodesToGoldenLittleEndianBytes) {
    const std::array<std::uint8_t, 24> golden = {
        0x89, 0x67, 0x45, 0x23, 0x01, 0x00, 0x00, 0x00, // cylinders (64-bit)
        0x0C, 0x00, 0x00, 0x00,                         // media type 12, fixed
        0xFF, 0x00, 0x00, 0x00,                         // tracks per cylinder
        0x3F, 0x00, 0x00, 0x00,                         // sectors per track
        0x00, 0x10, 0x00, 0x00,                         // bytes per sector
    };
    EXPECT_EQ(SampleGeometry().Encode(), golden);
    EXPECT_EQ(TDiskGeometry::Decode(golden), SampleGeometry());
}

TEST(DriveInfoRecords, PartitionInformationEncodesToGoldenBytes) {
    const std::array<std::uint8_t, 32> golden = {
        0x00, 0x00, 0x10, 0x00, 0x01, 0x00, 0x00, 0x00, // starting offset
        0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, // partition length
        0x00, 0x08, 0x00, 0x00,                         // hidden sectors
        0x03, 0x00, 0x00, 0x00,                         // partition number
        0x83, 0x01, 0x01, 0x00,                         // type, boot, recognised, rewrite
        0x00, 0x00, 0x00, 0x00,                         // padding
    };
    EXPECT_EQ(SamplePartition().Encode(), golden);
    EXPECT_EQ(TPartitionInformation::Decode(golden), SamplePartition());
}

TEST(DriveInfoRecords, AnyNonZeroFlagByteDecodesAsTrue) {
    std::array<std::uint8_t, 32> bytes = SamplePartition().Encode();
    bytes[25] = 0x80;
    bytes[26] = 0xFF;
    bytes[27] = 0x02;
    const TPartitionInformation info = TPartitionInformation::Decode(bytes);
    EXPECT_TRUE(info.BootIndicator);
    EXPECT_TRUE(info.RecognizedPartition);
    EXPECT_TRUE(info.RewritePartition);
    // Re-encoding normalises the flags to 1.
    EXPECT_EQ(info.Encode()[25], 1);
}

TEST(DriveInfoRecords, ExtremeValuesSurviveTheRoundTrip) {
    std::vector<TDiskGeometry> geometries;
    for (int row = 0; row < 4; ++row) {
        TDiskGeometry g = SampleGeometry();
        switch (row) {
        case 0:
            g.Cylinders = -1;
            break;
        case 1:
            g.Cylinders = std::numeric_limits<std::int64_t>::max();
            break;
        case 2:
            g.BytesPerSector = std::numeric_limits<std::uint32_t>::max();
            break;
        case 3:
            g.MediaType = MediaUnknown;
            g.TracksPerCylinder = 0x80000001;
            break;
        }
        geometries.push_back(g);
    }
    for (std::size_t i = 0; i < geometries.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(TDiskGeometry::Decode(geometries[i].Encode()), geometries[i]);
    }
    std::vector<TPartitionInformation> partitions;
    for (int row = 0; row < 4; ++row) {
        TPartitionInformation p = SamplePartition();
        switch (row) {
        case 0:
            p.StartingOffset = std::numeric_limits<std::int64_t>::min();
            break;
        case 1:
            p.PartitionLength = std::numeric_limits<std::int64_t>::max();
            break;
        case 2:
            p.HiddenSectors = std::numeric_limits<std::uint32_t>::max();
            break;
        case 3:
            p.BootIndicator = false;
            p.RewritePartition = true;
            p.PartitionType = 0xFF;
            break;
        }
        partitions.push_back(p);
    }
    for (std::size_t i = 0; i < partitions.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(TPartitionInformation::Decode(partitions[i].Encode()), partitions[i]);
    }
}

} // namespace
} // namespace recovery
