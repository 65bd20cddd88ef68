#include "core/fat/FATAnalyser.h"

#include "core/config/Translation.h"
#include "core/diskio/ByteReader.h"
#include "core/diskio/Device.h"
#include "core/fat/FATChecks.h"
#include "core/fat/FATdrive.h"
#include "core/fat/LostFAT.h"
#include "core/model/DriveList.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"

#include <algorithm>
#include <exception>
#include <memory>

namespace recovery {

namespace {

constexpr std::size_t RecordBytes = 32;

std::uint32_t FirstCluster(std::span<const std::uint8_t> Record) {
    TByteReader reader(Record);
    return (static_cast<std::uint32_t>(reader.U16At(20)) << 16) | reader.U16At(26);
}

// A directory record of the short name Dots ("." or "..").
bool IsDotRecord(std::span<const std::uint8_t> Record, std::string_view Dots) {
    if (Record.size() < RecordBytes || (Record[11] & 0x10) == 0 || Record[11] == 0x0F) {
        return false;
    }
    for (std::size_t i = 0; i < 11; ++i) {
        if (Record[i] != static_cast<std::uint8_t>(i < Dots.size() ? Dots[i] : ' ')) {
            return false;
        }
    }
    return true;
}

// A live volume label record. Long-name records carry the label bit too and are never labels.
bool IsLabelRecord(std::span<const std::uint8_t> Record) {
    return (Record[11] & 0x08) != 0 && Record[11] != 0x0F && Record[0] != 0 && Record[0] != 0xE5 &&
           FirstCluster(Record) == 0;
}

std::uint32_t Clamp32(std::int64_t Value) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(Value, 0, 0xFFFFFFFF));
}

} // namespace

TFATAnalyser::TFATAnalyser(TDriveList* Drives) : Drives(Drives) {}

std::uint32_t TFATAnalyser::AnalyseSecStart(TDevice& ScanDevice) {
    Device = &ScanDevice;
    FATBuf.assign(512, 0);
    FATs.clear();
    FATPending = false;
    DirCount = 0;
    DrivesAdded = 0;
    ResetState();
    LogMsg("TFATAnalyser.AnalyseSecStart: FAT analyser started...");
    return 0;
}

void TFATAnalyser::ResetState() {
    SecPerClus = 0;
    DataStart = 0;
    RootSeen = false;
    RootFound = false;
    RootSec = 0;
}

bool TFATAnalyser::AddLostFAT(std::span<const std::uint8_t> Data, std::int64_t Sector, bool MayAdd,
                              std::uint32_t MaxVal, std::uint8_t Type) {
    if (!FATs.empty() && FATs.back().FATType == Type) {
        std::size_t differ = 0;
        for (std::size_t i = 0; i < 512 && i < Data.size(); ++i) {
            if (Data[i] != FATBuf[i]) {
                ++differ;
            }
        }
        if (differ < 16) {
            TLostFAT& last = FATs.back();
            ++last.NumberOfFATsFound;
            // The copy follows the first one: that one ends before it.
            if (last.NumberOfFATsFound == 2) {
                last.FATEnd = Sector - 1;
                last.OneFATSecSize = Sector - last.FATStart;
            }
            last.MaxClus = std::max(last.MaxClus, MaxVal);
            return false;
        }
    }
    if (!MayAdd) {
        return false;
    }
    LogMsg(Format("TFATAnalyser.addLostFAT: FAT found at sector %d, type: %d", {Sector, Type}));
    TLostFAT fat;
    fat.FATStart = Sector;
    fat.FATType = Type;
    fat.MaxClus = MaxVal;
    FATs.push_back(fat);
    std::fill(FATBuf.begin(), FATBuf.end(), std::uint8_t{0});
    std::copy_n(Data.begin(), std::min<std::size_t>(512, Data.size()), FATBuf.begin());
    return true;
}

