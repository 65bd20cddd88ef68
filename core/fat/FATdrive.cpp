#include "core/fat/FATdrive.h"

#include "core/config/Translation.h"
#include "core/diskio/ByteReader.h"
#include "core/diskio/Device.h"
#include "core/fat/AnsiText.h"
#include "core/fat/FATDirectory.h"
#include "core/fat/LostFAT.h"
#include "core/raw/RawDirectory.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"
#include "core/startup/UserInteraction.h"

#include <algorithm>

namespace recovery {

namespace {

constexpr std::uint32_t NoSector = 0xFFFFFFFF;

bool ValidBytesPSec(std::uint16_t Value) {
    return Value == 512 || Value == 1024 || Value == 2048 || Value == 4096;
}

bool ValidSecPerClus(std::uint8_t Value) {
    return Value != 0 && (Value & (Value - 1)) == 0;
}

std::uint32_t Low32(std::int64_t Value) {
    return Value < 0 ? 0 : static_cast<std::uint32_t>(std::min<std::int64_t>(Value, 0xFFFFFFFF));
}

// Asks whether a bad value may be corrected in memory; Quiet and IgnoreAllErrors answer yes at once.
bool AllowCorrection(bool Quiet, const std::u16string& Question) {
    TProgramContext* context = TProgramContext::Current();
    if (Quiet || context == nullptr || context->Options.IgnoreAllErrors) {
        return true;
    }
    return context->Interaction != nullptr && context->Interaction->AskYesNo(std::u16string(), Question);
}

void Inform(bool Quiet, const std::u16string& Caption, const std::u16string& Text) {
    TProgramContext* context = TProgramContext::Current();
    if (!Quiet && context != nullptr && context->Interaction != nullptr) {
        context->Interaction->ShowMessage(TMessageKind::Information, Caption, Text);
    }
}

} // namespace

TFATBootParams TFATBootParams::Parse(std::span<const std::uint8_t> BootSector) {
    TByteReader reader(BootSector);
    TFATBootParams p;
    p.BytesPSec = reader.U16At(11);
    p.SecPerClus = reader.U8At(13);
    p.RsvdSecCnt = reader.U16At(14);
    p.NumFATs = reader.U8At(16);
    p.RootEntCnt = reader.U16At(17);
    p.TotSec16 = reader.U16At(19);
    p.Media = reader.U8At(21);
    p.FATsz16 = reader.U16At(22);
    p.TotSec32 = reader.U32At(32);
    p.FATsz32 = reader.U32At(36);
    p.RootClus = reader.U32At(44);
    return p;
}

void TFATBootParams::Store(std::span<std::uint8_t> BootSector) const {
    if (BootSector.size() < TFATdrive::BootBytes) {
        return;
    }
    PutLE16(BootSector, 11, BytesPSec);
    BootSector[13] = SecPerClus;
    PutLE16(BootSector, 14, RsvdSecCnt);
    BootSector[16] = NumFATs;
    PutLE16(BootSector, 17, RootEntCnt);
    PutLE16(BootSector, 19, TotSec16);
    BootSector[21] = Media;
    PutLE16(BootSector, 22, FATsz16);
    PutLE32(BootSector, 32, TotSec32);
    PutLE32(BootSector, 36, FATsz32);
    PutLE32(BootSector, 44, RootClus);
}

std::u16string TFATdrive::GetFileSystemName() const {
    switch (FATtype) {
    case FAT12:
        return u"FAT12";
    case FAT16:
        return u"FAT16";
    case FAT32:
        return u"FAT32";
    default:
        return {};
    }
}

bool TFATdrive::MountDrive(bool Quiet) {
    if (Device == nullptr || Device->BytesPerSec == 0) {
        return false;
    }
    std::vector<std::uint8_t> sector(std::max<std::size_t>(Device->BytesPerSec, 4100), 0);
    if (!ReadSec(1, sector, true, PosBootSec - PartOfs)) {
        LogMsg(
            Format("TFATdrive.MountDrive: boot sector %d of %s cannot be read", {PosBootSec, Device->Name}));
        return false;
    }
    std::copy_n(sector.begin(), BootBytes, bs.begin());
    const bool result = CalcDriveInfo(bs, Quiet);
    CreateRootDirs();
    return result;
}

bool TFATdrive::RemountFromSession() {
    if ((DriveFlags & (DriveRebuilt | DriveFromScan)) != 0) {
        const std::u16string name = Name;
        const bool result = CalcDriveInfo(bs, true);
        Name = name;
        CreateRootDirs();
        return result;
    }
    return MountDrive(false);
}

bool TFATdrive::CalcDriveInfo(std::array<std::uint8_t, BootBytes>& Boot, bool Quiet) {
    BPB = TFATBootParams::Parse(Boot);
    LogMsg(Format("TFATdrive.CalcDriveInfo: Calculating drive info for FAT drive %s", {Name}));
    LogMsg(Format("TFATdrive.CalcDriveInfo: bs.BPB_BytesPSec: %d, bs.BPB_SecPerClus: %d",
                  {BPB.BytesPSec, BPB.SecPerClus}));
    LogMsg(Format("TFATdrive.CalcDriveInfo: bs.BPB_RootEntCnt: %d, bs.BPB_FATsz16: %d, bs.BPB_FATsz32: %d",
                  {BPB.RootEntCnt, BPB.FATsz16, BPB.FATsz32}));
    LogMsg(Format("TFATdrive.CalcDriveInfo:   bs.BPB_TotSec16: %d, bs.BPB_TotSec32: %d, bs.BPB_NumFATs: %d, "
                  "bs.BPB_RsvdSecCnt: %d, bs.BPB_RootClus: %d",
                  {BPB.TotSec16, BPB.TotSec32, BPB.NumFATs, BPB.RsvdSecCnt, BPB.RootClus}));
    bool corrected = false;
    const std::uint16_t deviceSize = Device != nullptr ? Device->BytesPerSec : 0;
    if (!ValidBytesPSec(BPB.BytesPSec)) {
        const std::uint16_t read = BPB.BytesPSec;
        // The device's own sector size where it is a valid one: the volume must match it anyway.
        BPB.BytesPSec = ValidBytesPSec(deviceSize) ? deviceSize : 512;
        corrected = true;
        LogMsg(Format("TFATdrive.CalcDriveInfo: BPB_BytesPSec corrected to: %d", {BPB.BytesPSec}));
        if (!AllowCorrection(
                Quiet, Format(TR("FAT file system error: BytesPerSector has incorrect size (%d).\nTry to "
                                 "correct failure in memory?"),
                              {read}))) {
            return false;
        }
    }
    if (!ValidSecPerClus(BPB.SecPerClus)) {
        const std::uint8_t read = BPB.SecPerClus;
        BPB.SecPerClus = 1;
        corrected = true;
        LogMsg(Format("TFATdrive.CalcDriveInfo: BPB_SecPerClus corrected to: %d", {1}));
        if (!AllowCorrection(
                Quiet, Format(TR("FAT file system error: SectorsPerCluster has incorrect size (%d).\nTry "
                                 "to correct failure in memory?"),
                              {read}))) {
            return false;
        }
    }
    if (BPB.NumFATs != 1 && BPB.NumFATs != 2) {
        BPB.NumFATs = 1;
        corrected = true;
        LogMsg(Format("TFATdrive.CalcDriveInfo: BPB_NumFATs corrected to: %d", {1}));
    }
    if (deviceSize != 0 && BPB.BytesPSec != deviceSize) {
        LogMsg(Format(
            "TFATdrive.CalcDriveInfo: sector size %d of the volume differs from the device's %d, not mounted",
            {BPB.BytesPSec, deviceSize}));
        return false;
    }
    BPB.Store(Boot);

    RootDirSectors = static_cast<std::uint16_t>((BPB.RootEntCnt * 32u + BPB.BytesPSec - 1u) / BPB.BytesPSec);
    FATsz = BPB.FATsz16 != 0 ? BPB.FATsz16 : BPB.FATsz32;
    const std::uint64_t fatSectors = static_cast<std::uint64_t>(FATsz) * BPB.NumFATs;
    const std::uint64_t firstData = fatSectors + BPB.RsvdSecCnt + RootDirSectors;
    if (firstData > 0xFFFFFFFF) {
        LogMsg(
            Format("TFATdrive.CalcDriveInfo: FAT of %u sectors does not fit a volume, not mounted", {FATsz}));
        return false;
    }
    FATsectors = static_cast<std::uint32_t>(fatSectors);
    FirstDataSector = static_cast<std::uint32_t>(firstData);
    const std::uint32_t partSectors = Low32(PartSectors);
    TotSec = corrected ? partSectors : (BPB.TotSec16 != 0 ? BPB.TotSec16 : BPB.TotSec32);
    if (PartSectors > 0 && TotSec > partSectors) {
        LogMsg(Format("TFATdrive.CalcDriveInfo: TotSec %u larger than the partition (%u sectors), clamped",
                      {TotSec, partSectors}));
        TotSec = partSectors;
    }
    TotDataSec = (corrected || FirstDataSector > TotSec) ? partSectors : TotSec - FirstDataSector;
    CountOfClusters = TotDataSec / BPB.SecPerClus;
    FATtype = CountOfClusters < 4085 ? FAT12 : (CountOfClusters < 65525 ? FAT16 : FAT32);
    LogMsg(Format(
        "TFATdrive.CalcDriveInfo: RootDirSectors: %d, FATsectors: %d, TotSec: %d, FirstDataSector: %d, "
        "TotDataSec: %d, CountOfClusters: %d, FATtype: %d",
        {RootDirSectors, FATsectors, TotSec, FirstDataSector, TotDataSec, CountOfClusters, FATtype}));
    BytePerClus = static_cast<std::uint32_t>(BPB.BytesPSec) * BPB.SecPerClus;
    if (BytePerClus > 32768) {
        Inform(Quiet, TR("Information"),
               Format(TR("bad parameter in boot sector: bytes per sector %d > 32768 !"), {BytePerClus}));
    }
    if (FATtype == FAT32) {
        if (BPB.RootClus > CountOfClusters) {
            Inform(Quiet, TR("Information"),
                   Format(TR("bad parameter in boot sector: root directory cluster %d > count of clusters !"),
                          {BPB.RootClus}));
        } else if (BPB.RootClus < 2) {
            Inform(
                Quiet, TR("Information"),
                Format(TR("bad parameter in boot sector: root directory cluster %d < 2 !"), {BPB.RootClus}));
        }
        FirstRootDirSecNum = BPB.RootClus < 2 ? 0 : ClusterToSector(BPB.RootClus);
        RootClus = BPB.RootClus;
    } else {
        FirstRootDirSecNum = BPB.RsvdSecCnt + BPB.NumFATs * FATsz;
        RootClus = 0;
    }
    LogMsg(Format("TFATdrive.CalcDriveInfo:   BytePerClus: %d, FirstRootDirSecNum: %d, RootClus: %d",
                  {BytePerClus, FirstRootDirSecNum, RootClus}));
    NoFAT = false;
    if (const std::optional<fat::TRebuiltMark> mark = fat::GetRebuiltMark(Boot);
        mark && (DriveFlags & (DriveRebuilt | DriveFromScan)) != 0) {
        // Rebuilt from a scan: the data area starts where the directories found put it; a volume
        // without a FAT knows no size of its own and takes its partition.
        if (mark->NoFAT && PartSectors > 0) {
            TotSec = partSectors;
        }
        if (mark->FirstDataSector >= 1 && mark->FirstDataSector < TotSec) {
            FirstDataSector = mark->FirstDataSector;
            TotDataSec = TotSec - FirstDataSector;
            CountOfClusters = TotDataSec / BPB.SecPerClus;
            FATtype = CountOfClusters < 4085 ? FAT12 : (CountOfClusters < 65525 ? FAT16 : FAT32);
            if (mark->Type != FATTypeNone) {
                FATtype = mark->Type;
            }
        }
        NoFAT = mark->NoFAT;
        LogMsg(Format("TFATdrive.CalcDriveInfo: rebuilt volume, FirstDataSector: %d, CountOfClusters: %d, "
                      "FATtype: %d, without FAT: %d",
                      {FirstDataSector, CountOfClusters, FATtype, NoFAT ? 1 : 0}));
        FirstRootDirSecNum = FATtype == FAT32 ? (BPB.RootClus < 2 ? 0 : ClusterToSector(BPB.RootClus))
                                              : BPB.RsvdSecCnt + BPB.NumFATs * FATsz;
        RootClus = FATtype == FAT32 ? BPB.RootClus : 0;
    }
    FATBufSec = NoSector;
    DirBufSec = NoSector;
    FATInUse = BPB.NumFATs != 0 ? 1 : 0;
    Mounted = true;

    // The volume label: a label record first in the root, else the boot sector's label field.
    std::array<std::uint8_t, 32> record{};
    std::uint32_t cluster = 0;
    std::uint32_t sector = FirstRootDirSecNum;
    std::uint16_t index = 0;
    const bool read = GetNextRecord(cluster, sector, false, record, index);
    if (read && record[11] == 0x08) {
        std::vector<std::uint8_t> label;
        for (std::size_t i = 0; i < 11; ++i) {
            if (record[i] != ' ') {
                label.push_back(record[i]);
            }
        }
        Name = AnsiToUtf16(label);
    } else {
        const std::size_t at = FATtype == FAT32 ? 71 : 43;
        std::span<const std::uint8_t> field(Boot.data() + at, 11);
        const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
        Name = AnsiToUtf16(field.first(static_cast<std::size_t>(end - field.begin())));
    }
    if (!read) {
        LogMsg(
            Format("TFATdrive.CalcDriveInfo: root directory sector %u cannot be read", {FirstRootDirSecNum}));
    }
    return read;
}

std::uint32_t TFATdrive::ClusterToSector(std::uint32_t Cluster) const {
    const std::uint64_t sector = static_cast<std::uint64_t>(Cluster - 2u) * BPB.SecPerClus +
                                 static_cast<std::uint64_t>(FirstDataSector);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(sector, 0xFFFFFFFF));
}

