#include "core/fat/FATAnalyser.h"

#include "core/config/Translation.h"
#include "core/diskio/ByteReader.h"
#include "core/diskio/Device.h"
#include "core/fat/FATChecks.h"
#include "core/fat/FATFile.h"
#include "core/fat/FATdrive.h"
#include "core/fat/LostFAT.h"
#include "core/model/DriveList.h"
#include "core/model/TreeMerge.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"
#include "core/startup/Progress.h"

#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>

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

constexpr std::uint8_t AttrLongName = 0x0F;
// A long name of VFAT: at most 20 records of 13 characters, cut at 255.
constexpr int MaxLongNameRecords = 20;
constexpr std::size_t MaxLongNameChars = 255;
// A FAT12/16 root directory holds at most 65535 entries: that many sectors lie between the FATs and
// the data area at most.
constexpr std::int64_t MaxRootDirSectors = 4096;
constexpr const char* Rebuild = "TFATAnalyser.CreateDrivesForDirFound";

bool IsLongNameRecord(std::span<const std::uint8_t> Record) {
    return Record[11] == AttrLongName && Record[26] == 0 && Record[27] == 0;
}

std::uint8_t ShortNameChecksum(std::span<const std::uint8_t> Record) {
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < 11; ++i) {
        sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + Record[i]);
    }
    return sum;
}

std::u16string LongNamePart(std::span<const std::uint8_t> Record) {
    std::u16string part;
    TByteReader reader(Record);
    for (const std::size_t offset : {1u, 3u, 5u, 7u, 9u, 14u, 16u, 18u, 20u, 22u, 24u, 28u, 30u}) {
        part.push_back(static_cast<char16_t>(reader.U16At(offset)));
    }
    return part;
}

std::u16string Numbered(const char* Word, std::int64_t Number) {
    return ToUtf16(Format("%s %d", {Word, Number}));
}

void SetDriveBelow(TCustomDirectory& Directory, TCustomDrive* Drive, int Level = 0) {
    Directory.Drive = Drive;
    if (!Directory.Children || Level >= MaxDirDepth) {
        return;
    }
    for (const std::unique_ptr<TCustomItem>& child : *Directory.Children) {
        child->Drive = Drive;
        if (child->IsDirectory()) {
            SetDriveBelow(static_cast<TCustomDirectory&>(*child), Drive, Level + 1);
        }
    }
}

// The sub-directory C of a placeholder takes the name and times of the record R that names it in the
// folder it moves into, as that record is the only place its name is kept.
void AdoptNames(TCustomDirectory& From, TCustomDirectory& Into) {
    if (!From.Children || !Into.Children) {
        return;
    }
    std::unordered_map<std::uint32_t, const TFATDirectory*> records;
    for (const std::unique_ptr<TCustomItem>& item : *Into.Children) {
        if (const auto* record = dynamic_cast<const TFATDirectory*>(item.get())) {
            records.emplace(record->FirstCluster, record);
        }
    }
    for (const std::unique_ptr<TCustomItem>& item : *From.Children) {
        auto* moved = dynamic_cast<TFATDirectory*>(item.get());
        if (moved == nullptr) {
            continue;
        }
        const auto at = records.find(moved->FirstCluster);
        if (at == records.end() || at->second == moved) {
            continue;
        }
        const TFATDirectory& record = *at->second;
        moved->Name = record.Name;
        moved->CreatedTime = record.CreatedTime;
        moved->CreatedDate = record.CreatedDate;
        moved->AccessedDate = record.AccessedDate;
        moved->ModifiedTime = record.ModifiedTime;
        moved->ModifiedDate = record.ModifiedDate;
    }
}

// A moved folder replaces the record of the same first cluster it was named after; anything else of
// the same name stays beside it.
bool ReplacesRecord(TCustomItem& Moved, TCustomItem& Existing) {
    const auto* moved = dynamic_cast<const TFATDirectory*>(&Moved);
    const auto* existing = dynamic_cast<const TFATDirectory*>(&Existing);
    return moved != nullptr && existing != nullptr && moved->FirstCluster == existing->FirstCluster &&
           !existing->Children;
}

} // namespace

TFATAnalyser::TFATAnalyser(TDriveList* Drives) : Drives(Drives) {}

TFATAnalyser::~TFATAnalyser() = default;

