// The physical back-end on Windows: hard disks as \\.\PhysicalDriveN (disk 128 + N) and the floppy
// drives A: and B: (disks 0 and 1), opened through the NT device paths; on the old Windows family the
// INT13 services and the INT13EXT driver instead.
#include "core/diskio/PDiskIO.h"

#include "core/diskio/platform/win32/LegacyServices.h"
#include "core/diskio/platform/win32/WinDisk.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>
#include <windows.h>
#include <winioctl.h>

namespace recovery {

namespace {

using win32::TOpenMode;
using win32::TWinHandle;

constexpr int FirstHardDisk = 128;
// Disk numbers are BIOS-style: 128 + n must still fit the one byte the old services take.
constexpr int LastHardDisk = 255;

bool IsFloppyNumber(int DiskNo) {
    return DiskNo == 0 || DiskNo == 1;
}
bool IsHardDiskNumber(int DiskNo) {
    return DiskNo >= FirstHardDisk && DiskNo <= LastHardDisk;
}

std::wstring DevicePath(int DiskNo) {
    return IsFloppyNumber(DiskNo) ? win32::VolumePath(static_cast<wchar_t>(L'A' + DiskNo))
                                  : win32::PhysicalDrivePath(DiskNo - FirstHardDisk);
}

// The hard disks the system names, from its list of device names ("PhysicalDrive0", ...).
std::vector<int> PhysicalDriveIndexes() {
    std::vector<wchar_t> names(65536);
    for (;;) {
        const DWORD length = QueryDosDeviceW(nullptr, names.data(), static_cast<DWORD>(names.size()));
        if (length != 0) {
            names.resize(length);
            break;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || names.size() >= 16 * 1048576) {
            names.clear();
            break;
        }
        names.resize(names.size() * 2);
    }
    std::vector<int> indexes;
    const std::wstring_view prefix = L"PhysicalDrive";
    std::size_t position = 0;
    while (position < names.size()) {
        const auto terminator =
            std::find(names.begin() + static_cast<std::ptrdiff_t>(position), names.end(), L'\0');
        const auto end = static_cast<std::size_t>(terminator - names.begin());
        const std::wstring_view name(names.data() + position, end - position);
        if (name.size() > prefix.size() && name.size() <= prefix.size() + 3 &&
            name.substr(0, prefix.size()) == prefix) {
            int index = 0;
            bool digits = true;
            for (const wchar_t c : name.substr(prefix.size())) {
                digits = digits && c >= L'0' && c <= L'9';
                index = index * 10 + (c - L'0');
            }
            if (digits && index <= LastHardDisk - FirstHardDisk) {
                indexes.push_back(index);
            }
        }
        position = end + 1;
    }
    if (names.empty()) {
        // Without the name list, ask for each disk; a missing one answers "not found" even to a user
        // who may not read disks.
        for (int index = 0; index < 32; ++index) {
            if (win32::OpenDevice(win32::PhysicalDrivePath(index), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, 0)
                    .Valid() ||
                GetLastError() != ERROR_FILE_NOT_FOUND) {
                indexes.push_back(index);
            }
        }
    }
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    return indexes;
}

class TWinPDiskIO final : public TPDiskIO {
public:
    TWinPDiskIO();

    void Init() override;
    bool GetDriveInfo(int DiskNo, TDriveInfo& Info) override;
    bool ReadSectors(int DiskNo, std::uint32_t Count, std::span<std::uint8_t> Buffer,
                     std::int64_t Sector) override;
    bool WriteSectors(int DiskNo, std::uint32_t Count, std::uint8_t Flag,
                      std::span<const std::uint8_t> Buffer, std::int64_t Sector) override;
    std::vector<TDiskEntry> ListDisks() override;

private:
    bool QueryDriveInfo(int DiskNo, TDriveInfo& Info, std::string& Reason);
    bool Open(int DiskNo, TOpenMode Mode);
    void CloseDisk();
    bool WriteRun(std::span<const std::uint8_t> Source, std::int64_t Offset, int DiskNo, std::int64_t Sector);

    // The old-system path.
    bool LegacyGetDriveInfo(int DiskNo, TDriveInfo& Info);
    bool LegacySelect(int DiskNo);
    bool LegacyTransfer(int DiskNo, std::uint32_t Count, std::uint8_t Flag, std::uint8_t* Read,
                        const std::uint8_t* Write, std::int64_t Sector);
    void LegacyReset(int DiskNo);