bool TFATdrive::ReadCached(std::uint32_t Sector, std::vector<std::uint8_t>& Cache, std::uint32_t& CachedSec) {
    if (Sector == CachedSec) {
        return true;
    }
    if (Device == nullptr || Cache.size() < Device->BytesPerSec || !ReadSec(1, Cache, true, Sector)) {
        CachedSec = NoSector;
        return false;
    }
    CachedSec = Sector;
    return true;
}

std::uint32_t TFATdrive::GetFAT(std::uint32_t N, std::uint8_t FATIndex) {
    if (!Mounted || N < 2 ||
        static_cast<std::uint64_t>(N) > static_cast<std::uint64_t>(CountOfClusters) + 1) {
        LogMsg(Format("TFATdrive.GetFAT: error, wrong parameter: N %d (valid range is 2-%d)",
                      {N, static_cast<std::uint64_t>(CountOfClusters) + 1}),
               3);
        return 0;
    }
    if (FATIndex >= BPB.NumFATs || NoFAT) {
        return 0;
    }
    std::uint64_t offset = 0;
    switch (FATtype) {
    case FAT12:
        offset = N + N / 2;
        break;
    case FAT16:
        offset = 2ull * N;
        break;
    default:
        offset = 4ull * N;
        break;
    }
    const std::uint64_t sector =
        offset / BPB.BytesPSec + static_cast<std::uint64_t>(FATIndex) * FATsz + BPB.RsvdSecCnt;
    if (sector >= TotSec || sector > 0xFFFFFFFE) {
        return 0;
    }
    const auto sec = static_cast<std::uint32_t>(sector);
    if (!ReadCached(sec, FATBuf, FATBufSec)) {
        return 0;
    }
    const std::size_t inSector = static_cast<std::size_t>(offset % BPB.BytesPSec);
    TByteReader reader(FATBuf);
    switch (FATtype) {
    case FAT16:
        return reader.U16At(inSector);
    case FAT32:
        return reader.U32At(inSector) & 0x0FFFFFFF;
    default:
        break;
    }
    std::uint16_t word = 0;
    if (inSector == static_cast<std::size_t>(BPB.BytesPSec) - 1) {
        // A FAT12 entry that straddles two sectors: the next sector goes right behind the first one.
        std::span<std::uint8_t> second(FATBuf.data() + BPB.BytesPSec, BPB.BytesPSec);
        if (sec + 1 >= TotSec || !ReadSec(1, second, true, sec + 1)) {
            return 0;
        }
        word = static_cast<std::uint16_t>(FATBuf[inSector] | (FATBuf[inSector + 1] << 8));
    } else {
        word = reader.U16At(inSector);
    }
    return (N & 1) != 0 ? static_cast<std::uint32_t>(word >> 4) : static_cast<std::uint32_t>(word & 0x0FFF);
}