std::uint32_t TFATAnalyser::AnalyseSecStart(TDevice& ScanDevice) {
    Device = &ScanDevice;
    FATBuf.assign(512, 0);
    FATs.clear();
    FATPending = false;
    DirCount = 0;
    DrivesAdded = 0;
    DrivesRebuilt = 0;
    FoundSubDirs.clear();
    FoundSectorDirs.clear();
    WithoutBootSec.clear();
    CurDir = nullptr;
    DirEntryIdx = 0;
    LastDirSec = -1;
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
        // A "." record naming cluster 0 or 1 names no data: that sector is no sub-directory start.
        const bool isSub = IsDotRecord(d.subspan(0, RecordBytes), ".") &&
                           IsDotRecord(d.subspan(32, RecordBytes), "..") &&
                           FirstCluster(d.subspan(0, RecordBytes)) >= 2;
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
            const bool fresh = isSub || CurDir == nullptr || LastDirSec + 1 != Sector || DirEntryIdx < 16;
            if (fresh) {
                TFoundDir found;
                found.Dir = std::make_unique<TFATDirectory>();
                found.Dir->Name = isSub ? Numbered("cluster", selfClus) : Numbered("sector", Sector);
                found.Dir->FirstCluster = selfClus;
                found.Dir->FirstSector = Clamp32(Sector);
                found.Dir->Children.emplace();
                found.ParentClus = isSub ? FirstCluster(d.subspan(32, RecordBytes)) : 0;
                found.Sector = Sector;
                CurDir = found.Dir.get();
                (isSub ? FoundSubDirs : FoundSectorDirs).push_back(std::move(found));
                DirEntryIdx = 0;
            } else {
                DirEntryIdx %= 16;
            }
            ReadDirEntries(Data, Clamp32(ScanDevice.TotalSec), Clamp32(deviceBytes));
            LastDirSec = Sector;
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

void TFATAnalyser::ReadDirEntries(std::span<const std::uint8_t> Data, std::uint32_t MaxClus,
                                  std::uint32_t MaxSize) {
    // The next sector takes part only for a long name that runs into it, and only when it is there.
    const bool nextIsDir = Data.size() >= 1024 && fat::IsDirSector(Data.subspan(512, 512), MaxSize, MaxClus);
    std::u16string longName;
    bool inSet = false;
    int expected = 0;
    std::uint8_t checksum = 0;
    std::uint32_t index = DirEntryIdx;
    while (true) {
        if (index >= 16 && !(inSet && nextIsDir && index < 32)) {
            break;
        }
        const std::span<const std::uint8_t> rec =
            Data.subspan(static_cast<std::size_t>(index) * RecordBytes, RecordBytes);
        ++index;
        if (rec[0] == 0) {
            // The directory ends here: the next directory sector starts a new one.
            DirEntryIdx = 0;
            return;
        }
        if (IsLongNameRecord(rec)) {
            const int order = rec[0] & 0x1F;
            if (rec[0] == 0xE5) {
                inSet = false;
            } else if ((rec[0] & 0x40) != 0) {
                inSet = order >= 1 && order <= MaxLongNameRecords;
                longName = LongNamePart(rec);
                expected = order - 1;
                checksum = rec[13];
            } else if (inSet && order == expected && order >= 1 && rec[13] == checksum) {
                longName.insert(0, LongNamePart(rec));
                --expected;
            } else {
                inSet = false;
            }
            continue;
        }
        const bool named = inSet && expected == 0 && ShortNameChecksum(rec) == checksum;
        inSet = false;
        const bool spilled = index > 16;
        const std::uint8_t attr = rec[11];
        if (rec[0] != 0xE5 && !IsDotRecord(rec, ".") && !IsDotRecord(rec, "..") && (attr & 0x08) == 0 &&
            fat::IsValidDirEntry(rec, MaxClus)) {
            TByteReader reader(rec);
            std::unique_ptr<TCustomItem> item;
            if ((attr & 0x10) != 0) {
                auto directory = std::make_unique<TFATDirectory>();
                directory->FirstCluster = FirstCluster(rec);
                item = std::move(directory);
            } else {
                auto file = std::make_unique<TFATFile>();
                file->Attr = attr;
                file->FirstCluster = FirstCluster(rec);
                file->Size = reader.U32At(28);
                item = std::move(file);
            }
            if (named) {
                const std::size_t end = std::min({longName.find(u'\0'), longName.size(), MaxLongNameChars});
                item->Name = longName.substr(0, end);
                for (char16_t& c : item->Name) {
                    if (std::u16string_view(u"\"*/:<>?\\|").find(c) != std::u16string_view::npos) {
                        c = u'_';
                    }
                }
            } else {
                item->Name = fat::GetShortName(rec);
                std::replace(item->Name.begin(), item->Name.end(), u'\u0005', u'\u00E5');
            }
            item->CreatedTime = reader.U16At(14);
            item->CreatedDate = reader.U16At(16);
            item->AccessedDate = reader.U16At(18);
            item->ModifiedTime = reader.U16At(22);
            item->ModifiedDate = reader.U16At(24);
            CurDir->AddChild(std::move(item));
        }
        if (spilled) {
            // The entry that ended in the next sector is taken; the rest is that sector's.
            break;
        }
    }
    DirEntryIdx = index;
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
            WithoutBootSec.push_back({static_cast<TFATdrive*>(Drives->Add(std::move(drive))), volume});
        }
        return true;
    } catch (const std::exception& e) {
        LogMsg(Format("TFATAnalyser.AnalyseSecAddLostDrive: EXCEPTION occured: %s at address: %p",
                      {e.what(), nullptr}));
        return false;
    }
}

