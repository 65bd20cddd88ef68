// What a disk back-end knows of one disk or volume: the program's drive-information record with the
// system's disk geometry and partition information inside it, plus the listing facts that the device
// list and `recovery-cli devices` show (node path, mount point, readability and why not).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace recovery {

// Media types as the system's disk geometry reports them.
enum : std::uint32_t {
    MediaUnknown = 0,
    MediaF3_1Pt44_512 = 2, // a 3.5" 1.44 MB floppy
    MediaRemovable = 11,
    MediaFixed = 12,
};

// The 24-byte disk geometry record: cylinders (64-bit), media type, tracks per cylinder, sectors per
// track, bytes per sector; stored little-endian in session files.
struct TDiskGeometry {
    std::int64_t Cylinders = 0;
    std::uint32_t MediaType = MediaUnknown;
    std::uint32_t TracksPerCylinder = 0;
    std::uint32_t SectorsPerTrack = 0;
    std::uint32_t BytesPerSector = 0;

    static constexpr std::size_t RecordSize = 24;
    std::array<std::uint8_t, RecordSize> Encode() const;
    static TDiskGeometry Decode(std::span<const std::uint8_t, RecordSize> bytes);
    bool operator==(const TDiskGeometry&) const = default;
};

// The 32-byte partition information record: starting offset and length in bytes (64-bit), hidden
// sectors, partition number, type, boot indicator, recognised and rewrite flags.
struct TPartitionInformation {
    std::int64_t StartingOffset = 0;
    std::int64_t PartitionLength = 0;
    std::uint32_t HiddenSectors = 0;
    std::uint32_t PartitionNumber = 0;
    std::uint8_t PartitionType = 0;
    bool BootIndicator = false;
    bool RecognizedPartition = false;
    bool RewritePartition = false;

    static constexpr std::size_t RecordSize = 32;
    std::array<std::uint8_t, RecordSize> Encode() const;
    static TPartitionInformation Decode(std::span<const std::uint8_t, RecordSize> bytes);
    bool operator==(const TPartitionInformation&) const = default;
};

// Drive types of the information record. The logical back-end adds 4 for CD/DVD drives.
enum : std::uint16_t {
    DriveTypeUnknown = 0,
    DriveTypeFloppy = 1,
    DriveTypeRemovable = 2,
    DriveTypeFixed = 3,
    DriveTypeCD = 4,
};

// Bit 0 of Flags: the medium is removable (floppy, removable disk or CD).
constexpr std::uint16_t DriveFlagRemovableMedium = 1;

struct TDriveInfo {
    std::uint16_t Type = DriveTypeUnknown;
    std::uint16_t Flags = 0;
    std::uint32_t Heads = 0;     // tracks per cylinder
    std::uint32_t Cylinders = 0; // low 32 bits
    std::uint32_t SectorsPerTrack = 0;
    std::uint32_t BytesPerSector = 0;
    std::int64_t TotalSectors = 0;
    TDiskGeometry Geometry;
    TPartitionInformation PartitionInfo; // logical back-end only
};

// The system's answer to "what kind of drive is this" for a volume (used by the device list).
enum class TSystemDriveType : std::uint8_t { Unknown, Removable, Fixed, Remote, CDRom, RamDisk };

// One disk or volume as a back-end lists it.
struct TDiskEntry {
    int Number = 0;         // disk number (physical) or drive number (logical)
    std::string Path;       // device node or system path
    std::string KernelName; // sd0, sda1, sr0, PhysicalDrive0, C:
    std::string Mount;      // first mount point, "" when not mounted
    std::string FileSystem; // file system type of the mount, "" when unknown
    std::string VolumeName; // volume label, "" when unknown
    TSystemDriveType SystemType = TSystemDriveType::Unknown;
    bool Readable = false;
    std::string Error; // why it cannot be read, "" when it can
    int ErrorCode = 0; // the system's error number of that failure (errno), 0 when unknown
    TDriveInfo Info;
};

} // namespace recovery
