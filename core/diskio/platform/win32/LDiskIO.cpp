// The logical back-end on Windows: volumes by drive letter (drive 1 = A: .. 26 = Z:) through \\.\X:,
// CD/DVD drives through SCSI commands on the same handle; on the old Windows family the vwin32
// interrupt services and the INT2F driver instead.
#include "core/diskio/LDiskIO.h"

#include "core/diskio/IoctlScsi.h"
#include "core/diskio/platform/win32/LegacyServices.h"
#include "core/diskio/platform/win32/ScsiPassThrough.h"
#include "core/diskio/platform/win32/WinDisk.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <ntddcdrm.h>
#include <string>
#include <vector>
#include <windows.h>
#include <winioctl.h>

namespace recovery {

namespace {

using win32::TOpenMode;
using win32::TWinHandle;

constexpr int FirstDrive = 1;
constexpr int LastDrive = 26;

bool ValidDriveNo(int DriveNo) {
    return DriveNo >= FirstDrive && DriveNo <= LastDrive;
}
wchar_t DriveLetter(int DriveNo) {
    return static_cast<wchar_t>(L'A' + DriveNo - FirstDrive);
}

std::wstring RootPath(int DriveNo) {
    std::wstring root;
    root.push_back(DriveLetter(DriveNo));
    root.append(L":\\");
    return root;
}

TSystemDriveType SystemDriveType(UINT Type) {
    switch (Type) {
    case DRIVE_REMOVABLE:
        return TSystemDriveType::Removable;
    case DRIVE_FIXED:
        return TSystemDriveType::Fixed;
    case DRIVE_REMOTE:
        return TSystemDriveType::Remote;
    case DRIVE_CDROM:
        return TSystemDriveType::CDRom;
    case DRIVE_RAMDISK:
        return TSystemDriveType::RamDisk;
    default:
        return TSystemDriveType::Unknown;
    }
}

class TWinLDiskIO final : public TLDiskIO {
public:
    TWinLDiskIO();

    void Init() override;
    bool GetDriveInfo(int DriveNo, TDriveInfo& Info) override;
    bool ReadSectors(int DriveNo, std::uint32_t Count, std::span<std::uint8_t> Buffer,
                     std::int64_t Sector) override;
    bool WriteSectors(int DriveNo, std::uint32_t Count, std::span<const std::uint8_t> Buffer,
                      std::int64_t Sector) override;
    bool ReadAudio(int DriveNo, std::int64_t StartSec, std::span<std::uint8_t> Buffer,
                   std::uint32_t Count) override;
    bool ReadTOC(int DriveNo, std::span<std::uint8_t, TocSize> Toc,
                 std::span<std::uint8_t, FullTocSize> FullToc) override;
    std::vector<TDiskEntry> ListDrives() override;

private:
    bool QueryDriveInfo(int DriveNo, TDriveInfo& Info, std::string& Reason);
    bool QueryCdInfo(HANDLE Device, TDriveInfo& Info, std::string& Reason);
    static bool IsCdDrive(int DriveNo);
    static TWinHandle OpenVolume(int DriveNo, bool Cd, TOpenMode Mode);
    bool Open(int DriveNo, TOpenMode Mode);
    void CloseVolume();
    bool OpenCd(int DriveNo, const char* Caller);
    bool WriteRun(int DriveNo, std::span<const std::uint8_t> Source, std::int64_t Offset,
                  std::int64_t Sector);

    // The old-system path.
    bool LegacyGetDriveInfo(int DriveNo, TDriveInfo& Info);
    bool LegacyIsCdDrive(int DriveNo);
    bool LegacyLock(int DriveNo, bool Lock);
    bool LegacyRead(int DriveNo, std::uint32_t Count, std::span<std::uint8_t> Buffer, std::int64_t Sector);
    bool LegacyWrite(int DriveNo, std::uint32_t Count, std::span<const std::uint8_t> Buffer,
                     std::int64_t Sector);
    bool LegacyDiskIo(int DriveNo, bool Write, std::uint32_t Sector, std::uint16_t Count);

    win32::TWindowsVersion Version;
    win32::TAlignedBuffer Transfer;