void TFATAnalyser::AnalyseSecStop(IProgress* Progress) {
    LogMsgTimed("TFATAnalyser.AnalyseSecStop entered");
    if (Device != nullptr) {
        CreateDrivesForDirFound(Progress);
    }
    FoundSubDirs.clear();
    FoundSectorDirs.clear();
    CurDir = nullptr;
    if (FATPending && RootSeen && Device != nullptr) {
        if (AddLostDrive()) {
            ++DrivesAdded;
        }
        FATPending = false;
    }
    LogMsgTimed(Format("TFATAnalyser.AnalyseSecStop done, %d drives without boot sector, %d rebuilt",
                       {DrivesAdded, DrivesRebuilt}));
    LogMsg("");
    FATs.clear();
    FATBuf.clear();
    WithoutBootSec.clear();
}

void TFATAnalyser::CreateDrivesForDirFound(IProgress* Progress) {
    std::vector<std::unique_ptr<TFATdrive>> made;
    try {
        LogMsgTimed(Format("%s: Rebuilding drives for lost directories: %d", {Rebuild, FoundSubDirs.size()}));
        if (Device->BytesPerSec != 512) {
            LogMsg(Format("%s: the device has %d bytes per sector; volumes are rebuilt with 512 only",
                          {Rebuild, Device->BytesPerSec}));
            return;
        }
        if (Progress != nullptr) {
            Progress->SetTotal(static_cast<std::int64_t>(FoundSubDirs.size()));
            Progress->SetStepSize(1);
            Progress->SetUpdateInterval(500);
        }
        std::vector<fat::TDirPosition> positions;
        positions.reserve(FoundSubDirs.size());
        for (const TFoundDir& found : FoundSubDirs) {
            positions.push_back({found.Dir->FirstCluster, found.Sector});
        }
        const std::vector<fat::TDataArea> areas = fat::PairSubDirs(positions, Device->TotalSec);
        CorrectClusterSizes(areas);

        // The placeholders of each drive by the parent cluster they stand for.
        std::vector<std::unordered_map<std::uint32_t, TFATDirectory*>> placeholders;
        std::map<std::pair<std::uint32_t, std::int64_t>, std::size_t> byArea;
        for (std::size_t i = 0; i < FoundSubDirs.size(); ++i) {
            if (Progress != nullptr) {
                Progress->StepIt();
            }
            const fat::TDataArea& area = areas[i];
            if (area.SecPerClus == 0) {
                continue;
            }
            // One drive per data area: directories of another volume lie on another one.
            const auto known = byArea.find({area.SecPerClus, area.DataStart});
            std::size_t at = known != byArea.end() ? known->second : made.size();
            if (known == byArea.end()) {
                std::unique_ptr<TFATdrive> drive = NewRebuiltDrive(area);
                if (!drive) {
                    continue;
                }
                byArea.emplace(std::make_pair(area.SecPerClus, area.DataStart), at);
                made.push_back(std::move(drive));
                placeholders.emplace_back();
            }
            TFATdrive& drive = *made[at];
            TFoundDir& found = FoundSubDirs[i];
            TFATDirectory*& holder = placeholders[at][found.ParentClus];
            if (holder == nullptr) {
                auto placeholder = std::make_unique<TFATDirectory>();
                placeholder->Name = Numbered("cluster", found.ParentClus);
                placeholder->FirstCluster = found.ParentClus;
                placeholder->Children.emplace();
                holder = placeholder.get();
                drive.RootDir->AddChild(std::move(placeholder));
            }
            found.Dir->FirstSector = 0;
            TCustomDirectory& placed =
                static_cast<TCustomDirectory&>(*holder->AddChild(std::move(found.Dir)));
            SetDriveBelow(placed, &drive);
        }
        FoundSubDirs.clear();

        const TProgramContext* context = TProgramContext::Current();
        const int limit = context != nullptr ? context->Options.RebuiltDrivesLimit : 128;
        const int minEntries = context != nullptr ? context->Options.RebuiltDriveMinEntries : 32;
        if (made.size() > static_cast<std::size_t>(std::max(limit, 0))) {
            const std::size_t before = made.size();
            std::erase_if(made, [&](const std::unique_ptr<TFATdrive>& Drive) {
                return Drive->RootDir->Children->size() < static_cast<std::size_t>(std::max(minEntries, 0));
            });
            LogMsg(Format("%s: %d drives are more than %d: %d with fewer than %d root entries dropped",
                          {Rebuild, before, limit, before - made.size(), minEntries}));
        }

        LogMsg(Format("%s: Sorting drives by partition offset...", {Rebuild}));
        std::stable_sort(made.begin(), made.end(),
                         [](const auto& A, const auto& B) { return A->PartOfs < B->PartOfs; });

        LogMsg(Format("%s: Adding root directories to drives...", {Rebuild}));
        std::vector<TFATDirectory*> roots;
        for (const std::unique_ptr<TFATdrive>& drive : made) {
            roots.push_back(TakeRootDir(*drive));
        }

        // The directory sectors lie in ascending order: each drive, from the highest down, takes those
        // above its start that no drive above it took.
        std::size_t remaining = FoundSectorDirs.size();
        for (auto drive = made.rbegin(); drive != made.rend(); ++drive) {
            const auto first = std::partition_point(
                FoundSectorDirs.begin(), FoundSectorDirs.begin() + static_cast<std::ptrdiff_t>(remaining),
                [&](const TFoundDir& Found) { return Found.Sector <= (*drive)->PartOfs; });
            const auto from = static_cast<std::size_t>(first - FoundSectorDirs.begin());
            for (std::size_t i = from; i < remaining; ++i) {
                TFoundDir& found = FoundSectorDirs[i];
                if (!found.Dir) {
                    continue; // a drive's root, taken already
                }
                LogMsg(Format("%s: Adding root directory at sector %d to drive with PartOfs: %d",
                              {Rebuild, found.Sector, (*drive)->PartOfs}));
                TCustomDirectory& placed =
                    static_cast<TCustomDirectory&>(*(*drive)->RootDir->AddChild(std::move(found.Dir)));
                SetDriveBelow(placed, drive->get());
            }
            remaining = from;
        }

        if (context == nullptr || context->Options.RebuildFolderStruc) {
            LogMsg(Format("%s: Rebuilding tree for each drive...", {Rebuild}));
            for (std::size_t i = 0; i < made.size(); ++i) {
                RebuildTree(*made[i], roots[i], Progress);
            }
        }

        LogMsg(Format("%s: Adding %d drives to drive list", {Rebuild, made.size()}));
        for (std::unique_ptr<TFATdrive>& drive : made) {
            std::int64_t dirCount = 0;
            std::int64_t fileCount = 0;
            drive->RootDir->CountItems(dirCount, fileCount, true);
            drive->Name += u", " + ToUtf16(std::to_string(fileCount)) + u" " + TR("Files");
            LogMsg(Format("%s: Adding drive with PartOfs: %d,  PartSectors: %d, TotDirCount: %d, "
                          "TotFileCount: %d",
                          {Rebuild, drive->PartOfs, drive->PartSectors, dirCount, fileCount}));
            ++DrivesRebuilt;
            if (Drives != nullptr) {
                Drives->Add(std::move(drive));
            }
        }
        LogMsg(Format("%s: Tidying up...", {Rebuild}));
    } catch (const std::exception& e) {
        LogMsg(Format("%s: EXCEPTION occured: %s at address: %p", {Rebuild, e.what(), nullptr}));
    }
    FoundSectorDirs.clear();
}