void TFATAnalyser::AnalyseSec(TDevice& ScanDevice, std::int64_t Sector, std::span<const std::uint8_t> Data) {
    try {
        if (Data.size() < 512 || Device != &ScanDevice) {
            return;
        }
        const std::span<const std::uint8_t> d = Data.first(512);
        // 1. The first sector of a FAT, or of one of its copies.
        if (fat::FATStartType(d) != FATTypeNone) {
            const std::optional<fat::TFATTypeGuess> guess = fat::DetectFATType(d);
            if (guess && guess->Start) {
                ResetState();
                if (AddLostFAT(d, Sector, !FATPending, guess->MaxValue, guess->Type)) {
                    FATPending = true;
                }
            }
        }
        // 2. Directory data.
        const bool isSub =
            IsDotRecord(d.subspan(0, RecordBytes), ".") && IsDotRecord(d.subspan(32, RecordBytes), "..");
        const std::uint32_t selfClus = isSub ? FirstCluster(d.subspan(0, RecordBytes)) : 0;
        bool isRootBuf = false;
        if (!isSub) {
            for (std::size_t at = 0; at + RecordBytes <= d.size(); at += RecordBytes) {
                if (IsLabelRecord(d.subspan(at, RecordBytes))) {
                    isRootBuf = true;
                    break;
                }
            }
        }
        const std::int64_t deviceBytes = ScanDevice.TotalSec * ScanDevice.BytesPerSec;
        const bool isDir = fat::IsDirSector(d, Clamp32(deviceBytes), Clamp32(ScanDevice.TotalSec));
        if (isSub || isDir) {
            ++DirCount;
        }
        // 3. The geometry of the pending FAT.
        if (FATPending) {
            TLostFAT& f = FATs.back();
            if (SecPerClus == 0) {
                SecPerClus = fat::GuessSecPerClus(f.FATType, ScanDevice.TotalSec);
            }
            if (isSub && SecPerClus != 0 && selfClus >= 2) {
                std::int64_t candidate = Sector - static_cast<std::int64_t>(selfClus - 2) * SecPerClus;
                while (candidate <= 0 && SecPerClus > 1) {
                    SecPerClus = static_cast<std::uint16_t>(SecPerClus / 2);
                    candidate = Sector - static_cast<std::int64_t>(selfClus - 2) * SecPerClus;
                }
                // The data start lies on the device, after its first sector.
                if (candidate <= 0 || candidate >= ScanDevice.TotalSec) {
                    SecPerClus = 0;
                    DataStart = 0;
                } else {
                    DataStart = candidate;
                }
                if (f.FATEnd == 0 && DataStart > 0) {
                    f.FATEnd = DataStart - (f.FATType == FAT32 ? 1 : 15);
                    f.OneFATSecSize = std::clamp<std::int64_t>(f.FATEnd - f.FATStart + 1, 0, 0x7FFFFFFF);
                }
            }
            if (f.ClusterCount == 0 && f.OneFATSecSize != 0) {
                const std::int64_t bytes = f.OneFATSecSize * 512;
                auto count = [&](std::uint8_t Type) {
                    return Type == FAT12 ? bytes * 2 / 3 - 2
                                         : (Type == FAT16 ? bytes / 2 - 2 : bytes / 4 - 2);
                };
                f.ClusterCount = count(f.FATType);
                if (f.ClusterCount < 4085) {
                    f.FATType = FAT12;
                } else if (f.ClusterCount < 65525) {
                    f.FATType = FAT16;
                }
                if (f.FATType != FAT32) {
                    f.ClusterCount = count(f.FATType);
                }
            }
            if (f.ClusterCount > 0 && SecPerClus != 0 && DataStart > 0) {
                f.ClusterCount = std::min(f.ClusterCount, (ScanDevice.TotalSec - DataStart) / SecPerClus);
            }
        }
        // 4. A root directory candidate after the FAT.
        if (!isSub && isDir && !RootFound) {
            RootFound = isRootBuf;
            RootSeen = true;
            RootSec = Sector;
        }
        // 5. FAT, root and cluster size agree: a drive.
        if (FATPending && FATs.back().FATStart != 0 && RootFound && SecPerClus != 0) {
            if (AddLostDrive()) {
                ++DrivesAdded;
            }
            ResetState();
            FATPending = false;
        }
    } catch (const std::exception& e) {
        LogMsg(Format("TFATAnalyser.AnalyseSec: EXCEPTION occured: %s at address: %p; physsec=%d",
                      {e.what(), nullptr, Sector}));
    }
}