    TWinHandle Volume;
    int OpenDriveNo = -1;
    TOpenMode OpenMode = TOpenMode::Read;
    TDriveInfo OpenInfo;
    // CD/DVD drives: the SCSI commands borrow the open volume handle through this transport.
    std::unique_ptr<win32::TScsiPassThrough> Transport;
    TIoctlScsi Scsi;

    TWinHandle Vwin32;
    TWinHandle Int2F;
};

TWinLDiskIO::TWinLDiskIO() : Version(win32::QueryWindowsVersion()), Transfer(win32::TransferBufferSize) {
    if (!Version.NT) {
        Vwin32 = win32::OpenVxd("\\\\.\\vwin32");
        Int2F = win32::OpenVxd("\\\\.\\INT2F.VXD");
    }
    if (!Transfer.Valid()) {
        // The desktop program shows this as its warning box; without the buffer no volume can be read.
        LogMsg("TLDiskIo.Create: Error allocating aligned memory buffer!");
    }
}

void TWinLDiskIO::Init() {
    CloseVolume();
    Vwin32.Reset();
    Int2F.Reset();
}

void TWinLDiskIO::CloseVolume() {
    Scsi.SetTransport(nullptr);
    Transport.reset();
    Volume.Reset();
    OpenDriveNo = -1;
}

bool TWinLDiskIO::IsCdDrive(int DriveNo) {
    return ValidDriveNo(DriveNo) && GetDriveTypeW(RootPath(DriveNo).c_str()) == DRIVE_CDROM;
}

TWinHandle TWinLDiskIO::OpenVolume(int DriveNo, bool Cd, TOpenMode Mode) {
    const std::wstring path = win32::VolumePath(DriveLetter(DriveNo));
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    if (Cd) {
        // The system accepts SCSI pass-through only on a handle with read and write access. Nothing
        // writes through it: WriteSectors refuses CD/DVD drives and every command sent is a read. A user
        // who may only read the drive still gets the geometry through a read-only handle.
        TWinHandle device = win32::OpenDevice(path, GENERIC_READ | GENERIC_WRITE, share, 0);
        return device.Valid() ? std::move(device) : win32::OpenDevice(path, GENERIC_READ, share, 0);
    }
    return win32::OpenDevice(path, Mode == TOpenMode::Read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE,
                             share, 0);
}

bool TWinLDiskIO::QueryCdInfo(HANDLE Device, TDriveInfo& Info, std::string& Reason) {
    Info.Type = DriveTypeCD;
    Info.Flags = DriveFlagRemovableMedium;
    DISK_GEOMETRY geometry{};
    const bool haveGeometry = win32::QueryGeometry(Device, IOCTL_CDROM_GET_DRIVE_GEOMETRY, geometry);
    if (haveGeometry) {
        win32::FillFromGeometry(geometry, Info);
    }
    // READ CAPACITY knows the disc's real end; the geometry is only a rounded estimate. The command goes
    // over this handle; the transport of an open drive, if any, is set back afterwards.
    win32::TScsiPassThrough probe(Device);
    Scsi.SetTransport(&probe);
    std::uint32_t lastLba = 0;
    std::uint32_t blockLength = 0;
    const bool haveCapacity = Scsi.readCapacity(lastLba, blockLength);
    Scsi.SetTransport(Transport.get());
    if (haveCapacity && win32::UsableSectorSize(blockLength)) {
        Info.TotalSectors = std::int64_t{lastLba} + 1;
        Info.BytesPerSector = blockLength;
    } else if (haveCapacity) {
        LogMsg(Format("TLDiskIO.GetDriveInfo: block length %u of the capacity answer ignored", {blockLength}),
               2);
    }
    if (!haveGeometry && !haveCapacity) {
        Reason = "no disc: " + win32::LastErrorText();
        return false;
    }
    if (!win32::UsableSectorSize(Info.BytesPerSector)) {
        Reason = Format("unusable sector size %u", {Info.BytesPerSector});
        return false;
    }
    return true;
}

bool TWinLDiskIO::QueryDriveInfo(int DriveNo, TDriveInfo& Info, std::string& Reason) {
    Info = TDriveInfo{};
    if (!Transfer.Valid()) {
        Reason = "the transfer buffer could not be allocated";
        return false;
    }
    if (!ValidDriveNo(DriveNo)) {
        Reason = "no such drive number";
        return false;
    }
    const win32::TQuietErrorMode quiet;
    // Asking for information needs no write access, so a volume is opened for reading only.
    const bool cd = IsCdDrive(DriveNo);
    TWinHandle device = OpenVolume(DriveNo, cd, TOpenMode::Read);
    if (!device.Valid()) {
        Reason = "cannot open " + win32::FromWide(win32::VolumePath(DriveLetter(DriveNo))) + ": " +
                 win32::LastErrorText();
        return false;
    }
    if (cd) {
        return QueryCdInfo(device.Get(), Info, Reason);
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
    win32::FillFromGeometry(geometry, Info);
    win32::ApplyMediaType(static_cast<std::uint32_t>(geometry.MediaType), Info);
    // The geometry describes the whole disk; the volume's own length decides its sector count.
    std::int64_t length = 0;
    if (win32::QueryPartitionInfo(device.Get(), Info.BytesPerSector, Info.PartitionInfo)) {
        length = Info.PartitionInfo.PartitionLength;
    } else {
        win32::QueryLength(device.Get(), length);
    }
    const std::int64_t sectors = length > 0 ? length / static_cast<std::int64_t>(Info.BytesPerSector) : 0;
    if (sectors != 0) {
        Info.TotalSectors = sectors;
    }
    return true;
}

bool TWinLDiskIO::GetDriveInfo(int DriveNo, TDriveInfo& Info) {
    if (!Version.NT) {
        return LegacyGetDriveInfo(DriveNo, Info);
    }
    std::string reason;
    if (!QueryDriveInfo(DriveNo, Info, reason)) {
        LogMsg(Format("TLDiskIO.GetDriveInfo: drive %d: %s", {DriveNo, reason}), 2);
        return false;
    }
    return true;
}

bool TWinLDiskIO::Open(int DriveNo, TOpenMode Mode) {
    // A CD/DVD drive is only ever read.
    const bool cd = IsCdDrive(DriveNo);
    if (cd) {
        Mode = TOpenMode::Read;
    }
    if (Volume.Valid() && OpenDriveNo == DriveNo && OpenMode == Mode) {
        return true;
    }
    CloseVolume();
    std::string reason;
    if (!QueryDriveInfo(DriveNo, OpenInfo, reason)) {
        LogMsg(Format("TLDiskIO.Open: drive %d: %s", {DriveNo, reason}));
        return false;
    }
    Volume = OpenVolume(DriveNo, cd, Mode);
    if (!Volume.Valid()) {
        LogMsg(Format("TLDiskIO.Open: cannot open %s for %s: %s",
                      {win32::FromWide(win32::VolumePath(DriveLetter(DriveNo))),
                       Mode == TOpenMode::Read ? "reading" : "writing", win32::LastErrorText()}));
        return false;
    }
    OpenDriveNo = DriveNo;
    OpenMode = Mode;
    if (OpenInfo.Type == DriveTypeCD) {
        Transport = std::make_unique<win32::TScsiPassThrough>(Volume.Get());
        // Each drive starts from the whole buffer; its adapter may then shrink the transfer size.
        Scsi.SetAlignedDataBuf(Transfer.Data(), Transfer.Size());
        Scsi.SetTransport(Transport.get());
        Scsi.adjustSCSIBufToDeviceCapabilities();
    }
    return true;
}

bool TWinLDiskIO::OpenCd(int DriveNo, const char* Caller) {
    if (!Version.NT) {
        LogMsg(std::string(Caller) + ": CD/DVD commands not available on this system");
        return false;
    }
    if (!Open(DriveNo, TOpenMode::Read)) {
        return false;
    }
    if (OpenInfo.Type != DriveTypeCD) {
        LogMsg(Format("%s: drive %d is not a CD/DVD drive", {Caller, DriveNo}), 2);
        return false;
    }
    return true;
}

bool TWinLDiskIO::ReadSectors(int DriveNo, std::uint32_t Count, std::span<std::uint8_t> Buffer,
                              std::int64_t Sector) {
    if (!Version.NT) {
        return LegacyRead(DriveNo, Count, Buffer, Sector);
    }
    if (!Open(DriveNo, TOpenMode::Read)) {
        return false;
    }
    if (OpenInfo.Type == DriveTypeCD) {
        // READ(12) moves 2048-byte blocks; a disc of another block size is not read as data.
        if (OpenInfo.BytesPerSector != TIoctlScsi::DataSectorSize) {
            LogMsg(Format("TLDiskIO.ReadSectors: drive %d has %u-byte blocks",
                          {DriveNo, OpenInfo.BytesPerSector}));
            return false;
        }
        return Scsi.readSectors(Buffer, Sector, Count);
    }
    std::int64_t offset = 0;
    std::size_t length = 0;
    if (!win32::ByteRange(Sector, Count, OpenInfo.BytesPerSector, Buffer.size(), offset, length)) {
        LogMsg(
            Format("TLDiskIO.ReadSectors: drive %d: %u sectors at LBA %d do not fit the buffer or the volume",
                   {DriveNo, Count, Sector}));
        return false;
    }
    if (!win32::ReadThrough(Volume.Get(), Transfer, offset, Buffer.first(length))) {
        LogMsg(Format("TLDiskIO.ReadSectors: drive %d, LBA %d, count %u: %s",
                      {DriveNo, Sector, Count, win32::LastErrorText()}),
               2);
        return false;
    }
    return true;
}

bool TWinLDiskIO::WriteRun(int DriveNo, std::span<const std::uint8_t> Source, std::int64_t Offset,
                           std::int64_t Sector) {
    if (win32::WriteThrough(Volume.Get(), Transfer, Offset, Source)) {
        return true;
    }
    LogMsg(Format("TLDiskIO.WriteSectors: drive %d, LBA %d, %u bytes: %s",
                  {DriveNo, Sector, static_cast<unsigned long long>(Source.size()), win32::LastErrorText()}));
    return false;
}

bool TWinLDiskIO::WriteSectors(int DriveNo, std::uint32_t Count, std::span<const std::uint8_t> Buffer,
                               std::int64_t Sector) {
    if (!Version.NT) {
        return LegacyWrite(DriveNo, Count, Buffer, Sector);
    }
    if (!Open(DriveNo, TOpenMode::ReadWrite)) {
        return false;
    }
    if (OpenInfo.Type == DriveTypeCD) {
        LogMsg(Format("TLDiskIO.WriteSectors: drive %d is a CD/DVD drive; it is never written", {DriveNo}));
        return false;
    }
    // Positions follow the volume's own sector size, not a fixed 512 bytes.
    const std::uint32_t bytesPerSector = OpenInfo.BytesPerSector;
    std::int64_t offset = 0;
    std::size_t length = 0;
    if (!win32::ByteRange(Sector, Count, bytesPerSector, Buffer.size(), offset, length)) {
        LogMsg(Format(
            "TLDiskIO.WriteSectors: drive %d: %u sectors at LBA %d do not fit the buffer or the volume",
            {DriveNo, Count, Sector}));
        return false;
    }
    const std::span<const std::uint8_t> source = Buffer.first(length);
    if (WriteRun(DriveNo, source, offset, Sector)) {
        return true;
    }
    // Systems of major version 6 may refuse a run that starts with the boot sector of a mounted volume
    // but take the boot sector alone on a fresh handle, and then the rest.
    if (Sector != 0 || Version.Major != 6) {
        return false;
    }
    LogMsg(Format("TLDiskIO.WriteSectors: drive %d: writing sector 0 alone, then the rest", {DriveNo}));
    CloseVolume();
    if (!Open(DriveNo, TOpenMode::ReadWrite) || OpenInfo.BytesPerSector != bytesPerSector ||
        !WriteRun(DriveNo, source.first(std::min<std::size_t>(bytesPerSector, source.size())), 0, 0)) {
        return false;
    }
    return source.size() <= bytesPerSector ||
           WriteRun(DriveNo, source.subspan(bytesPerSector), bytesPerSector, 1);
}

bool TWinLDiskIO::ReadAudio(int DriveNo, std::int64_t StartSec, std::span<std::uint8_t> Buffer,
                            std::uint32_t Count) {
    if (!OpenCd(DriveNo, "TLDiskIO.ReadAudio")) {
        return false;
    }
    return Scsi.readAudioCDSectors(Buffer, StartSec, Count);
}

bool TWinLDiskIO::ReadTOC(int DriveNo, std::span<std::uint8_t, TocSize> Toc,
                          std::span<std::uint8_t, FullTocSize> FullToc) {
    if (!OpenCd(DriveNo, "TLDiskIO.ReadTOC")) {
        return false;
    }
    const bool toc = Scsi.readTOC(Toc);
    const bool fullToc = Scsi.readTOCFull(FullToc);
    return toc || fullToc;
}

std::vector<TDiskEntry> TWinLDiskIO::ListDrives() {
    const win32::TQuietErrorMode quiet;
    std::vector<TDiskEntry> entries;
    const DWORD letters = GetLogicalDrives();
    for (int driveNo = FirstDrive; driveNo <= LastDrive; ++driveNo) {
        if ((letters & (1u << (driveNo - FirstDrive))) == 0) {
            continue;
        }
        const std::wstring root = RootPath(driveNo);
        const UINT type = GetDriveTypeW(root.c_str());
        if (type == DRIVE_NO_ROOT_DIR) {
            continue;
        }
        TDiskEntry entry;
        entry.Number = driveNo;
        entry.Path = win32::FromWide(win32::VolumePath(DriveLetter(driveNo)));
        entry.KernelName = entry.Path.substr(4); // "C:"
        entry.Mount = win32::FromWide(root);
        entry.SystemType = SystemDriveType(type);
        std::array<wchar_t, MAX_PATH + 1> label{};
        std::array<wchar_t, MAX_PATH + 1> fileSystem{};
        if (GetVolumeInformationW(root.c_str(), label.data(), static_cast<DWORD>(label.size()), nullptr,
                                  nullptr, nullptr, fileSystem.data(),
                                  static_cast<DWORD>(fileSystem.size())) != FALSE) {
            entry.VolumeName = win32::FromWide(label.data());
            entry.FileSystem = win32::FromWide(fileSystem.data());
        }
        if (Version.NT) {
            entry.Readable = QueryDriveInfo(driveNo, entry.Info, entry.Error);
        } else {
            entry.Readable = LegacyGetDriveInfo(driveNo, entry.Info);
            if (!entry.Readable) {
                entry.Error = "the old-system disk services cannot read this drive";
            }
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

// ---- The old Windows family: vwin32 interrupt services, the INT2F driver for CD drives ----

bool TWinLDiskIO::LegacyGetDriveInfo(int DriveNo, TDriveInfo& Info) {
    Info = TDriveInfo{};
    if (!ValidDriveNo(DriveNo) || !Vwin32.Valid()) {
        return false;
    }
    // Device parameters (INT 21h AX = 440Dh, CX = 0860h): byte 1 device type, word 4 cylinders, then
    // the BIOS parameter block from byte 7: word 7 bytes per sector, word 15 total sectors (16-bit),
    // word 20 sectors per track, word 22 heads, dword 28 total sectors (32-bit).
    std::array<std::uint8_t, 64> parameters{};
    parameters[0] = 1; // the BPB of the medium in the drive, not the drive's default
    std::uint32_t address = 0;
    if (!win32::LegacyAddress("TLDiskIO.GetDriveInfo", parameters.data(), address)) {
        return false;
    }
    win32::TVwin32Registers registers;
    registers.EAX = 0x440D;
    registers.EBX = static_cast<std::uint32_t>(DriveNo);
    registers.ECX = 0x0860;
    registers.EDX = address;
    if (!win32::CallVwin32(Vwin32.Get(), win32::Vwin32DosIoctl, registers)) {
        return false;
    }
    Info.BytesPerSector = GetLE16(parameters, 7);
    if (!win32::UsableSectorSize(Info.BytesPerSector)) {
        return false;
    }
    Info.Cylinders = GetLE16(parameters, 4);
    Info.SectorsPerTrack = GetLE16(parameters, 20);
    Info.Heads = GetLE16(parameters, 22);
    const std::uint16_t smallTotal = GetLE16(parameters, 15);
    Info.TotalSectors = smallTotal != 0 ? smallTotal : GetLE32(parameters, 28);
    // Device types 5 (fixed disk) and the floppy formats; bit 0 of the attributes marks a fixed medium.
    const std::uint8_t deviceType = parameters[1];
    const bool fixedMedium = (GetLE16(parameters, 2) & 1) != 0;
    if (deviceType == 5) {
        Info.Type = DriveTypeFixed;
    } else if (deviceType <= 2 || (deviceType >= 7 && deviceType <= 9)) {
        Info.Type = DriveTypeFloppy;
        Info.Flags = DriveFlagRemovableMedium;
    } else if (!fixedMedium) {
        Info.Type = DriveTypeRemovable;
        Info.Flags = DriveFlagRemovableMedium;
    }
    Info.Geometry.Cylinders = Info.Cylinders;
    Info.Geometry.TracksPerCylinder = Info.Heads;
    Info.Geometry.SectorsPerTrack = Info.SectorsPerTrack;
    Info.Geometry.BytesPerSector = Info.BytesPerSector;
    return true;
}

bool TWinLDiskIO::LegacyIsCdDrive(int DriveNo) {
    if (!Int2F.Valid()) {
        return false;
    }
    const auto drive = static_cast<std::uint8_t>(DriveNo - 1);
    std::uint8_t answer = 0;
    return win32::CallDriver(Int2F.Get(), win32::Int2FIsCdDrive, &drive, 1, &answer, 1) && answer == 1;
}

bool TWinLDiskIO::LegacyLock(int DriveNo, bool Lock) {
    // INT 21h AX = 440Dh: CL 4Ah locks, 6Ah unlocks; CH 48h (FAT32-aware) first, 08h if that fails.
    for (const std::uint32_t category : {0x48u, 0x08u}) {
        win32::TVwin32Registers registers;
        registers.EAX = 0x440D;
        registers.EBX = static_cast<std::uint32_t>(DriveNo); // BH = lock level 0
        registers.ECX = (category << 8) | (Lock ? 0x4Au : 0x6Au);
        registers.EDX = 0; // permissions
        if (win32::CallVwin32(Vwin32.Get(), win32::Vwin32DosIoctl, registers)) {
            return true;
        }
    }
    return false;
}

bool TWinLDiskIO::LegacyDiskIo(int DriveNo, bool Write, std::uint32_t Sector, std::uint16_t Count) {
    std::uint32_t bufferAddress = 0;
    if (!win32::LegacyAddress("TLDiskIO.ReadSectors", Transfer.Data(), bufferAddress)) {
        return false;
    }
    const auto packet = win32::BuildDiskIoPacket(Sector, Count, bufferAddress);
    std::uint32_t packetAddress = 0;
    if (!win32::LegacyAddress("TLDiskIO.ReadSectors", packet.data(), packetAddress)) {
        return false;
    }
    win32::TVwin32Registers registers;
    registers.EBX = packetAddress;
    registers.ECX = 0xFFFF;
    if (Version.Fat32Services) {
        // INT 21h AX = 7305h: DL drive (1 = A:), SI 0 read, 1 write.
        registers.EAX = 0x7305;
        registers.EDX = static_cast<std::uint32_t>(DriveNo);
        registers.ESI = Write ? 1 : 0;
        return win32::CallVwin32(Vwin32.Get(), win32::Vwin32DosDriveInfo, registers);
    }
    // INT 25h / 26h: AL drive (0 = A:).
    registers.EAX = static_cast<std::uint32_t>(DriveNo - 1);
    return win32::CallVwin32(Vwin32.Get(), Write ? win32::Vwin32Int26 : win32::Vwin32Int25, registers);
}

bool TWinLDiskIO::LegacyRead(int DriveNo, std::uint32_t Count, std::span<std::uint8_t> Buffer,
                             std::int64_t Sector) {
    if (!ValidDriveNo(DriveNo) || !Transfer.Valid() || Sector < 0 ||
        static_cast<std::uint64_t>(Sector) + Count > 0x100000000ull) {
        return false;
    }
    if (LegacyIsCdDrive(DriveNo)) {
        // CD drives: one 2048-byte sector per request through the INT2F driver.
        if (std::uint64_t{Count} * TIoctlScsi::DataSectorSize > Buffer.size()) {
            return false;
        }
        std::uint32_t address = 0;
        if (!win32::LegacyAddress("TLDiskIO.ReadSectors", Transfer.Data(), address)) {
            return false;
        }
        for (std::uint32_t i = 0; i < Count; ++i) {
            const auto packet = win32::BuildInt2FPacket(static_cast<std::uint8_t>(DriveNo - 1),
                                                        static_cast<std::uint32_t>(Sector + i), 1, address);
            if (!win32::CallDriver(Int2F.Get(), win32::Int2FReadSector, packet.data(),
                                   static_cast<DWORD>(packet.size()), nullptr, 0)) {
                return false;
            }
            std::memcpy(Buffer.data() + std::size_t{i} * TIoctlScsi::DataSectorSize, Transfer.Data(),
                        TIoctlScsi::DataSectorSize);
        }
        return true;
    }
    TDriveInfo info;
    if (!UseINT25 || !Vwin32.Valid() || !LegacyGetDriveInfo(DriveNo, info) ||
        std::uint64_t{Count} * info.BytesPerSector > Buffer.size()) {
        return false;
    }
    const std::uint32_t perRequest =
        std::min<std::uint32_t>(static_cast<std::uint32_t>(Transfer.Size() / info.BytesPerSector), 0xFFFF);
    for (std::uint32_t done = 0; done < Count;) {
        const std::uint32_t piece = std::min(Count - done, perRequest);
        if (!LegacyDiskIo(DriveNo, false, static_cast<std::uint32_t>(Sector + done),
                          static_cast<std::uint16_t>(piece))) {
            return false;
        }
        std::memcpy(Buffer.data() + std::size_t{done} * info.BytesPerSector, Transfer.Data(),
                    std::size_t{piece} * info.BytesPerSector);
        done += piece;
    }
    return true;
}

bool TWinLDiskIO::LegacyWrite(int DriveNo, std::uint32_t Count, std::span<const std::uint8_t> Buffer,
                              std::int64_t Sector) {
    TDriveInfo info;
    if (!UseINT25 || !ValidDriveNo(DriveNo) || !Vwin32.Valid() || !Transfer.Valid() || Sector < 0 ||
        static_cast<std::uint64_t>(Sector) + Count > 0x100000000ull || !LegacyGetDriveInfo(DriveNo, info) ||
        std::uint64_t{Count} * info.BytesPerSector > Buffer.size()) {
        return false;
    }
    if (!LegacyLock(DriveNo, true)) {
        return false;
    }
    const std::uint32_t perRequest =
        std::min<std::uint32_t>(static_cast<std::uint32_t>(Transfer.Size() / info.BytesPerSector), 0xFFFF);
    bool written = true;
    for (std::uint32_t done = 0; written && done < Count;) {
        const std::uint32_t piece = std::min(Count - done, perRequest);
        std::memcpy(Transfer.Data(), Buffer.data() + std::size_t{done} * info.BytesPerSector,
                    std::size_t{piece} * info.BytesPerSector);
        written = LegacyDiskIo(DriveNo, true, static_cast<std::uint32_t>(Sector + done),
                               static_cast<std::uint16_t>(piece));
        done += piece;
    }
    LegacyLock(DriveNo, false);
    return written;
}

} // namespace

std::unique_ptr<TLDiskIO> CreateLDiskIO(const TDiskIOConfig& Config) {
    // The configuration names Linux folders; Windows finds its volumes by drive letter.
    (void)Config;
    return std::make_unique<TWinLDiskIO>();
}

} // namespace recovery