std::uint32_t TFATdrive::NextCluster(std::uint32_t Cluster, std::uint8_t FATNo, bool UseFAT) {
    if (!UseFAT) {
        return Cluster + 1;
    }
    if (IsEOC(Cluster)) {
        return Cluster;
    }
    if (FATNo > 0) {
        const std::uint32_t value = GetFAT(Cluster, static_cast<std::uint8_t>(FATNo - 1));
        if (fat::GetClusterKind(FATtype, value) != ClusterFree) {
            return value;
        }
    }
    return Cluster + 1;
}

bool TFATdrive::ReadDataSec(std::uint32_t& Cluster, std::uint32_t& Sector, std::span<std::uint8_t> Buffer,
                            std::uint16_t& Index) {
    if (!Mounted || static_cast<std::uint64_t>(Cluster) > static_cast<std::uint64_t>(CountOfClusters) + 1) {
        LogMsg(Format("TFATdrive.ReadDataSec:  error, wrong parameter: cluster %d (valid range is 0-%d)",
                      {Cluster, static_cast<std::uint64_t>(CountOfClusters) + 1}),
               3);
        return false;
    }
    std::uint32_t sector = 0;
    if (Cluster != 0) {
        if (Index >= BPB.SecPerClus) {
            Cluster = NextCluster(Cluster, true);
            if (IsEOC(Cluster) ||
                static_cast<std::uint64_t>(Cluster) > static_cast<std::uint64_t>(CountOfClusters) + 1) {
                return false;
            }
            Index = 0;
        }
        sector = ClusterToSector(Cluster) + Index;
    } else {
        if (Index != 0) {
            Index = 0;
            ++Sector;
        }
        sector = Sector;
    }
    if (Buffer.size() < BPB.BytesPSec || !ReadCached(sector, DirBuf, DirBufSec)) {
        return false;
    }
    std::copy_n(DirBuf.begin(), BPB.BytesPSec, Buffer.begin());
    ++Index;
    return true;
}

