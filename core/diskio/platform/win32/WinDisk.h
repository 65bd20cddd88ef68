// What the two Windows disk back-ends share: the page-aligned transfer buffer, the system version
// facts that pick a path, device opens, the geometry and length questions asked of a disk, and reads
// and writes at a byte offset in whole pieces through the transfer buffer.
#pragma once

#include "core/diskio/DriveInfo.h"
#include "core/startup/platform/win32/WinApi.h"

#include <cstdint>
#include <span>
#include <string>
#include <windows.h>
#include <winioctl.h>

namespace recovery::win32 {

// The transfer buffer size of both back-ends; also the largest piece of one read or write.
constexpr std::size_t TransferBufferSize = 2097152;

// Memory reserved page-aligned from the system, as unbuffered device reads need it.
class TAlignedBuffer {
public:
    explicit TAlignedBuffer(std::size_t Size);
    TAlignedBuffer(const TAlignedBuffer&) = delete;
    TAlignedBuffer& operator=(const TAlignedBuffer&) = delete;
    ~TAlignedBuffer();

    bool Valid() const { return Memory != nullptr; }
    std::uint8_t* Data() const { return Memory; }
    std::size_t Size() const { return Memory != nullptr ? BufferSize : 0; }

private:
    std::uint8_t* Memory = nullptr;
    std::size_t BufferSize = 0;
};

struct TWindowsVersion {
    bool NT = true;             // the NT family; every system this program is built for
    std::uint32_t Major = 0;    // as the system reports it to a program without a version manifest
    bool Fat32Services = false; // old family with the extended absolute disk services (95 OSR2 and later)
};

TWindowsVersion QueryWindowsVersion();

// While it lives, a drive without a medium makes calls fail instead of asking the user for a disk.
class TQuietErrorMode {
public:
    TQuietErrorMode();
    TQuietErrorMode(const TQuietErrorMode&) = delete;
    TQuietErrorMode& operator=(const TQuietErrorMode&) = delete;
    ~TQuietErrorMode();

private:
    DWORD Previous = 0;
    bool Changed = false;
};

enum class TOpenMode : std::uint8_t { Read, ReadWrite };

// Opens an existing device object by its system path. ShareMode and Flags as CreateFileW takes them.
TWinHandle OpenDevice(const std::wstring& Path, DWORD Access, DWORD ShareMode, DWORD Flags);

// The system paths "\\.\PhysicalDrive3" and "\\.\C:".
std::wstring PhysicalDrivePath(int Index);
std::wstring VolumePath(wchar_t Letter);

// A sector size the back-ends can work with: a power of two from 128 to 65536 bytes (so 2 MiB pieces
// always hold whole sectors and a shift replaces the multiplication).
bool UsableSectorSize(std::uint32_t BytesPerSector);
std::uint32_t SectorShift(std::uint32_t BytesPerSector);

// Asks a geometry control code (IOCTL_DISK_GET_DRIVE_GEOMETRY, IOCTL_CDROM_GET_DRIVE_GEOMETRY).
bool QueryGeometry(HANDLE Device, DWORD ControlCode, DISK_GEOMETRY& Geometry);
// The disk's length in bytes (IOCTL_DISK_GET_LENGTH_INFO).
bool QueryLength(HANDLE Device, std::int64_t& Length);
// The end of the last partition in bytes from the drive layout, for disks that do not report a length.
bool QueryLayoutEnd(HANDLE Device, std::int64_t& End);
// The volume's partition information (the extended form first, so GPT volumes answer too).
bool QueryPartitionInfo(HANDLE Device, std::uint32_t BytesPerSector, TPartitionInformation& Partition);

// Heads, cylinders, sectors per track, bytes per sector, the geometry record, and total := cylinders x
// heads x sectors per track (0 when the product does not fit).
void FillFromGeometry(const DISK_GEOMETRY& Geometry, TDriveInfo& Info);
// Drive type and removable flag by the geometry's media type: 0 unknown, 11 removable, 12 fixed, the
// floppy formats 1..10 and 13..22 floppy; anything else stays unknown.
void ApplyMediaType(std::uint32_t MediaType, TDriveInfo& Info);

// Count sectors of BytesPerSector at Sector as a byte offset and length; false when that overflows or
// Available bytes cannot hold it.
bool ByteRange(std::int64_t Sector, std::uint32_t Count, std::uint32_t BytesPerSector, std::size_t Available,
               std::int64_t& Offset, std::size_t& Length);

// Reads Target.size() bytes from byte Offset through Transfer in pieces of at most its size; each piece
// must arrive whole. The system's error stays in GetLastError on failure.
bool ReadThrough(HANDLE Device, const TAlignedBuffer& Transfer, std::int64_t Offset,
                 std::span<std::uint8_t> Target);
bool WriteThrough(HANDLE Device, const TAlignedBuffer& Transfer, std::int64_t Offset,
                  std::span<const std::uint8_t> Source);

} // namespace recovery::win32