    win32::TWindowsVersion Version;
    win32::TAlignedBuffer Transfer;

    TWinHandle Disk;
    int OpenDiskNo = -1;
    TOpenMode OpenMode = TOpenMode::Read;
    TDriveInfo OpenInfo;
    std::uint32_t OpenShift = 0;

    TWinHandle Int13Ext;
    int SelectedDisk = -1;
    TDriveInfo SelectedInfo;
};

TWinPDiskIO::TWinPDiskIO() : Version(win32::QueryWindowsVersion()), Transfer(win32::TransferBufferSize) {
    if (!Version.NT) {
        Int13Ext = win32::OpenVxd("\\\\.\\INT13EXT.VXD");
    }
    if (!Transfer.Valid()) {
        // The desktop program shows this as its warning box; without the buffer no disk can be read.
        LogMsg("PDiskIO.Create: Error allocating aligned memory buffer!");
    }
}

void TWinPDiskIO::Init() {
    Int13Ext.Reset();
    CloseDisk();
    SelectedDisk = -1;
}

void TWinPDiskIO::CloseDisk() {
    Disk.Reset();
    OpenDiskNo = -1;
}

bool TWinPDiskIO::QueryDriveInfo(int DiskNo, TDriveInfo& Info, std::string& Reason) {
    Info = TDriveInfo{};
    if (!Transfer.Valid()) {
        Reason = "the transfer buffer could not be allocated";
        return false;
    }
    if (!IsFloppyNumber(DiskNo) && !IsHardDiskNumber(DiskNo)) {
        Reason = "no such disk number";
        return false;
    }
    // The information is asked on a handle of its own, opened for reading only. An empty floppy drive
    // answers with an error, never with the system's "insert a disk" box.
    const win32::TQuietErrorMode quiet;
    TWinHandle device =
        win32::OpenDevice(DevicePath(DiskNo), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0);
    if (!device.Valid()) {
        Reason = "cannot open " + win32::FromWide(DevicePath(DiskNo)) + ": " + win32::LastErrorText();
        return false;
    }
    std::int64_t length = 0;
    if (IsFloppyNumber(DiskNo)) {
        // Makes the drive look at its medium; the answer itself does not matter.
        DWORD returned = 0;
        DeviceIoControl(device.Get(), IOCTL_STORAGE_CHECK_VERIFY, nullptr, 0, nullptr, 0, &returned, nullptr);
    }
    DISK_GEOMETRY geometry{};
    if (!win32::QueryGeometry(device.Get(), IOCTL_DISK_GET_DRIVE_GEOMETRY, geometry)) {
        Reason = "no disk geometry: " + win32::LastErrorText();
        return false;
    }
    if (!win32::UsableSectorSize(geometry.BytesPerSector)) {
        Reason = Format("unusable sector size %u", {static_cast<unsigned>(geometry.BytesPerSector)});
        return false;
    }
    if (IsHardDiskNumber(DiskNo) && !win32::QueryLength(device.Get(), length)) {
        win32::QueryLayoutEnd(device.Get(), length);
    }
    win32::FillFromGeometry(geometry, Info);
    win32::ApplyMediaType(static_cast<std::uint32_t>(geometry.MediaType), Info);
    // The geometry rounds down to whole cylinders; the length counts every sector.
    const std::int64_t lengthSectors = length / static_cast<std::int64_t>(geometry.BytesPerSector);
    Info.TotalSectors = std::max(Info.TotalSectors, lengthSectors);
    return true;
}

bool TWinPDiskIO::GetDriveInfo(int DiskNo, TDriveInfo& Info) {
    if (!Version.NT) {
        return LegacyGetDriveInfo(DiskNo, Info);
    }
    std::string reason;
    if (!QueryDriveInfo(DiskNo, Info, reason)) {
        LogMsg(Format("TPDiskIO.GetDriveInfo: disk %d: %s", {DiskNo, reason}), 2);
        return false;
    }
    return true;
}

bool TWinPDiskIO::Open(int DiskNo, TOpenMode Mode) {
    if (Disk.Valid() && OpenDiskNo == DiskNo && OpenMode == Mode) {
        return true;
    }
    CloseDisk();
    std::string reason;
    if (!QueryDriveInfo(DiskNo, OpenInfo, reason)) {
        LogMsg(Format("TPDiskIO.Open: disk %d: %s", {DiskNo, reason}));
        return false;
    }
    // Reading shares the disk with everyone; writing admits other writers only. Hard disks are read
    // past the system cache, so every transfer goes through the page-aligned buffer.
    const DWORD access = Mode == TOpenMode::Read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    const DWORD share = Mode == TOpenMode::Read ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_WRITE;
    const DWORD flags = IsHardDiskNumber(DiskNo) ? FILE_FLAG_NO_BUFFERING : 0;
    Disk = win32::OpenDevice(DevicePath(DiskNo), access, share, flags);
    if (!Disk.Valid()) {
        LogMsg(Format("TPDiskIO.Open: cannot open %s for %s: %s",
                      {win32::FromWide(DevicePath(DiskNo)), Mode == TOpenMode::Read ? "reading" : "writing",
                       win32::LastErrorText()}));
        return false;
    }
    OpenDiskNo = DiskNo;
    OpenMode = Mode;
    OpenShift = win32::SectorShift(OpenInfo.BytesPerSector);
    return true;
}

bool TWinPDiskIO::ReadSectors(int DiskNo, std::uint32_t Count, std::span<std::uint8_t> Buffer,
                              std::int64_t Sector) {
    if (!Version.NT) {
        return LegacyTransfer(DiskNo, Count, 0,
                              Buffer.size() >= std::size_t{Count} * 512 ? Buffer.data() : nullptr, nullptr,
                              Sector);
    }
    if (!Open(DiskNo, TOpenMode::Read)) {
        return false;
    }
    std::int64_t offset = 0;
    std::size_t length = 0;
    if (!win32::ByteRange(Sector, Count, OpenInfo.BytesPerSector, Buffer.size(), offset, length)) {
        LogMsg(Format("TPDiskIO.ReadSectors: disk %d: %u sectors at LBA %d do not fit the buffer or the disk",
                      {DiskNo, Count, Sector}));
        return false;
    }
    if (!win32::ReadThrough(Disk.Get(), Transfer, offset, Buffer.first(length))) {
        LogMsg(Format("TPDiskIO.ReadSectors: disk %d, LBA %d, count %u: %s",
                      {DiskNo, Sector, Count, win32::LastErrorText()}),
               2);
        return false;
    }
    return true;
}

bool TWinPDiskIO::WriteRun(std::span<const std::uint8_t> Source, std::int64_t Offset, int DiskNo,
                           std::int64_t Sector) {
    if (win32::WriteThrough(Disk.Get(), Transfer, Offset, Source)) {
        return true;
    }
    LogMsg(Format("TPDiskIO.WriteSectors: disk %d, LBA %d, %u bytes: %s",
                  {DiskNo, Sector, static_cast<unsigned long long>(Source.size()), win32::LastErrorText()}));
    return false;
}

bool TWinPDiskIO::WriteSectors(int DiskNo, std::uint32_t Count, std::uint8_t Flag,
                               std::span<const std::uint8_t> Buffer, std::int64_t Sector) {
    if (!Version.NT) {
        return LegacyTransfer(DiskNo, Count, Flag, nullptr,
                              Buffer.size() >= std::size_t{Count} * 512 ? Buffer.data() : nullptr, Sector);
    }
    if (!Open(DiskNo, TOpenMode::ReadWrite)) {
        return false;
    }
    // Positions and sizes follow the sector size the disk reports, so a 4 KiB-sector disk is written
    // where the caller meant.
    const std::uint32_t bytesPerSector = OpenInfo.BytesPerSector;
    std::int64_t offset = 0;
    std::size_t length = 0;
    if (!win32::ByteRange(Sector, Count, bytesPerSector, Buffer.size(), offset, length)) {
        LogMsg(
            Format("TPDiskIO.WriteSectors: disk %d: %u sectors at LBA %d do not fit the buffer or the disk",
                   {DiskNo, Count, Sector}));
        return false;
    }
    const std::span<const std::uint8_t> source = Buffer.first(length);
    if (Sector != 0 || Count <= 1) {
        return WriteRun(source, offset, DiskNo, Sector);
    }
    // Sector 0 (the partition table) goes alone first; the system re-reads the layout after it, so the
    // rest is written on a freshly opened handle.
    if (!WriteRun(source.first(bytesPerSector), 0, DiskNo, 0)) {
        return false;
    }
    CloseDisk();
    if (!Open(DiskNo, TOpenMode::ReadWrite) || OpenInfo.BytesPerSector != bytesPerSector) {
        return false;
    }
    return WriteRun(source.subspan(bytesPerSector), bytesPerSector, DiskNo, 1);
}

std::vector<TDiskEntry> TWinPDiskIO::ListDisks() {
    const win32::TQuietErrorMode quiet;
    std::vector<int> numbers;
    const DWORD letters = GetLogicalDrives();
    for (int floppy = 0; floppy <= 1; ++floppy) {
        const wchar_t root[] = {static_cast<wchar_t>(L'A' + floppy), L':', L'\\', L'\0'};
        if ((letters & (1u << floppy)) != 0 && GetDriveTypeW(root) == DRIVE_REMOVABLE) {
            numbers.push_back(floppy);
        }
    }
    for (const int index : PhysicalDriveIndexes()) {
        numbers.push_back(FirstHardDisk + index);
    }
    std::vector<TDiskEntry> entries;
    for (const int number : numbers) {
        TDiskEntry entry;
        entry.Number = number;
        entry.Path = win32::FromWide(DevicePath(number));
        entry.KernelName = entry.Path.substr(4); // "A:", "PhysicalDrive0"
        if (Version.NT) {
            entry.Readable = QueryDriveInfo(number, entry.Info, entry.Error);
        } else {
            entry.Readable = LegacyGetDriveInfo(number, entry.Info);
            if (!entry.Readable) {
                entry.Error = "the old-system disk services cannot read this disk";
            }
        }
        entry.SystemType = IsFloppyNumber(number) || entry.Info.Type == DriveTypeRemovable
                               ? TSystemDriveType::Removable
                               : TSystemDriveType::Fixed;
        entries.push_back(std::move(entry));
    }
    return entries;
}

// ---- The old Windows family: INT13 through vwin32, the INT13EXT driver for hard disks ----

bool TWinPDiskIO::LegacyGetDriveInfo(int DiskNo, TDriveInfo& Info) {
    Info = TDriveInfo{};
    if (DiskNo < 0 || DiskNo > LastHardDisk) {
        return false;
    }
    if (DiskNo >= FirstHardDisk) {
        if (!UseINT13EXT || !Int13Ext.Valid()) {
            return false;
        }
        // Extended drive parameters: word 0 the block size (preset to 30), word 2 information flags,
        // dwords 4/8/12 cylinders, heads, sectors per track, qword 16 total sectors, word 24 bytes per
        // sector.
        std::array<std::uint8_t, 30> parameters{};
        PutLE16(parameters, 0, 30);
        std::uint32_t address = 0;
        if (!win32::LegacyAddress("TPDiskIO.GetDriveInfo", parameters.data(), address)) {
            return false;
        }
        const auto packet = win32::BuildInt13ExtPacket(static_cast<std::uint8_t>(DiskNo), 0, 0, address, 0);
        if (!win32::CallDriver(Int13Ext.Get(), win32::Int13ExtGetParameters, packet.data(),
                               static_cast<DWORD>(packet.size()), nullptr, 0)) {
            return false;
        }
        Info.Cylinders = GetLE32(parameters, 4);
        Info.Heads = GetLE32(parameters, 8);
        Info.SectorsPerTrack = GetLE32(parameters, 12);
        Info.TotalSectors = GetLE32(parameters, 16);
        Info.BytesPerSector = GetLE16(parameters, 24);
        if (!win32::UsableSectorSize(Info.BytesPerSector)) {
            return false;
        }
        const bool removable = (GetLE16(parameters, 2) & 0x04) != 0;
        Info.Type = removable ? DriveTypeRemovable : DriveTypeFixed;
        Info.Flags = removable ? DriveFlagRemovableMedium : 0;
    } else {
        if (!UseINT13) {
            return false;
        }
        if (!win32::LegacyServicesAvailable("TPDiskIO.GetDriveInfo")) {
            return false;
        }
        TWinHandle vwin32 = win32::OpenVxd("\\\\.\\vwin32");
        if (!vwin32.Valid()) {
            return false;
        }
        // INT 13h AH = 08h: CL bits 0-5 sectors per track, CL bits 6-7 and CH the last cylinder, DH the
        // last head.
        win32::TVwin32Registers registers;
        registers.EAX = 0x0800;
        registers.EDX = static_cast<std::uint32_t>(DiskNo);
        if (!win32::CallVwin32(vwin32.Get(), win32::Vwin32Int13, registers)) {
            return false;
        }
        const std::uint32_t cl = registers.ECX & 0xFF;
        const std::uint32_t ch = (registers.ECX >> 8) & 0xFF;
        const std::uint32_t dh = (registers.EDX >> 8) & 0xFF;
        Info.SectorsPerTrack = cl & 0x3F;
        if (Info.SectorsPerTrack == 0) {
            return false;
        }
        Info.Cylinders = ((cl >> 6) * 256 + ch) + 1;
        Info.Heads = dh + 1;
        Info.BytesPerSector = 512;
        Info.TotalSectors = std::int64_t{Info.Cylinders} * Info.Heads * Info.SectorsPerTrack;
        Info.Type = IsFloppyNumber(DiskNo) ? DriveTypeFloppy : DriveTypeRemovable;
        Info.Flags = DriveFlagRemovableMedium;
    }
    Info.Geometry.Cylinders = Info.Cylinders;
    Info.Geometry.TracksPerCylinder = Info.Heads;
    Info.Geometry.SectorsPerTrack = Info.SectorsPerTrack;
    Info.Geometry.BytesPerSector = Info.BytesPerSector;
    return true;
}

bool TWinPDiskIO::LegacySelect(int DiskNo) {
    if (SelectedDisk == DiskNo) {
        return true;
    }
    SelectedDisk = -1;
    if (!LegacyGetDriveInfo(DiskNo, SelectedInfo)) {
        return false;
    }
    SelectedDisk = DiskNo;
    return true;
}

void TWinPDiskIO::LegacyReset(int DiskNo) {
    TWinHandle vwin32 = win32::OpenVxd("\\\\.\\vwin32");
    if (!vwin32.Valid()) {
        return;
    }
    // INT 13h AH = 00h: reset the disk system after a failed transfer.
    win32::TVwin32Registers registers;
    registers.EDX = static_cast<std::uint32_t>(DiskNo);
    win32::CallVwin32(vwin32.Get(), win32::Vwin32Int13, registers);
}

bool TWinPDiskIO::LegacyTransfer(int DiskNo, std::uint32_t Count, std::uint8_t Flag, std::uint8_t* Read,
                                 const std::uint8_t* Write, std::int64_t Sector) {
    if (!UseINT13EXT || !Int13Ext.Valid() || (Read == nullptr && Write == nullptr) || !Transfer.Valid()) {
        return false;
    }
    std::uint32_t address = 0;
    if (!win32::LegacyAddress("TPDiskIO.ReadSectors", Transfer.Data(), address) || !LegacySelect(DiskNo)) {
        return false;
    }
    // The packet carries a 32-bit sector number, and the services move 512-byte sectors.
    if (Sector < 0 || static_cast<std::uint64_t>(Sector) + Count > 0x100000000ull ||
        SelectedInfo.BytesPerSector != 512) {
        return false;
    }
    for (std::uint32_t i = 0; i < Count; ++i) {
        const auto lba = static_cast<std::uint32_t>(Sector + i);
        const std::size_t at = std::size_t{i} * 512;
        if (Write != nullptr) {
            std::memcpy(Transfer.Data(), Write + at, 512);
        }
        const auto packet = win32::BuildInt13ExtPacket(static_cast<std::uint8_t>(DiskNo), lba, 1, address,
                                                       Write != nullptr ? Flag : std::uint8_t{0});
        const DWORD code = Write != nullptr ? win32::Int13ExtWrite : win32::Int13ExtRead;
        if (!win32::CallDriver(Int13Ext.Get(), code, packet.data(), static_cast<DWORD>(packet.size()),
                               nullptr, 0)) {
            if (Read != nullptr) {
                LegacyReset(DiskNo);
            }
            return false;
        }
        if (Read != nullptr) {
            std::memcpy(Read + at, Transfer.Data(), 512);
        }
    }
    return true;
}

} // namespace

std::unique_ptr<TPDiskIO> CreatePDiskIO(const TDiskIOConfig& Config) {
    // The configuration names Linux folders; Windows finds its disks by device path.
    (void)Config;
    return std::make_unique<TWinPDiskIO>();
}

} // namespace recovery
