#include "core/diskio/platform/win32/WinDisk.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace recovery::win32 {

TAlignedBuffer::TAlignedBuffer(std::size_t Size) : BufferSize(Size) {
    // VirtualAlloc hands out whole pages on a page boundary, which unbuffered reads require.
    Memory =
        static_cast<std::uint8_t*>(VirtualAlloc(nullptr, Size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
}

TAlignedBuffer::~TAlignedBuffer() {
    if (Memory != nullptr) {
        VirtualFree(Memory, 0, MEM_RELEASE);
    }
}

TWindowsVersion QueryWindowsVersion() {
    TWindowsVersion version;
    OSVERSIONINFOA information{};
    information.dwOSVersionInfoSize = sizeof(information);
    if (GetVersionExA(&information) == FALSE) {
        // Only NT-family systems can run this program at all; a refused question does not change that.
        return version;
    }
    version.NT = information.dwPlatformId == VER_PLATFORM_WIN32_NT;
    version.Major = information.dwMajorVersion;
    if (!version.NT) {
        // Windows 95 OSR2 is 4.0 with the service text " B" or " C"; 98 and ME are 4.10 and 4.90.
        const bool osr2 = information.dwMinorVersion == 0 &&
                          (information.szCSDVersion[1] == 'B' || information.szCSDVersion[1] == 'C');
        version.Fat32Services = information.dwMajorVersion > 4 || information.dwMinorVersion > 0 || osr2;
    }
    return version;
}

TQuietErrorMode::TQuietErrorMode() {
    Changed = SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &Previous) != FALSE;
}

TQuietErrorMode::~TQuietErrorMode() {
    if (Changed) {
        SetThreadErrorMode(Previous, nullptr);
    }
}

TWinHandle OpenDevice(const std::wstring& Path, DWORD Access, DWORD ShareMode, DWORD Flags) {
    return TWinHandle(CreateFileW(Path.c_str(), Access, ShareMode, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | Flags, nullptr));
}

std::wstring PhysicalDrivePath(int Index) {
    return L"\\\\.\\PhysicalDrive" + std::to_wstring(Index);
}

std::wstring VolumePath(wchar_t Letter) {
    std::wstring path = L"\\\\.\\";
    path.push_back(Letter);
    path.push_back(L':');
    return path;
}

bool UsableSectorSize(std::uint32_t BytesPerSector) {
    return BytesPerSector >= 128 && BytesPerSector <= 65536 && (BytesPerSector & (BytesPerSector - 1)) == 0;
}

std::uint32_t SectorShift(std::uint32_t BytesPerSector) {
    std::uint32_t shift = 0;
    while (shift < 31 && (std::uint32_t{1} << shift) < BytesPerSector) {
        ++shift;
    }
    return shift;
}

bool QueryGeometry(HANDLE Device, DWORD ControlCode, DISK_GEOMETRY& Geometry) {
    Geometry = DISK_GEOMETRY{};
    DWORD returned = 0;
    return DeviceIoControl(Device, ControlCode, nullptr, 0, &Geometry, sizeof(Geometry), &returned,
                           nullptr) != FALSE &&
           returned >= sizeof(Geometry);
}

bool QueryLength(HANDLE Device, std::int64_t& Length) {
    GET_LENGTH_INFORMATION information{};
    DWORD returned = 0;
    if (DeviceIoControl(Device, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &information, sizeof(information),
                        &returned, nullptr) == FALSE ||
        returned < sizeof(information) || information.Length.QuadPart <= 0) {
        return false;
    }
    Length = information.Length.QuadPart;
    return true;
}

namespace {

// The layout answer is a header followed by PartitionCount entries; each entry is copied out of the
// answer only when all of its bytes were returned.
template <typename TEntry>
bool LayoutEnd(HANDLE Device, DWORD ControlCode, std::size_t EntriesOffset, std::size_t CountOffset,
               std::size_t InitialSize, std::int64_t& End) {
    std::vector<DWORD> storage; // DWORD elements keep the answer aligned as the system writes it
    std::size_t size = InitialSize;
    DWORD returned = 0;
    for (;;) {
        storage.assign((size + sizeof(DWORD) - 1) / sizeof(DWORD), 0);
        if (DeviceIoControl(Device, ControlCode, nullptr, 0, storage.data(), static_cast<DWORD>(size),
                            &returned, nullptr) != FALSE) {
            break;
        }
        const DWORD error = GetLastError();
        if ((error != ERROR_INSUFFICIENT_BUFFER && error != ERROR_MORE_DATA) || size >= 1048576) {
            return false;
        }
        size *= 2;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(storage.data());
    if (returned < CountOffset + sizeof(DWORD) || returned > size) {
        return false;
    }
    DWORD count = 0;
    std::memcpy(&count, bytes + CountOffset, sizeof(count));
    std::int64_t end = 0;
    bool any = false;
    for (DWORD i = 0; i < count; ++i) {
        const std::size_t position = EntriesOffset + std::size_t{i} * sizeof(TEntry);
        if (position > returned || sizeof(TEntry) > returned - position) {
            break;
        }
        TEntry entry;
        std::memcpy(&entry, bytes + position, sizeof(entry));
        // Entries without a partition number are unused slots of the table.
        if (entry.PartitionNumber == 0 || entry.StartingOffset.QuadPart < 0 ||
            entry.PartitionLength.QuadPart <= 0 ||
            entry.StartingOffset.QuadPart > INT64_MAX - entry.PartitionLength.QuadPart) {
            continue;
        }
        end = std::max(end, entry.StartingOffset.QuadPart + entry.PartitionLength.QuadPart);
        any = true;
    }
    if (!any) {
        return false;
    }
    End = end;
    return true;
}

} // namespace

bool QueryLayoutEnd(HANDLE Device, std::int64_t& End) {
    if (LayoutEnd<PARTITION_INFORMATION_EX>(
            Device, IOCTL_DISK_GET_DRIVE_LAYOUT_EX, offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry),
            offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionCount), 4096, End)) {
        return true;
    }
    // Systems before the extended layout answer with the old one (2056 bytes hold its header and 64 entries).
    return LayoutEnd<PARTITION_INFORMATION>(Device, IOCTL_DISK_GET_DRIVE_LAYOUT,
                                            offsetof(DRIVE_LAYOUT_INFORMATION, PartitionEntry),
                                            offsetof(DRIVE_LAYOUT_INFORMATION, PartitionCount), 2056, End);
}

