#include "core/diskio/PDiskIO.h"

#include "core/diskio/platform/posix/BlockFile.h"
#include "core/diskio/platform/posix/DeviceFacts.h"
#include "core/diskio/platform/posix/Sysfs.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>

namespace recovery {

namespace {

class TPosixPDiskIO final : public TPDiskIO {
public:
    explicit TPosixPDiskIO(const TDiskIOConfig& Settings) : Config(Settings), Buffer(TransferBufferSize) {
        if (!Buffer.Valid()) {
            LogMsg("PDiskIO.Create: Error allocating aligned memory buffer!");
        }
    }

    void Init() override {
        File.Close();
        Disks.reset();
        OpenInfo = {};
    }

    bool GetDriveInfo(int DiskNo, TDriveInfo& Info) override {
        const TWholeDisk* disk = FindDisk(DiskNo);
        if (disk == nullptr) {
            return false;
        }
        int error = 0;
        TDriveInfo info;
        if (!QueryDisk(*disk, info, error)) {
            LogMsg(Format("TPDiskIO.GetDriveInfo: disk %d (%s): %s",
                          {DiskNo, NodePath(*disk), DescribeOpenError(error, NodePath(*disk))}));
            return false;
        }
        Info = info;
        return true;
    }

    bool ReadSectors(int DiskNo, std::uint32_t Count, std::span<std::uint8_t> Out,
                     std::int64_t Sector) override {
        if (!OpenDisk(DiskNo, TOpenMode::Read)) {
            return false;
        }
        return ReadSectorRun(File, Buffer, OpenInfo.BytesPerSector, Count, Out, Sector,
                             "TPDiskIO.ReadSectors");
    }

    bool WriteSectors(int DiskNo, std::uint32_t Count, std::uint8_t /*Flag: used by no Linux path*/,
                      std::span<const std::uint8_t> In, std::int64_t Sector) override {
        if (!OpenDisk(DiskNo, TOpenMode::ReadWrite)) {
            return false;
        }
        // Positions and sizes use the sector size the device reports, never an assumed 512.
        return WriteSectorRun(File, Buffer, OpenInfo.BytesPerSector, OpenInfo.TotalSectors, Count, In, Sector,
                              "TPDiskIO.WriteSectors");
    }

    std::vector<TDiskEntry> ListDisks() override {
        const std::vector<TMountEntry> mounts = ReadMountInfo(Config.MountInfo);
        std::vector<TDiskEntry> entries;
        for (const TWholeDisk& disk : WholeDisks()) {
            TDiskEntry entry;
            entry.Number = disk.Number;
            entry.Path = NodePath(disk);
            entry.KernelName = disk.Name;
            const bool removable = disk.Number < 128 || disk.Removable;
            entry.SystemType = removable ? TSystemDriveType::Removable : TSystemDriveType::Fixed;
            const std::string majorMinor = ReadAttribute(disk.SysDir / "dev").value_or("");
            if (const TMountEntry* mount = FindMount(mounts, Config.DevRoot, disk.Name, majorMinor)) {
                entry.Mount = mount->MountPoint;
                entry.FileSystem = mount->FileSystem;
            }
            int error = 0;
            entry.Readable = QueryDisk(disk, entry.Info, error);
            if (!entry.Readable) {
                entry.Error = DescribeOpenError(error, entry.Path);
                entry.ErrorCode = error;
            }
            entries.push_back(std::move(entry));
        }
        return entries;
    }

private:
    const std::vector<TWholeDisk>& WholeDisks() {
        if (!Disks) {
            Disks = ListWholeDisks(Config.SysRoot);
        }
        return *Disks;
    }

    const TWholeDisk* FindDisk(int DiskNo) {
        const std::vector<TWholeDisk>& disks = WholeDisks();
        const auto it = std::find_if(disks.begin(), disks.end(),
                                     [DiskNo](const TWholeDisk& d) { return d.Number == DiskNo; });
        return it == disks.end() ? nullptr : &*it;
    }

    std::string NodePath(const TWholeDisk& Disk) const {
        return (std::filesystem::path(Config.DevRoot) / Disk.Name).string();
    }

    // Fills Info from the node, or from sysfs alone when the node cannot be opened (then false).
    bool QueryDisk(const TWholeDisk& Disk, TDriveInfo& Info, int& Errno) const {
        const std::string path = NodePath(Disk);
        TUniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        Errno = fd.Valid() ? 0 : errno;
        const TDeviceFacts facts = QueryDeviceFacts(fd.Get(), Disk.SysDir, Disk.SysDir);
        Info = {};
        if (Disk.Number < 128) {
            FillDriveInfo(facts, DriveTypeFloppy, DriveFlagRemovableMedium, MediaF3_1Pt44_512, Info);
        } else if (Disk.Removable) {
            FillDriveInfo(facts, DriveTypeRemovable, DriveFlagRemovableMedium, MediaRemovable, Info);
        } else {
            FillDriveInfo(facts, DriveTypeFixed, 0, MediaFixed, Info);
        }
        return fd.Valid();
    }

    // Keeps the node of DiskNo open in Mode; another disk or mode closes it and opens anew.
    bool OpenDisk(int DiskNo, TOpenMode Mode) {
        if (File.Serves(DiskNo, Mode)) {
            return true;
        }
        File.Close();
        if (!GetDriveInfo(DiskNo, OpenInfo)) {
            return false;
        }
        const std::string path = NodePath(*FindDisk(DiskNo));
        int error = 0;
        if (!File.Open(DiskNo, path, Mode, Config.UseDirectIO, 0, error)) {
            LogMsg(Format("TPDiskIO: cannot open disk %d (%s) for %s: %s",
                          {DiskNo, path, Mode == TOpenMode::Read ? "reading" : "writing",
                           DescribeOpenError(error, path)}));
            return false;
        }
        LogMsg(Format("TPDiskIO: disk %d (%s) open for %s%s, %d sectors of %d bytes",
                      {DiskNo, path, Mode == TOpenMode::Read ? "reading" : "writing",
                       File.Direct() ? " (direct)" : "", static_cast<long long>(OpenInfo.TotalSectors),
                       OpenInfo.BytesPerSector}),
               DebugLevelMedium);
        return true;
    }

    TDiskIOConfig Config;
    TAlignedBuffer Buffer;
    TBlockFile File;
    TDriveInfo OpenInfo;
    std::optional<std::vector<TWholeDisk>> Disks;
};

} // namespace

std::unique_ptr<TPDiskIO> CreatePDiskIO(const TDiskIOConfig& Config) {
    return std::make_unique<TPosixPDiskIO>(Config);
}

} // namespace recovery
