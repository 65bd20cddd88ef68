#include "core/diskio/DriveInfo.h"

namespace recovery {

namespace {

// Both records are fixed-size spans, so every offset below is within bounds by the span's extent.
template <std::size_t N>
void PutLe32(std::array<std::uint8_t, N>& Out, std::size_t Offset, std::uint32_t Value) {
    for (std::size_t i = 0; i < 4; ++i) {
        Out[Offset + i] = static_cast<std::uint8_t>(Value >> (8 * i));
    }
}

template <std::size_t N>
void PutLe64(std::array<std::uint8_t, N>& Out, std::size_t Offset, std::int64_t Value) {
    const auto bits = static_cast<std::uint64_t>(Value);
    for (std::size_t i = 0; i < 8; ++i) {
        Out[Offset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
}

template <std::size_t N> std::uint32_t GetLe32(std::span<const std::uint8_t, N> In, std::size_t Offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value |= static_cast<std::uint32_t>(In[Offset + i]) << (8 * i);
    }
    return value;
}

template <std::size_t N> std::int64_t GetLe64(std::span<const std::uint8_t, N> In, std::size_t Offset) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        value |= static_cast<std::uint64_t>(In[Offset + i]) << (8 * i);
    }
    return static_cast<std::int64_t>(value);
}

} // namespace

std::array<std::uint8_t, TDiskGeometry::RecordSize> TDiskGeometry::Encode() const {
    std::array<std::uint8_t, RecordSize> out{};
    PutLe64(out, 0, Cylinders);
    PutLe32(out, 8, MediaType);
    PutLe32(out, 12, TracksPerCylinder);
    PutLe32(out, 16, SectorsPerTrack);
    PutLe32(out, 20, BytesPerSector);
    return out;
}

TDiskGeometry TDiskGeometry::Decode(std::span<const std::uint8_t, RecordSize> bytes) {
    TDiskGeometry geometry;
    geometry.Cylinders = GetLe64(bytes, 0);
    geometry.MediaType = GetLe32(bytes, 8);
    geometry.TracksPerCylinder = GetLe32(bytes, 12);
    geometry.SectorsPerTrack = GetLe32(bytes, 16);
    geometry.BytesPerSector = GetLe32(bytes, 20);
    return geometry;
}

std::array<std::uint8_t, TPartitionInformation::RecordSize> TPartitionInformation::Encode() const {
    std::array<std::uint8_t, RecordSize> out{};
    PutLe64(out, 0, StartingOffset);
    PutLe64(out, 8, PartitionLength);
    PutLe32(out, 16, HiddenSectors);
    PutLe32(out, 20, PartitionNumber);
    out[24] = PartitionType;
    out[25] = BootIndicator ? 1 : 0;
    out[26] = RecognizedPartition ? 1 : 0;
    out[27] = RewritePartition ? 1 : 0;
    // Bytes 28-31 pad the record to the 8-byte alignment of its 64-bit fields; written as zero.
    return out;
}

TPartitionInformation TPartitionInformation::Decode(std::span<const std::uint8_t, RecordSize> bytes) {
    TPartitionInformation info;
    info.StartingOffset = GetLe64(bytes, 0);
    info.PartitionLength = GetLe64(bytes, 8);
    info.HiddenSectors = GetLe32(bytes, 16);
    info.PartitionNumber = GetLe32(bytes, 20);
    info.PartitionType = bytes[24];
    // The three flags are one-byte booleans: any non-zero byte is true.
    info.BootIndicator = bytes[25] != 0;
    info.RecognizedPartition = bytes[26] != 0;
    info.RewritePartition = bytes[27] != 0;
    return info;
}

} // namespace recovery