void TFATAnalyser::CorrectClusterSizes(const std::vector<fat::TDataArea>& Areas) {
    std::map<std::int64_t, std::uint32_t> sizes;
    for (const fat::TDataArea& area : Areas) {
        if (area.SecPerClus != 0) {
            sizes.emplace(area.DataStart, area.SecPerClus);
        }
    }
    for (TWithoutBootSec& made : WithoutBootSec) {
        TFATdrive& drive = *made.Drive;
        const std::int64_t dataStart = drive.PartOfs + drive.FirstDataSector;
        const auto at = sizes.find(dataStart);
        const std::uint32_t before = made.Volume.SecPerClus;
        if (at == sizes.end() || at->second == before || before == 0) {
            continue;
        }
        // A FAT32 root cluster must stay where it was.
        const std::int64_t rootOffset = (static_cast<std::int64_t>(made.Volume.RootClus) - 2) * before;
        if (made.Volume.Type == FAT32 && (rootOffset < 0 || rootOffset % at->second != 0)) {
            continue;
        }
        LogMsg(
            Format("%s: the drive with PartOfs %d has %d sectors per cluster, as its sub-directories show, "
                   "not %d",
                   {Rebuild, drive.PartOfs, at->second, before}));
        made.Volume.SecPerClus = at->second;
        if (made.Volume.Type == FAT32) {
            made.Volume.RootClus = static_cast<std::uint32_t>(rootOffset / at->second + 2);
        }
        made.Volume.Clusters =
            std::min<std::int64_t>(made.Volume.Clusters, (Device->TotalSec - dataStart) / at->second);
        const std::u16string name = drive.Name;
        drive.PartSectors = Device->TotalSec - drive.PartOfs;
        drive.bs = fat::BuildBootSector(made.Volume);
        drive.CalcDriveInfo(drive.bs, true);
        drive.PartSectors = std::min<std::int64_t>(drive.TotSec, Device->TotalSec - drive.PartOfs);
        drive.Name = name;
        if (drive.RootDir) {
            auto* root = dynamic_cast<TFATDirectory*>(drive.RootDir.get());
            if (root != nullptr) {
                root->FirstCluster = drive.RootClus;
                root->FirstSector = drive.FirstRootDirSecNum;
            }
        }
        if (auto* deleted = dynamic_cast<TFATDirectory*>(drive.DeletedDir.get())) {
            deleted->FirstCluster = drive.RootClus;
            deleted->FirstSector = drive.FirstRootDirSecNum;
        }
    }
    WithoutBootSec.clear();
}