bool TFATAnalyser::AddLostDrive() {
    try {
        const TLostFAT& f = FATs.back();
        if (SecPerClus == 0) {
            SecPerClus = f.FATType == FAT12 ? 1 : fat::TableSecPerClus(f.FATType, Device->TotalSec);
        }
        const std::int64_t afterFATs =
            f.FATStart + static_cast<std::int64_t>(f.NumberOfFATsFound) * f.OneFATSecSize;
        if (DataStart == 0) {
            DataStart = f.FATType == FAT16 ? RootSec + 32 : (f.FATType == FAT12 ? RootSec + 14 : afterFATs);
        }
        fat::TRebuiltFAT volume;
        volume.Clusters = f.ClusterCount;
        volume.NumFATs = f.NumberOfFATsFound;
        volume.FATSectors = f.OneFATSecSize;
        volume.SecPerClus = SecPerClus;
        volume.Type = f.FATType;
        volume.Floppy = (Device->Attr & 1) != 0;
        if (f.FATType == FAT32) {
            volume.RootClus = RootSec < DataStart ? 2 : Clamp32((RootSec - DataStart) / SecPerClus + 2);
        } else {
            volume.RootEntCnt = DataStart > afterFATs ? Clamp32((DataStart - afterFATs) * 16) : 0;
        }
        LogMsg(Format("TFATAnalyser.AnalyseSecAddLostDrive: root clus: %d ...bootsec rebuilt",
                      {volume.RootClus}),
               3);
        const std::int64_t partOfs = f.FATStart - 1;
        if (partOfs < 0 || partOfs >= Device->TotalSec) {
            return false;
        }
        auto drive = std::make_unique<TFATdrive>();
        drive->Device = Device;
        drive->DriveFlags = DriveRebuilt;
        drive->PosBootSec = partOfs;
        drive->PartOfs = partOfs;
        drive->PartSectors = Device->TotalSec - partOfs;
        drive->bs = fat::BuildBootSector(volume);
        drive->CalcDriveInfo(drive->bs, true);
        drive->PartSectors = std::min<std::int64_t>(drive->TotSec, Device->TotalSec - partOfs);
        drive->Name += u" " + TR("FAT (without BootSec)");
        drive->CreateRootDirs();
        LogMsg(Format("TFATAnalyser.AnalyseSecAddLostDrive: FAT analyser: Drive without boot sector added, "
                      "PartOfs: %d",
                      {partOfs}));
        if (Drives != nullptr) {
            Drives->Add(std::move(drive));
        }
        return true;
    } catch (const std::exception& e) {
        LogMsg(Format("TFATAnalyser.AnalyseSecAddLostDrive: EXCEPTION occured: %s at address: %p",
                      {e.what(), nullptr}));
        return false;
    }
}

void TFATAnalyser::AnalyseSecStop(IProgress*) {
    LogMsgTimed("TFATAnalyser.AnalyseSecStop entered");
    if (FATPending && RootSeen && Device != nullptr) {
        if (AddLostDrive()) {
            ++DrivesAdded;
        }
        FATPending = false;
    }
    LogMsgTimed(Format("TFATAnalyser.AnalyseSecStop done, %d drives without boot sector", {DrivesAdded}));
    LogMsg("");
    FATs.clear();
    FATBuf.clear();
}

} // namespace recovery