bool QueryPartitionInfo(HANDLE Device, std::uint32_t BytesPerSector, TPartitionInformation& Partition) {
    Partition = TPartitionInformation{};
    DWORD returned = 0;
    PARTITION_INFORMATION_EX extended{};
    if (DeviceIoControl(Device, IOCTL_DISK_GET_PARTITION_INFO_EX, nullptr, 0, &extended, sizeof(extended),
                        &returned, nullptr) != FALSE &&
        returned >= sizeof(extended)) {
        Partition.StartingOffset = extended.StartingOffset.QuadPart;
        Partition.PartitionLength = extended.PartitionLength.QuadPart;
        Partition.PartitionNumber = extended.PartitionNumber;
        Partition.RewritePartition = extended.RewritePartition != FALSE;
        if (extended.PartitionStyle == PARTITION_STYLE_MBR) {
            Partition.HiddenSectors = extended.Mbr.HiddenSectors;
            Partition.PartitionType = extended.Mbr.PartitionType;
            Partition.BootIndicator = extended.Mbr.BootIndicator != FALSE;
            Partition.RecognizedPartition = extended.Mbr.RecognizedPartition != FALSE;
        } else {
            // GPT and unpartitioned media have no MBR fields; the hidden sectors are the start in sectors,
            // as an MBR primary partition has them, while that fits the 32-bit field.
            Partition.RecognizedPartition = extended.PartitionStyle == PARTITION_STYLE_GPT;
            if (BytesPerSector != 0 && Partition.StartingOffset >= 0) {
                const std::int64_t start = Partition.StartingOffset / BytesPerSector;
                Partition.HiddenSectors = start <= 0xFFFFFFFF ? static_cast<std::uint32_t>(start) : 0;
            }
        }
        return true;
    }
    PARTITION_INFORMATION classic{};
    if (DeviceIoControl(Device, IOCTL_DISK_GET_PARTITION_INFO, nullptr, 0, &classic, sizeof(classic),
                        &returned, nullptr) != FALSE &&
        returned >= sizeof(classic)) {
        Partition.StartingOffset = classic.StartingOffset.QuadPart;
        Partition.PartitionLength = classic.PartitionLength.QuadPart;
        Partition.HiddenSectors = classic.HiddenSectors;
        Partition.PartitionNumber = classic.PartitionNumber;
        Partition.PartitionType = classic.PartitionType;
        Partition.BootIndicator = classic.BootIndicator != FALSE;
        Partition.RecognizedPartition = classic.RecognizedPartition != FALSE;
        Partition.RewritePartition = classic.RewritePartition != FALSE;
        return true;
    }
    return false;
}