std::unique_ptr<TFATdrive> TFATAnalyser::NewRebuiltDrive(const fat::TDataArea& Area) {
    const std::int64_t dataStart = Area.DataStart;
    LogMsg(Format("%s: Creating drive, firstDataSec: %d", {Rebuild, dataStart}));
    // The FAT of this volume is the last one found before its data area, when its copies end there (a
    // FAT12/16 root directory may lie between them).
    const TLostFAT* own = nullptr;
    for (const TLostFAT& candidate : FATs) {
        if (candidate.FATStart < dataStart && (own == nullptr || candidate.FATStart > own->FATStart)) {
            own = &candidate;
        }
    }
    if (own != nullptr) {
        const std::int64_t afterFATs =
            own->FATStart + static_cast<std::int64_t>(own->NumberOfFATsFound) * own->OneFATSecSize;
        if (own->OneFATSecSize <= 0 || afterFATs > dataStart || dataStart - afterFATs > MaxRootDirSectors) {
            LogMsg(Format("%s: the FAT at %d does not end before the data area, not used",
                          {Rebuild, own->FATStart}));
            own = nullptr;
        }
    }
    fat::TRebuiltFAT volume;
    fat::TRebuiltMark mark;
    volume.SecPerClus = Area.SecPerClus;
    volume.Floppy = (Device->Attr & 1) != 0;
    std::int64_t partOfs = 0;
    if (own != nullptr) {
        LogMsg(
            Format("%s: FAT found, type: %d, oneFATsecSize: %d, NumberOfFATsFound: %d, ClusterCount: %d",
                   {Rebuild, own->FATType, own->OneFATSecSize, own->NumberOfFATsFound, own->ClusterCount}));
        volume.Clusters = own->ClusterCount;
        volume.NumFATs = own->NumberOfFATsFound;
        volume.FATSectors = own->OneFATSecSize;
        volume.Type = own->FATType;
        partOfs = own->FATStart - 1;
        mark.Type = own->FATType;
    } else {
        LogMsg(Format("%s: No FAT found!", {Rebuild}));
        // One FAT sector in the parameter block, so it reloads as built; the mark says there is none.
        volume.NumFATs = 1;
        volume.FATSectors = 1;
        volume.Type = FAT32;
        partOfs = dataStart - 1;
        mark.NoFAT = true;
    }
    if (partOfs < 0 || partOfs >= Device->TotalSec || dataStart - partOfs > 0xFFFFFFFF) {
        return nullptr;
    }
    mark.FirstDataSector = static_cast<std::uint32_t>(dataStart - partOfs);
    auto drive = std::make_unique<TFATdrive>();
    drive->Device = Device;
    drive->DriveFlags = DriveFromScan;
    drive->PosBootSec = partOfs;
    drive->PartOfs = partOfs;
    drive->PartSectors = Device->TotalSec - partOfs;
    drive->bs = fat::BuildBootSector(volume);
    fat::PutRebuiltMark(drive->bs, mark);
    drive->CalcDriveInfo(drive->bs, true);
    if (drive->PartOfs + drive->FirstDataSector != dataStart || drive->BPB.SecPerClus != Area.SecPerClus) {
        LogMsg(Format("%s: the volume at %d cannot be rebuilt", {Rebuild, partOfs}));
        return nullptr;
    }
    if (!mark.NoFAT) {
        // A volume whose FAT was found is as large as that FAT describes.
        drive->PartSectors = std::min<std::int64_t>(drive->PartSectors, drive->TotSec);
    }
    drive->CreateRootDirs();
    drive->RootDir->Children.emplace();
    drive->Name = TR("FAT (rebuilt)");
    return drive;
}