bool TFATdrive::GetNextRecord(std::uint32_t& Cluster, std::uint32_t& Sector, bool UseFAT,
                              std::span<std::uint8_t, 32> Rec, std::uint16_t& Index) {
    if (!Mounted || static_cast<std::uint64_t>(Cluster) > static_cast<std::uint64_t>(CountOfClusters) + 1) {
        LogMsg(Format("TFATdrive.GetNextRecord:  error, wrong parameter: cluster %d (valid range is 0-%d)",
                      {Cluster, static_cast<std::uint64_t>(CountOfClusters) + 1}),
               3);
        return false;
    }
    const std::uint32_t perSector = BPB.BytesPSec / 32u;
    std::uint32_t sector = 0;
    if (Cluster != 0) {
        const std::uint32_t perCluster = BytePerClus / 32u;
        if (Index >= perCluster) {
            Cluster = NextCluster(Cluster, UseFAT);
            if (!UseFAT && !fat::IsDirCluster(*this, Cluster, 0)) {
                return false;
            }
            if (IsEOC(Cluster) ||
                static_cast<std::uint64_t>(Cluster) > static_cast<std::uint64_t>(CountOfClusters) + 1) {
                return false;
            }
            Index = 0;
        }
        sector = ClusterToSector(Cluster) + (Index * 32u) / BPB.BytesPSec;
    } else {
        if (Index >= perSector) {
            Index = 0;
            ++Sector;
        }
        sector = Sector + (Index * 32u) / BPB.BytesPSec;
    }
    if (!ReadCached(sector, DirBuf, DirBufSec)) {
        return false;
    }
    std::copy_n(DirBuf.begin() + static_cast<std::ptrdiff_t>((Index % perSector) * 32u), 32, Rec.begin());
    ++Index;
    return true;
}