void FillFromGeometry(const DISK_GEOMETRY& Geometry, TDriveInfo& Info) {
    const std::int64_t cylinders = Geometry.Cylinders.QuadPart;
    Info.Geometry.Cylinders = cylinders;
    Info.Geometry.MediaType = static_cast<std::uint32_t>(Geometry.MediaType);
    Info.Geometry.TracksPerCylinder = Geometry.TracksPerCylinder;
    Info.Geometry.SectorsPerTrack = Geometry.SectorsPerTrack;
    Info.Geometry.BytesPerSector = Geometry.BytesPerSector;
    Info.Heads = Geometry.TracksPerCylinder;
    Info.Cylinders = static_cast<std::uint32_t>(static_cast<std::uint64_t>(cylinders) & 0xFFFFFFFFu);
    Info.SectorsPerTrack = Geometry.SectorsPerTrack;
    Info.BytesPerSector = Geometry.BytesPerSector;
    std::int64_t total = 0;
    const std::int64_t perCylinder = static_cast<std::int64_t>(Geometry.TracksPerCylinder) *
                                     static_cast<std::int64_t>(Geometry.SectorsPerTrack);
    if (cylinders < 0 || __builtin_mul_overflow(cylinders, perCylinder, &total)) {
        total = 0;
    }
    Info.TotalSectors = total;
}

void ApplyMediaType(std::uint32_t MediaType, TDriveInfo& Info) {
    if (MediaType == MediaRemovable) {
        Info.Type = DriveTypeRemovable;
        Info.Flags = static_cast<std::uint16_t>(Info.Flags | DriveFlagRemovableMedium);
    } else if (MediaType == MediaFixed) {
        Info.Type = DriveTypeFixed;
    } else if (MediaType >= 1 && MediaType <= 22) {
        Info.Type = DriveTypeFloppy;
        Info.Flags = static_cast<std::uint16_t>(Info.Flags | DriveFlagRemovableMedium);
    } else {
        Info.Type = DriveTypeUnknown;
    }
}

bool ByteRange(std::int64_t Sector, std::uint32_t Count, std::uint32_t BytesPerSector, std::size_t Available,
               std::int64_t& Offset, std::size_t& Length) {
    if (Sector < 0 || BytesPerSector == 0) {
        return false;
    }
    const std::uint64_t length = std::uint64_t{Count} * BytesPerSector;
    if (length > Available || Sector > INT64_MAX / BytesPerSector) {
        return false;
    }
    const std::int64_t offset = Sector * static_cast<std::int64_t>(BytesPerSector);
    if (static_cast<std::uint64_t>(INT64_MAX - offset) < length) {
        return false;
    }
    Offset = offset;
    Length = static_cast<std::size_t>(length);
    return true;
}

namespace {

OVERLAPPED AtOffset(std::int64_t Offset) {
    // On a handle opened for synchronous use, the OVERLAPPED only names the position of the transfer.
    OVERLAPPED position{};
    const auto offset = static_cast<std::uint64_t>(Offset);
    position.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return position;
}

} // namespace

bool ReadThrough(HANDLE Device, const TAlignedBuffer& Transfer, std::int64_t Offset,
                 std::span<std::uint8_t> Target) {
    if (!Transfer.Valid()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    std::size_t done = 0;
    while (done < Target.size()) {
        const std::size_t piece = std::min(Target.size() - done, Transfer.Size());
        OVERLAPPED position = AtOffset(Offset + static_cast<std::int64_t>(done));
        DWORD transferred = 0;
        if (ReadFile(Device, Transfer.Data(), static_cast<DWORD>(piece), &transferred, &position) == FALSE) {
            return false;
        }
        // A short piece (the end of the medium) is a failure: nothing of it is handed on as read.
        if (transferred != piece) {
            SetLastError(ERROR_HANDLE_EOF);
            return false;
        }
        std::memcpy(Target.data() + done, Transfer.Data(), piece);
        done += piece;
    }
    return true;
}

bool WriteThrough(HANDLE Device, const TAlignedBuffer& Transfer, std::int64_t Offset,
                  std::span<const std::uint8_t> Source) {
    if (!Transfer.Valid()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    std::size_t done = 0;
    while (done < Source.size()) {
        const std::size_t piece = std::min(Source.size() - done, Transfer.Size());
        std::memcpy(Transfer.Data(), Source.data() + done, piece);
        OVERLAPPED position = AtOffset(Offset + static_cast<std::int64_t>(done));
        DWORD transferred = 0;
        if (WriteFile(Device, Transfer.Data(), static_cast<DWORD>(piece), &transferred, &position) == FALSE) {
            return false;
        }
        if (transferred != piece) {
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        done += piece;
    }
    return true;
}

} // namespace recovery::win32
