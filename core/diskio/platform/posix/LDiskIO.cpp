#include "core/diskio/LDiskIO.h"

#include "core/diskio/IoctlScsi.h"
#include "core/diskio/platform/posix/BlockFile.h"
#include "core/diskio/platform/posix/DeviceFacts.h"
#include "core/diskio/platform/posix/PosixDiskIO.h"
#include "core/diskio/platform/posix/SgioTransport.h"
#include "core/diskio/platform/posix/Sysfs.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <optional>

namespace recovery {

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t SysfsUnit = 512; // sysfs "start" and "size" count 512-byte units on every disk
constexpr std::uint64_t MaxUnits =
    static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) / SysfsUnit;

// One volume of the logical back-end: a partition of a whole disk, or a CD/DVD drive.
struct TLogicalDrive {
    int Number = 0;
    std::string Name;
    fs::path SysDir;
    fs::path DiskSysDir; // the whole disk's folder (sector size), the drive's own for a CD/DVD drive
    bool Cd = false;
    bool RemovableParent = false;
    TPartitionNode Partition;
};

class TPosixLDiskIO final : public TLDiskIO {
public:
    TPosixLDiskIO(const TDiskIOConfig& Settings, TScsiTransportFactory TransportFactory)
        : Config(Settings), Factory(std::move(TransportFactory)), Buffer(TransferBufferSize) {
        if (!Buffer.Valid()) {
            LogMsg("TLDiskIo.Create: Error allocating aligned memory buffer!");
        }
    }

    void Init() override {
        CloseDrive();
        Drives.reset();
    }

    bool GetDriveInfo(int DriveNo, TDriveInfo& Info) override {
        const TLogicalDrive* drive = FindDrive(DriveNo);
        if (drive == nullptr) {
            return false;
        }
        int error = 0;
        TDriveInfo info;
        if (!QueryDrive(*drive, info, error)) {
            LogMsg(Format("TLDiskIO.GetDriveInfo: drive %d (%s): %s",
                          {DriveNo, NodePath(*drive), DescribeOpenError(error, NodePath(*drive))}));
            return false;
        }
        Info = info;
        return true;
    }

    bool ReadSectors(int DriveNo, std::uint32_t Count, std::span<std::uint8_t> Out,
                     std::int64_t Sector) override {
        if (!OpenDrive(DriveNo, TOpenMode::Read)) {
            return false;
        }
        if (OpenIsCd) {
            return Scsi.readSectors(Out, Sector, Count);
        }
        return ReadSectorRun(File, Buffer, OpenInfo.BytesPerSector, Count, Out, Sector,
                             "TLDiskIO.ReadSectors");
    }

    bool WriteSectors(int DriveNo, std::uint32_t Count, std::span<const std::uint8_t> In,
                      std::int64_t Sector) override {
        const TLogicalDrive* drive = FindDrive(DriveNo);
        if (drive == nullptr || drive->Cd) {
            return false; // CD/DVD drives are only ever read
        }
        if (!OpenDrive(DriveNo, TOpenMode::ReadWrite)) {
            return false;
        }
        return WriteSectorRun(File, Buffer, OpenInfo.BytesPerSector, OpenInfo.TotalSectors, Count, In, Sector,
                              "TLDiskIO.WriteSectors");
    }

    bool ReadAudio(int DriveNo, std::int64_t StartSec, std::span<std::uint8_t> Out,
                   std::uint32_t Count) override {
        const TLogicalDrive* drive = FindDrive(DriveNo);
        if (drive == nullptr || !drive->Cd || !OpenDrive(DriveNo, TOpenMode::Read)) {
            return false;
        }
        return Scsi.readAudioCDSectors(Out, StartSec, Count);
    }

    bool ReadTOC(int DriveNo, std::span<std::uint8_t, TocSize> Toc,
                 std::span<std::uint8_t, FullTocSize> FullToc) override {
        std::fill(Toc.begin(), Toc.end(), std::uint8_t{0});
        std::fill(FullToc.begin(), FullToc.end(), std::uint8_t{0});
        const TLogicalDrive* drive = FindDrive(DriveNo);
        if (drive == nullptr || !drive->Cd || !OpenDrive(DriveNo, TOpenMode::Read)) {
            return false;
        }
        const bool toc = Scsi.readTOC(Toc);
        const bool fullToc = Scsi.readTOCFull(FullToc);
        return toc || fullToc;
    }