TFATDirectory* TFATAnalyser::TakeRootDir(TFATdrive& Drive) {
    // The root's sub-directories name cluster 0 as their parent.
    const TFATDirectory* holder = nullptr;
    for (const std::unique_ptr<TCustomItem>& item : *Drive.RootDir->Children) {
        const auto* directory = dynamic_cast<const TFATDirectory*>(item.get());
        if (directory != nullptr && directory->FirstCluster == 0 && directory->FirstSector == 0) {
            holder = directory;
        }
    }
    if (holder == nullptr || holder->Children->empty()) {
        return nullptr;
    }
    std::unordered_set<std::uint32_t> wanted;
    for (const std::unique_ptr<TCustomItem>& child : *holder->Children) {
        if (const auto* directory = dynamic_cast<const TFATDirectory*>(child.get())) {
            wanted.insert(directory->FirstCluster);
        }
    }
    auto score = [&](const TFoundDir& Found) {
        int count = 0;
        for (const std::unique_ptr<TCustomItem>& child : *Found.Dir->Children) {
            const auto* record = dynamic_cast<const TFATDirectory*>(child.get());
            count += record != nullptr && wanted.contains(record->FirstCluster) ? 1 : 0;
        }
        return count;
    };
    // The root is where this volume keeps it: a fixed FAT12/16 root just before the data area, else a
    // FAT32 root cluster inside it (on a cluster boundary, the nearest first). Of those, the one whose
    // records name most of the root's sub-directories.
    const std::int64_t dataStart = Drive.PartOfs + Drive.FirstDataSector;
    const std::int64_t perCluster = std::max<std::int64_t>(Drive.BPB.SecPerClus, 1);
    const auto byPosition = [](const TFoundDir& Found, std::int64_t Sector) { return Found.Sector < Sector; };
    const auto fixedFrom = std::lower_bound(FoundSectorDirs.begin(), FoundSectorDirs.end(),
                                            dataStart - MaxRootDirSectors, byPosition);
    const auto dataFrom = std::lower_bound(fixedFrom, FoundSectorDirs.end(), dataStart, byPosition);
    TFoundDir* best = nullptr;
    int bestScore = 0;
    for (auto it = fixedFrom; it != dataFrom; ++it) {
        if (it->Dir && score(*it) > bestScore) {
            best = &*it;
            bestScore = score(*it);
        }
    }
    constexpr int MaxClusterCandidates = 4096;
    int examined = 0;
    for (auto it = dataFrom;
         best == nullptr && it != FoundSectorDirs.end() && examined < MaxClusterCandidates; ++it) {
        if (!it->Dir || (it->Sector - dataStart) % perCluster != 0) {
            continue;
        }
        ++examined;
        if (score(*it) > bestScore) {
            best = &*it;
            bestScore = score(*it);
        }
    }
    if (best == nullptr) {
        return nullptr;
    }
    LogMsg(Format("%s: root directory of the drive with PartOfs %d at sector %d",
                  {Rebuild, Drive.PartOfs, best->Sector}));
    SetDriveBelow(*best->Dir, &Drive);
    return static_cast<TFATDirectory*>(Drive.RootDir->AddChild(std::move(best->Dir)));
}