void TFATdrive::CreateRootDirs() {
    auto makeFat = [this](std::unique_ptr<TCustomDirectory>& Slot, const char* Title, bool AtRoot) {
        if (Slot) {
            // A root read from a session before the volume was mounted learns where it starts now.
            auto* existing = dynamic_cast<TFATDirectory*>(Slot.get());
            if (AtRoot && existing != nullptr && existing->FirstCluster == 0 && existing->FirstSector == 0) {
                existing->FirstCluster = RootClus;
                existing->FirstSector = FirstRootDirSecNum;
            }
            return;
        }
        auto directory = std::make_unique<TFATDirectory>();
        directory->Name = TranslateText(Title);
        directory->Drive = this;
        if (AtRoot) {
            directory->FirstCluster = RootClus;
            directory->FirstSector = FirstRootDirSecNum;
        } else {
            directory->Children.emplace();
        }
        Slot = std::move(directory);
    };
    makeFat(RootDir, TRN("Root"), true);
    makeFat(DeletedDir, TRN("Deleted"), true);
    makeFat(LostDir, TRN("Lost"), false);
    if (!OtherLostDir) {
        auto raw = std::make_unique<TRawDirectory>();
        raw->Name = TR("Other Lost");
        raw->Drive = this;
        raw->Children.emplace();
        OtherLostDir = std::move(raw);
    }
    makeFat(SearchedDir, TRN("Searched"), false);
}

void TFATdrive::SaveToStream(TSessionWriter& Stream) const {
    TCustomDrive::SaveToStream(Stream);
    Stream.Bytes(bs);
}

void TFATdrive::LoadFromStream(TSessionReader& Stream, std::string& Fault) {
    TCustomDrive::LoadFromStream(Stream, Fault);
    if (HeaderComplete) {
        Stream.Bytes(bs);
    }
}

} // namespace recovery