    std::vector<TDiskEntry> ListDrives() override {
        const std::vector<TMountEntry> mounts = ReadMountInfo(Config.MountInfo);
        std::vector<TDiskEntry> entries;
        for (const TLogicalDrive& drive : LogicalDrives()) {
            TDiskEntry entry;
            entry.Number = drive.Number;
            entry.Path = NodePath(drive);
            entry.KernelName = drive.Name;
            entry.SystemType = drive.Cd                ? TSystemDriveType::CDRom
                               : drive.RemovableParent ? TSystemDriveType::Removable
                                                       : TSystemDriveType::Fixed;
            const std::string majorMinor = ReadAttribute(drive.SysDir / "dev").value_or("");
            if (const TMountEntry* mount = FindMount(mounts, Config.DevRoot, drive.Name, majorMinor)) {
                entry.Mount = mount->MountPoint;
                entry.FileSystem = mount->FileSystem;
            }
            int error = 0;
            entry.Readable = QueryDrive(drive, entry.Info, error);
            if (!entry.Readable) {
                entry.Error = DescribeOpenError(error, entry.Path);
            }
            entries.push_back(std::move(entry));
        }
        return entries;
    }

private:
    // Partitions of the whole disks in disk order, then the CD/DVD drives, numbered from 1 on.
    const std::vector<TLogicalDrive>& LogicalDrives() {
        if (Drives) {
            return *Drives;
        }
        std::vector<TLogicalDrive> drives;
        for (const TWholeDisk& disk : ListWholeDisks(Config.SysRoot)) {
            for (const TPartitionNode& part : ListPartitions(disk)) {
                if (part.Start > MaxUnits || part.Size > MaxUnits) {
                    LogMsg(Format("TLDiskIO: partition %s skipped (its position does not fit)", {part.Name}));
                    continue;
                }
                TLogicalDrive drive;
                drive.Name = part.Name;
                drive.SysDir = part.SysDir;
                drive.DiskSysDir = disk.SysDir;
                drive.RemovableParent = disk.Removable;
                drive.Partition = part;
                drives.push_back(std::move(drive));
            }
        }
        for (const std::string& name : ListCdDrives(Config.SysRoot)) {
            TLogicalDrive drive;
            drive.Name = name;
            drive.SysDir = fs::path(Config.SysRoot) / "block" / name;
            drive.DiskSysDir = drive.SysDir;
            drive.Cd = true;
            drives.push_back(std::move(drive));
        }
        for (std::size_t i = 0; i < drives.size(); ++i) {
            drives[i].Number = static_cast<int>(i + 1);
        }
        Drives = std::move(drives);
        return *Drives;
    }

    const TLogicalDrive* FindDrive(int DriveNo) {
        const std::vector<TLogicalDrive>& drives = LogicalDrives();
        const auto it = std::find_if(drives.begin(), drives.end(),
                                     [DriveNo](const TLogicalDrive& d) { return d.Number == DriveNo; });
        return it == drives.end() ? nullptr : &*it;
    }

    std::string NodePath(const TLogicalDrive& Drive) const {
        return (fs::path(Config.DevRoot) / Drive.Name).string();
    }

    std::unique_ptr<IScsiTransport> MakeTransport(int Fd, const std::string& Path) const {
        if (Factory) {
            return Factory(Fd, Path);
        }
        return std::make_unique<TSgioTransport>(Fd);
    }

    // Fills Info from the node, or from sysfs alone when the node cannot be opened (then false).
    bool QueryDrive(const TLogicalDrive& Drive, TDriveInfo& Info, int& Errno) const {
        const std::string path = NodePath(Drive);
        // A CD/DVD drive without a disc opens only with O_NONBLOCK.
        const int flags = O_RDONLY | O_CLOEXEC | (Drive.Cd ? O_NONBLOCK : 0);
        TUniqueFd fd(::open(path.c_str(), flags));
        Errno = fd.Valid() ? 0 : errno;
        Info = {};
        if (Drive.Cd) {
            QueryCd(fd.Get(), path, Info);
        } else {
            QueryPartition(fd.Get(), Drive, Info);
        }
        return fd.Valid();
    }

    void QueryCd(int Fd, const std::string& Path, TDriveInfo& Info) const {
        TDeviceFacts facts;
        facts.BytesPerSector = TIoctlScsi::DataSectorSize;
        if (Fd >= 0) {
            const std::unique_ptr<IScsiTransport> transport = MakeTransport(Fd, Path);
            TIoctlScsi scsi;
            scsi.SetTransport(transport.get());
            std::uint32_t lastLba = 0;
            std::uint32_t blockLength = 0;
            // No disc, no answer: the drive is still listed, with no sectors.
            if (scsi.readCapacity(lastLba, blockLength)) {
                facts.BytesPerSector = blockLength == 0 ? TIoctlScsi::DataSectorSize : blockLength;
                facts.Bytes = (std::uint64_t{lastLba} + 1) * facts.BytesPerSector;
            }
        }
        FillDriveInfo(facts, DriveTypeCD, DriveFlagRemovableMedium, MediaRemovable, Info);
    }

