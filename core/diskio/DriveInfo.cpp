#include "core/diskio/DriveInfo.h"

#include "core/diskio/ByteReader.h"

namespace recovery {

std::array<std::uint8_t, TDiskGeometry::RecordSize> TDiskGeometry::Encode() const {
    std::array<std::uint8_t, RecordSize> out{};
    PutLE64(out, 0, static_cast<std::uint64_t>(Cylinders));
    PutLE32(out, 8, MediaType);
    PutLE32(out, 12, TracksPerCylinder);
    PutLE32(out, 16, SectorsPerTrack);
    PutLE32(out, 20, BytesPerSector);
    return out;
}

TDiskGeometry TDiskGeometry::Decode(std::span<const std::uint8_t, RecordSize> bytes) {
    TDiskGeometry geometry;
    geometry.Cylinders = static_cast<std::int64_t>(GetLE64(bytes, 0));
    geometry.MediaType = GetLE32(bytes, 8);
    geometry.TracksPerCylinder = GetLE32(bytes, 12);
    geometry.SectorsPerTrack = GetLE32(bytes, 16);
    geometry.BytesPerSector = GetLE32(bytes, 20);
    return geometry;
}

std::array<std::uint8_t, TPartitionInformation::RecordSize> TPartitionInformation::Encode() const {
    std::array<std::uint8_t, RecordSize> out{};
    PutLE64(out, 0, static_cast<std::uint64_t>(StartingOffset));
    PutLE64(out, 8, static_cast<std::uint64_t>(PartitionLength));
    PutLE32(out, 16, HiddenSectors);
    PutLE32(out, 20, PartitionNumber);
    out[24] = PartitionType;
    out[25] = BootIndicator ? 1 : 0;
    out[26] = RecognizedPartition ? 1 : 0;
    out[27] = RewritePartition ? 1 : 0;
    // Bytes 28-31 pad the record to the 8-byte alignment of its 64-bit fields; written as zero.
    return out;
}

TPartitionInformation TPartitionInformation::Decode(std::span<const std::uint8_t, RecordSize> bytes) {
    TPartitionInformation info;
    info.StartingOffset = static_cast<std::int64_t>(GetLE64(bytes, 0));
    info.PartitionLength = static_cast<std::int64_t>(GetLE64(bytes, 8));
    info.HiddenSectors = GetLE32(bytes, 16);
    info.PartitionNumber = GetLE32(bytes, 20);
    info.PartitionType = bytes[24];
    // The three flags are one-byte booleans: any non-zero byte is true.
    info.BootIndicator = bytes[25] != 0;
    info.RecognizedPartition = bytes[26] != 0;
    info.RewritePartition = bytes[27] != 0;
    return info;
}

} // namespace recovery