void TFATAnalyser::RebuildTree(TFATdrive& Drive, TFATDirectory* Root, IProgress* Progress) {
    LogMsg(Format("%s: Rebuilding tree for drive with PartOfs: %d...", {Rebuild, Drive.PartOfs}));
    TCustomDirectory& root = *Drive.RootDir;
    // The placeholders "cluster N" (no sector) and the directories found under them, by first cluster.
    std::vector<TFATDirectory*> holders;
    std::unordered_map<std::uint32_t, TFATDirectory*> table;
    for (const std::unique_ptr<TCustomItem>& item : *root.Children) {
        auto* directory = dynamic_cast<TFATDirectory*>(item.get());
        if (directory == nullptr) {
            continue;
        }
        if (directory->FirstSector != 0) {
            continue; // a directory sector found, no placeholder
        }
        holders.push_back(directory);
        for (const std::unique_ptr<TCustomItem>& child : *directory->Children) {
            if (auto* found = dynamic_cast<TFATDirectory*>(child.get())) {
                table.emplace(found->FirstCluster, found);
            }
        }
    }
    LogMsg(Format("%s: Building hashtable (for non-root directories %d)", {Rebuild, table.size()}));
    if (Progress != nullptr) {
        Progress->StartStatus(TR("Find lost data - Please wait..."), TR("Building directory structure..."),
                              true, false, true);
        Progress->SetTotal(static_cast<std::int64_t>(holders.size()));
        Progress->Show();
    }
    LogMsg(Format("%s: Merging directories (%d)...", {Rebuild, holders.size()}));
    TFATDirectory* rootHolder = nullptr;
    // Folders merged away leave the root at the end, in one pass.
    std::unordered_set<const TCustomItem*> merged;
    for (TFATDirectory* holder : holders) {
        if (Progress != nullptr) {
            Progress->StepIt();
            if (Progress->Cancelled()) {
                break;
            }
        }
        if (holder->FirstCluster == 0) {
            rootHolder = holder;
            continue;
        }
        const auto at = table.find(holder->FirstCluster);
        if (at == table.end() || holder->Children->empty()) {
            continue;
        }
        TFATDirectory& into = *at->second;
        // A folder that lies below the placeholder (a loop of ".." records) is never merged into.
        if (IsSameOrBelow(into, *holder)) {
            LogMsg(Format("%s: %s lies inside %s, not merged", {Rebuild, into.GetName(), holder->GetName()}),
                   2);
            continue;
        }
        AdoptNames(*holder, into);
        if (MergeChildrenInto(*holder, into, Rebuild, ReplacesRecord)) {
            merged.insert(holder);
        }
    }
    // The root's sub-directories name cluster 0 as their parent: the root directory found among the
    // directory sectors is the one whose records name most of them.
    if (rootHolder != nullptr && !rootHolder->Children->empty()) {
        TFATDirectory* best = Root;
        if (best != nullptr) {
            AdoptNames(*rootHolder, *best);
            MergeChildrenInto(*rootHolder, *best, Rebuild, ReplacesRecord);
            if (MergeChildrenInto(*best, root, Rebuild, [](TCustomItem&, TCustomItem&) { return false; })) {
                merged.insert(best);
            }
        }
        if (MergeChildrenInto(*rootHolder, root, Rebuild, [](TCustomItem&, TCustomItem&) { return false; })) {
            merged.insert(rootHolder);
        }
    }
    std::erase_if(*root.Children, [&](const auto& Child) { return merged.contains(Child.get()); });
    LogMsg(Format("%s... phase done", {Rebuild}));
}

} // namespace recovery
