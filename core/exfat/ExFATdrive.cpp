#include "core/exfat/ExFATdrive.h"

#include "core/config/Translation.h"
#include "core/diskio/ByteReader.h"
#include "core/diskio/Device.h"
#include "core/exfat/ExFATChecks.h"
#include "core/exfat/ExFATDirectory.h"
#include "core/raw/RawDirectory.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"

#include <algorithm>
#include <map>

namespace recovery {

namespace {

constexpr std::uint32_t FatEnd = 0xFFFFFFFF;
constexpr std::uint32_t FatBad = 0xFFFFFFF7;
// The largest cluster count the format allows (cluster numbers up to 0xFFFFFFF6).
constexpr std::uint32_t MaxClusterCount = 0xFFFFFFF5;
// The up-case table holds at most 64 Ki mappings (compressed tables are smaller).
constexpr std::uint64_t MaxUpcaseBytes = 2 * 65536;

TError Corrupt(std::string Message) {
    return TError{TErrorCode::Corrupt, std::move(Message)};
}

// The up-case table's checksum: the boot checksum's rotation over every byte.
std::uint32_t TableChecksum(std::span<const std::uint8_t> Bytes) {
    std::uint32_t sum = 0;
    for (const std::uint8_t b : Bytes) {
        sum = ((sum & 1) != 0 ? 0x80000000u : 0u) + (sum >> 1) + b;
    }
    return sum;
}

} // namespace

TExFATBootParams TExFATBootParams::Parse(std::span<const std::uint8_t> BootSector) {
    TByteReader reader(BootSector);
    TExFATBootParams p;
    p.PartitionOffset = reader.U64At(64);
    p.VolumeLength = reader.U64At(72);
    p.FatOffset = reader.U32At(80);
    p.FatLength = reader.U32At(84);
    p.ClusterHeapOffset = reader.U32At(88);
    p.ClusterCount = reader.U32At(92);
    p.FirstClusterOfRootDirectory = reader.U32At(96);
    p.VolumeSerialNumber = reader.U32At(100);
    p.FileSystemRevision = reader.U16At(104);
    p.VolumeFlags = reader.U16At(106);
    p.BytesPerSectorShift = reader.U8At(108);
    p.SectorsPerClusterShift = reader.U8At(109);
    p.NumberOfFats = reader.U8At(110);
    return p;
}

Result<TExFATBootParams> CheckBootRegion(std::span<const std::uint8_t> Region, std::uint32_t SectorSize,
                                         std::int64_t PartSectors) {
    if (SectorSize < 512 || SectorSize > 4096 || Region.size() / SectorSize < TExFATdrive::RegionSectors) {
        return Corrupt("boot region shorter than 12 sectors");
    }
    const std::span<const std::uint8_t> boot = Region.first(SectorSize);
    if (!exfat::IsBootSector(boot)) {
        return Corrupt("no exFAT boot sector");
    }
    TExFATBootParams p = TExFATBootParams::Parse(boot);
    if (p.BytesPerSectorShift < 9 || p.BytesPerSectorShift > 12) {
        return Corrupt(Format("BytesPerSectorShift %u outside 9-12", {p.BytesPerSectorShift}));
    }
    if ((1u << p.BytesPerSectorShift) != SectorSize) {
        return Corrupt(Format("sector size %u of the volume differs from the device's %u",
                              {1u << p.BytesPerSectorShift, SectorSize}));
    }
    // Region holds at least 12 whole sectors: the checksum sector repeats the sum of sectors 0-10.
    const std::uint32_t sum = exfat::BootChecksum(Region.first(static_cast<std::size_t>(SectorSize) * 11));
    const std::span<const std::uint8_t> checksums =
        Region.subspan(static_cast<std::size_t>(SectorSize) * 11, SectorSize);
    for (std::size_t at = 0; at < SectorSize; at += 4) {
        if (GetLE32(checksums, at) != sum) {
            return Corrupt(Format("boot checksum %x differs from the checksum sector's %x",
                                  {sum, GetLE32(checksums, at)}));
        }
    }
    if (p.SectorsPerClusterShift > 25 - p.BytesPerSectorShift) {
        return Corrupt(Format("SectorsPerClusterShift %u makes clusters larger than 32 MiB",
                              {p.SectorsPerClusterShift}));
    }
    if (p.NumberOfFats != 1 && p.NumberOfFats != 2) {
        return Corrupt(Format("NumberOfFats %u", {p.NumberOfFats}));
    }
    if (PartSectors > 0 && p.VolumeLength > static_cast<std::uint64_t>(PartSectors)) {
        LogMsg(Format("TExFATdrive.CheckBootRegion: VolumeLength %u larger than the partition (%d sectors), "
                      "clamped",
                      {p.VolumeLength, PartSectors}));
        p.VolumeLength = static_cast<std::uint64_t>(PartSectors);
    }
    const std::uint64_t fatsEnd =
        static_cast<std::uint64_t>(p.FatOffset) + static_cast<std::uint64_t>(p.FatLength) * p.NumberOfFats;
    if (p.FatOffset < 24 || p.FatLength == 0 || fatsEnd > p.ClusterHeapOffset ||
        p.ClusterHeapOffset > p.VolumeLength) {
        return Corrupt(Format("FAT (%u, %u sectors) or cluster heap (%u) outside the volume of %u sectors",
                              {p.FatOffset, p.FatLength, p.ClusterHeapOffset, p.VolumeLength}));
    }
    const std::uint64_t heapSectors = static_cast<std::uint64_t>(p.ClusterCount) << p.SectorsPerClusterShift;
    if (p.ClusterCount == 0 || p.ClusterCount > MaxClusterCount ||
        heapSectors > p.VolumeLength - p.ClusterHeapOffset) {
        return Corrupt(Format("ClusterCount %u does not fit the volume", {p.ClusterCount}));
    }
    if (static_cast<std::uint64_t>(p.FatLength) * SectorSize / 4 <
        static_cast<std::uint64_t>(p.ClusterCount) + 2) {
        return Corrupt(Format("FatLength %u too small for %u clusters", {p.FatLength, p.ClusterCount}));
    }
    if (p.FirstClusterOfRootDirectory < 2 ||
        p.FirstClusterOfRootDirectory > static_cast<std::uint64_t>(p.ClusterCount) + 1) {
        return Corrupt(
            Format("root cluster %u outside 2-%u",
                   {p.FirstClusterOfRootDirectory, static_cast<std::uint64_t>(p.ClusterCount) + 1}));
    }
    return p;
}

bool TExFATdrive::ReadBootRegion(std::int64_t FirstSector, std::vector<std::uint8_t>& Region) {
    Region.assign(static_cast<std::size_t>(RegionSectors) * Device->BytesPerSec, 0);
    return ReadSec(RegionSectors, Region, true, FirstSector);
}

bool TExFATdrive::MountDrive(bool Quiet) {
    (void)Quiet; // nothing is corrected, so nothing is asked
    Mounted = false;
    if (Device == nullptr || Device->BytesPerSec < 512 || Device->BytesPerSec > 4096) {
        return false;
    }
    const std::int64_t start = PosBootSec - PartOfs;
    std::vector<std::uint8_t> region;
    Result<TExFATBootParams> checked = Corrupt("main boot region cannot be read");
    if (ReadBootRegion(start, region)) {
        checked = CheckBootRegion(region, Device->BytesPerSec, PartSectors);
    }
    UsedBackupRegion = false;
    if (!checked.Ok()) {
        const std::string mainFault = checked.Error().Message;
        std::vector<std::uint8_t> backup;
        if (ReadBootRegion(start + RegionSectors, backup)) {
            checked = CheckBootRegion(backup, Device->BytesPerSec, PartSectors);
        }
        if (!checked.Ok()) {
            LogMsg(Format(
                "TExFATdrive.MountDrive: boot regions of the volume at %d of %s are damaged (main: %s; "
                "backup: %s), not mounted",
                {PosBootSec, Device->Name, mainFault, checked.Error().Message}));
            CreateRootDirs();
            return false;
        }
        LogMsg(Format("TExFATdrive.MountDrive: main boot region of the volume at %d is damaged (%s), the "
                      "backup region is used",
                      {PosBootSec, mainFault}));
        region = std::move(backup);
        UsedBackupRegion = true;
    }
    Boot = checked.Value();
    std::copy_n(region.begin(), BootBytes, bs.begin());
    BytesPerSector = Device->BytesPerSec;
    SectorsPerCluster = 1u << Boot.SectorsPerClusterShift;
    BytesPerCluster = BytesPerSector << Boot.SectorsPerClusterShift;
    FATCache.assign(BytesPerSector, 0);
    BitmapCache.assign(BytesPerSector, 0);
    FATCacheSec = -1;
    BitmapCacheSec = -1;
    BitmapRuns.clear();
    Mounted = true;
    LogMsg(
        Format("TExFATdrive.MountDrive: VolumeLength: %u, FatOffset: %u, FatLength: %u, ClusterHeapOffset: "
               "%u, ClusterCount: %u, RootCluster: %u, BytesPerCluster: %u, NumberOfFats: %u",
               {Boot.VolumeLength, Boot.FatOffset, Boot.FatLength, Boot.ClusterHeapOffset, Boot.ClusterCount,
                Boot.FirstClusterOfRootDirectory, BytesPerCluster, Boot.NumberOfFats}));
    const bool result = ReadRootMetadata();
    CreateRootDirs();
    return result;
}

bool TExFATdrive::ReadRootMetadata() {
    Result<TClusterRuns> runs = ClusterRuns(Boot.FirstClusterOfRootDirectory, 0, false, MaxDirectoryBytes);
    if (!runs.Ok()) {
        LogMsg(Format("TExFATdrive.MountDrive: root directory: %s", {runs.Error().Message}));
        return false;
    }
    std::uint64_t bytes = 0;
    for (const TClusterRun& run : runs.Value()) {
        bytes += static_cast<std::uint64_t>(run.Count) * BytesPerCluster;
    }
    std::vector<std::uint8_t> data(static_cast<std::size_t>(bytes), 0);
    if (!ReadRuns(runs.Value(), 0, data)) {
        LogMsg("TExFATdrive.MountDrive: root directory cannot be read");
        return false;
    }
    const exfat::TDirectoryScan scan = exfat::ScanDirectory(data, false);
    Name = scan.HasLabel ? scan.Label : std::u16string();
    BitmapCluster = scan.BitmapCluster;
    BitmapLength = scan.BitmapLength;
    UpcaseCluster = scan.UpcaseCluster;
    UpcaseLength = scan.UpcaseLength;
    if (ValidCluster(BitmapCluster) &&
        BitmapLength >= (static_cast<std::uint64_t>(Boot.ClusterCount) + 7) / 8) {
        Result<TClusterRuns> bitmap = ClusterRuns(BitmapCluster, BitmapLength, false, 0);
        if (!bitmap.Ok()) {
            // The bitmap's FAT chain is damaged: mkfs lays it out in one piece.
            bitmap = ClusterRuns(BitmapCluster, BitmapLength, true, 0);
        }
        if (bitmap.Ok()) {
            BitmapRuns = bitmap.Value();
        }
    }
    if (BitmapRuns.empty()) {
        LogMsg(
            Format("TExFATdrive.MountDrive: no usable allocation bitmap (cluster %u, %u bytes); conditions "
                   "stay unknown",
                   {BitmapCluster, BitmapLength}));
    }
    UpcaseChecksumOk = false;
    UpcaseMap.clear();
    if (ValidCluster(UpcaseCluster) && UpcaseLength > 0 && UpcaseLength <= MaxUpcaseBytes) {
        Result<TClusterRuns> upcase = ClusterRuns(UpcaseCluster, UpcaseLength, false, 0);
        std::vector<std::uint8_t> table(static_cast<std::size_t>(UpcaseLength), 0);
        UpcaseChecksumOk =
            upcase.Ok() && ReadRuns(upcase.Value(), 0, table) && TableChecksum(table) == scan.UpcaseChecksum;
        if (UpcaseChecksumOk) {
            UpcaseMap = exfat::ExpandUpcaseTable(table);
        }
    }
    if (!UpcaseChecksumOk) {
        // Names are shown as stored; without the table their hashes are not checked.
        LogMsg(Format("TExFATdrive.MountDrive: up-case table at cluster %u (%u bytes) is missing or damaged",
                      {UpcaseCluster, UpcaseLength}));
    }
    LogMsg(Format("TExFATdrive.MountDrive: label: %s, bitmap at cluster %u, up-case table at cluster %u, %u "
                  "entry sets in the root",
                  {Name, BitmapCluster, UpcaseCluster, scan.Sets.size()}));
    return true;
}

std::int64_t TExFATdrive::ClusterToSector(std::uint32_t Cluster) const {
    return static_cast<std::int64_t>(Boot.ClusterHeapOffset) +
           (static_cast<std::int64_t>(Cluster - 2u) << Boot.SectorsPerClusterShift);
}

bool TExFATdrive::ReadCachedSector(std::int64_t Sector, std::vector<std::uint8_t>& Cache,
                                   std::int64_t& CachedSec) {
    if (Sector == CachedSec) {
        return true;
    }
    if (Cache.size() < BytesPerSector || !ReadSec(1, Cache, true, Sector)) {
        CachedSec = -1;
        return false;
    }
    CachedSec = Sector;
    return true;
}

std::uint32_t TExFATdrive::GetFAT(std::uint32_t N) {
    if (!Mounted || !ValidCluster(N)) {
        return 0;
    }
    // VolumeFlags bit 0 names the active FAT of a volume with two.
    const std::uint32_t fat = (Boot.NumberOfFats == 2 && (Boot.VolumeFlags & 1) != 0) ? 1 : 0;
    const std::uint64_t offset = 4ull * N;
    const std::int64_t sector = static_cast<std::int64_t>(Boot.FatOffset) +
                                static_cast<std::int64_t>(fat) * Boot.FatLength +
                                static_cast<std::int64_t>(offset / BytesPerSector);
    if (!ReadCachedSector(sector, FATCache, FATCacheSec)) {
        return 0;
    }
    return GetLE32(FATCache, static_cast<std::size_t>(offset % BytesPerSector));
}

bool TExFATdrive::ClusterAllocated(std::uint32_t Cluster, bool& Known) {
    Known = false;
    if (!Mounted || BitmapRuns.empty() || !ValidCluster(Cluster)) {
        return false;
    }
    const std::uint64_t bit = Cluster - 2u;
    std::uint64_t byte = bit / 8;
    for (const TClusterRun& run : BitmapRuns) {
        const std::uint64_t runBytes = static_cast<std::uint64_t>(run.Count) * BytesPerCluster;
        if (byte < runBytes) {
            const std::int64_t sector =
                ClusterToSector(run.First) + static_cast<std::int64_t>(byte / BytesPerSector);
            if (!ReadCachedSector(sector, BitmapCache, BitmapCacheSec)) {
                return false;
            }
            Known = true;
            return ((BitmapCache[static_cast<std::size_t>(byte % BytesPerSector)] >> (bit % 8)) & 1) != 0;
        }
        byte -= runBytes;
    }
    return false;
}

Result<TClusterRuns> TExFATdrive::ClusterRuns(std::uint32_t First, std::uint64_t Bytes, bool Contiguous,
                                              std::uint64_t MaxBytes) {
    TClusterRuns runs;
    if (!Mounted || BytesPerCluster == 0) {
        return Corrupt("volume not mounted");
    }
    if (Bytes == 0 && Contiguous) {
        return runs;
    }
    if (!ValidCluster(First)) {
        return Corrupt(Format("first cluster %u outside 2-%u",
                              {First, static_cast<std::uint64_t>(Boot.ClusterCount) + 1}));
    }
    const std::uint64_t lastValid = static_cast<std::uint64_t>(Boot.ClusterCount) + 1;
    const std::uint64_t needed = Bytes == 0 ? 0 : (Bytes + BytesPerCluster - 1) / BytesPerCluster;
    if (needed > Boot.ClusterCount) {
        return Corrupt(Format("%u bytes need more clusters than the volume has", {Bytes}));
    }
    if (Contiguous) {
        if (needed > lastValid - First + 1) {
            return Corrupt(Format("%u clusters from %u run past the cluster heap", {needed, First}));
        }
        runs.push_back({First, static_cast<std::uint32_t>(needed)});
        return runs;
    }
    const std::uint64_t limit = needed != 0 ? needed : std::max<std::uint64_t>(1, MaxBytes / BytesPerCluster);
    // Start -> count of the runs so far, for the revisit test.
    std::map<std::uint32_t, std::uint32_t> seen;
    const auto visited = [&](std::uint32_t Cluster) {
        auto it = seen.upper_bound(Cluster);
        if (it == seen.begin()) {
            return false;
        }
        --it;
        return Cluster - it->first < it->second;
    };
    std::uint32_t cluster = First;
    std::uint64_t count = 0;
    while (true) {
        if (visited(cluster)) {
            return Corrupt(Format("cluster chain loops at %u", {cluster}));
        }
        if (!runs.empty() && runs.back().First + runs.back().Count == cluster) {
            ++runs.back().Count;
            ++seen[runs.back().First];
        } else {
            runs.push_back({cluster, 1});
            seen[cluster] = 1;
        }
        ++count;
        if (count == limit) {
            if (needed == 0) {
                LogMsg(Format("TExFATdrive.ClusterRuns: chain from %u longer than %u bytes, cut",
                              {First, MaxBytes}),
                       2);
            }
            return runs;
        }
        const std::uint32_t next = GetFAT(cluster);
        if (next == FatEnd) {
            if (needed == 0) {
                return runs;
            }
            return Corrupt(
                Format("cluster chain from %u ends after %u of %u clusters", {First, count, needed}));
        }
        if (next == FatBad || !ValidCluster(next)) {
            return Corrupt(
                Format("cluster chain from %u leaves the volume at %u (value %x)", {First, cluster, next}));
        }
        cluster = next;
    }
}

bool TExFATdrive::ReadRuns(const TClusterRuns& Runs, std::uint64_t Offset, std::span<std::uint8_t> Buffer) {
    std::size_t done = 0;
    std::vector<std::uint8_t> bounce;
    for (const TClusterRun& run : Runs) {
        if (done == Buffer.size()) {
            break;
        }
        const std::uint64_t runBytes = static_cast<std::uint64_t>(run.Count) * BytesPerCluster;
        if (Offset >= runBytes) {
            Offset -= runBytes;
            continue;
        }
        const std::uint64_t want = std::min<std::uint64_t>(runBytes - Offset, Buffer.size() - done);
        const std::int64_t firstSector =
            ClusterToSector(run.First) + static_cast<std::int64_t>(Offset / BytesPerSector);
        const std::uint64_t skip = Offset % BytesPerSector;
        const std::uint64_t sectors = (skip + want + BytesPerSector - 1) / BytesPerSector;
        const std::span<std::uint8_t> target = Buffer.subspan(done, static_cast<std::size_t>(want));
        if (skip == 0 && want % BytesPerSector == 0) {
            if (!ReadSec(static_cast<std::uint32_t>(sectors), target, true, firstSector)) {
                return false;
            }
        } else {
            bounce.resize(static_cast<std::size_t>(sectors) * BytesPerSector);
            if (!ReadSec(static_cast<std::uint32_t>(sectors), bounce, true, firstSector)) {
                return false;
            }
            std::copy_n(bounce.begin() + static_cast<std::ptrdiff_t>(skip), want, target.begin());
        }
        done += static_cast<std::size_t>(want);
        Offset = 0;
    }
    return done == Buffer.size();
}

void TExFATdrive::CreateRootDirs() {
    auto makeExFAT = [this](std::unique_ptr<TCustomDirectory>& Slot, const char* Title, bool AtRoot) {
        if (Slot) {
            // A root read from a session before the volume was mounted learns where it starts now.
            auto* existing = dynamic_cast<TExFATDirectory*>(Slot.get());
            if (AtRoot && existing != nullptr && existing->FirstCluster == 0) {
                existing->FirstCluster = Boot.FirstClusterOfRootDirectory;
            }
            return;
        }
        auto directory = std::make_unique<TExFATDirectory>();
        directory->Name = TranslateText(Title);
        directory->Drive = this;
        if (AtRoot) {
            directory->FirstCluster = Boot.FirstClusterOfRootDirectory;
        } else {
            directory->Children.emplace();
        }
        Slot = std::move(directory);
    };
    makeExFAT(RootDir, TRN("Root"), true);
    makeExFAT(DeletedDir, TRN("Deleted"), true);
    makeExFAT(LostDir, TRN("Lost"), false);
    if (!OtherLostDir) {
        auto raw = std::make_unique<TRawDirectory>();
        raw->Name = TR("Other Lost");
        raw->Drive = this;
        raw->Children.emplace();
        OtherLostDir = std::move(raw);
    }
    makeExFAT(SearchedDir, TRN("Searched"), false);
}

// The drive header, then the main boot sector as mounted (512 bytes).
void TExFATdrive::SaveToStream(TSessionWriter& Stream) const {
    TCustomDrive::SaveToStream(Stream);
    Stream.Bytes(bs);
}

void TExFATdrive::LoadFromStream(TSessionReader& Stream, std::string& Fault) {
    TCustomDrive::LoadFromStream(Stream, Fault);
    if (HeaderComplete) {
        Stream.Bytes(bs);
    }
}

} // namespace recovery