    void QueryPartition(int Fd, const TLogicalDrive& Drive, TDriveInfo& Info) const {
        const TDeviceFacts facts = QueryDeviceFacts(Fd, Drive.SysDir, Drive.DiskSysDir);
        if (Drive.RemovableParent) {
            FillDriveInfo(facts, DriveTypeRemovable, DriveFlagRemovableMedium, MediaRemovable, Info);
        } else {
            FillDriveInfo(facts, DriveTypeFixed, 0, MediaFixed, Info);
        }
        TPartitionInformation& part = Info.PartitionInfo;
        part.StartingOffset = static_cast<std::int64_t>(Drive.Partition.Start * SysfsUnit);
        part.PartitionLength = static_cast<std::int64_t>(Drive.Partition.Size * SysfsUnit);
        part.PartitionNumber = Drive.Partition.Number;
        // The record's hidden-sector count is 32 bits wide; a start beyond it saturates rather than wraps.
        const std::uint64_t hidden = Drive.Partition.Start * SysfsUnit / facts.BytesPerSector;
        part.HiddenSectors = static_cast<std::uint32_t>(std::min<std::uint64_t>(hidden, UINT32_MAX));
        part.RecognizedPartition = true;
        // The partition's own length is its size, as the system's partition information gives it.
        const std::uint64_t sectors = Drive.Partition.Size * SysfsUnit / facts.BytesPerSector;
        const std::uint64_t perCylinder = std::uint64_t{Info.Heads} * Info.SectorsPerTrack;
        if (sectors != 0 && perCylinder != 0) {
            Info.TotalSectors = static_cast<std::int64_t>(sectors);
            Info.Geometry.Cylinders = static_cast<std::int64_t>(sectors / perCylinder);
            Info.Cylinders = static_cast<std::uint32_t>(sectors / perCylinder);
        }
    }

    void CloseDrive() {
        Scsi.SetTransport(nullptr);
        Transport.reset();
        File.Close();
        OpenIsCd = false;
        OpenInfo = {};
    }

    // Keeps the node of DriveNo open in Mode; a CD/DVD drive is opened read-only and lent to the SCSI
    // layer, which fits its transfer size to the drive's adapter.
    bool OpenDrive(int DriveNo, TOpenMode Mode) {
        if (File.Serves(DriveNo, Mode)) {
            return true;
        }
        CloseDrive();
        const TLogicalDrive* drive = FindDrive(DriveNo);
        if (drive == nullptr || !GetDriveInfo(DriveNo, OpenInfo)) {
            return false;
        }
        const std::string path = NodePath(*drive);
        int error = 0;
        const bool useDirect = Config.UseDirectIO && !drive->Cd;
        if (!File.Open(DriveNo, path, Mode, useDirect, drive->Cd ? O_NONBLOCK : 0, error)) {
            LogMsg(Format("TLDiskIO: cannot open drive %d (%s) for %s: %s",
                          {DriveNo, path, Mode == TOpenMode::Read ? "reading" : "writing",
                           DescribeOpenError(error, path)}));
            return false;
        }
        OpenIsCd = drive->Cd;
        if (OpenIsCd) {
            Transport = MakeTransport(File.Get(), path);
            Scsi.SetTransport(Transport.get());
            Scsi.SetAlignedDataBuf(Buffer.Data(), Buffer.Size());
            Scsi.adjustSCSIBufToDeviceCapabilities();
        }
        LogMsg(Format("TLDiskIO: drive %d (%s) open for %s%s, %d sectors of %d bytes",
                      {DriveNo, path, Mode == TOpenMode::Read ? "reading" : "writing",
                       File.Direct() ? " (direct)" : "", static_cast<long long>(OpenInfo.TotalSectors),
                       OpenInfo.BytesPerSector}),
               DebugLevelMedium);
        return true;
    }

    TDiskIOConfig Config;
    TScsiTransportFactory Factory;
    TAlignedBuffer Buffer;
    TBlockFile File;
    TDriveInfo OpenInfo;
    bool OpenIsCd = false;
    std::unique_ptr<IScsiTransport> Transport;
    TIoctlScsi Scsi;
    std::optional<std::vector<TLogicalDrive>> Drives;
};

} // namespace

std::unique_ptr<TLDiskIO> CreatePosixLDiskIO(const TDiskIOConfig& Config, TScsiTransportFactory Factory) {
    return std::make_unique<TPosixLDiskIO>(Config, std::move(Factory));
}

std::unique_ptr<TLDiskIO> CreateLDiskIO(const TDiskIOConfig& Config) {
    return CreatePosixLDiskIO(Config, nullptr);
}

} // namespace recovery
