#include "core/ntfs/NTFSAnalyser.h"

#include "core/config/Translation.h"
#include "core/diskio/ByteReader.h"
#include "core/diskio/Device.h"
#include "core/model/DriveList.h"
#include "core/model/TreeMerge.h"
#include "core/ntfs/NTFSChecks.h"
#include "core/ntfs/NTFSDirectory.h"
#include "core/ntfs/NTFSFile.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"
#include "core/startup/Progress.h"
#include "core/startup/UserInteraction.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace recovery {

namespace {

using ntfs::TNTFSAttr;
using ntfs::TNTFSFileName;

constexpr std::int64_t SampleWindow = 65536;
constexpr std::uint64_t RootRecord = 5;
constexpr std::size_t MaxRecordCopy = 4096;
constexpr std::size_t IndexProbeBytes = 4096;
const std::string Dashes(44, '-');
constexpr std::uint8_t IndexName[] = {'$', 0, 'I', 0, '3', 0, '0', 0}; // "$I30" in UTF-16LE

// The system files of the root folder in MFT order; from $AttrDef on (index 4) a run is past the
// four records the mirror holds.
constexpr const char16_t* SystemNames[] = {u"$MFT",    u"$MFTMirr", u"$LogFile", u"$Volume",  u"$AttrDef",
                                           u".",       u"$Bitmap",  u"$Boot",    u"$BadClus", u"$Quota",
                                           u"$UpCase", u"$Secure",  u"$Extend",  u"$Reparse"};

int SystemIndex(const TNTFSFileName& Name) {
    if (ntfs::RecordNumber(Name.ParentRef) != RootRecord) {
        return -1;
    }
    for (int i = 0; i < static_cast<int>(std::size(SystemNames)); ++i) {
        if (Name.Name == SystemNames[i]) {
            return i;
        }
    }
    return -1;
}

// The size code of a record or index block of Sectors sectors on clusters of SecPerClus sectors:
// a cluster count, or 256 - log2(bytes) when it is smaller than a cluster.
std::uint32_t SizeCode(std::uint32_t Sectors, std::uint32_t SecPerClus) {
    if (Sectors >= SecPerClus) {
        return Sectors / SecPerClus;
    }
    std::uint32_t shift = 0;
    while ((512u << shift) < Sectors * 512u && shift < 16) {
        ++shift;
    }
    return 256u - (9u + shift);
}

// The first run of a non-resident attribute: LCN (-1 when sparse or unreadable) and length.
ntfs::TNTFSRun FirstRun(const TNTFSAttr& Attr) {
    ntfs::TNTFSRun run;
    ntfs::TRunCursor cursor;
    if (!Attr.NonResident || !ntfs::DecodeRun(Attr.RunList(), cursor, run)) {
        return {};
    }
    return run;
}

bool Cancelled(IProgress* Progress) {
    return Progress != nullptr && Progress->Cancelled();
}

} // namespace

TNTFSanalyser::TNTFSanalyser(TDriveList* Drives) : Drives(Drives) {}

bool TNTFSanalyser::IsBootSector(std::span<const std::uint8_t> Data) {
    return ntfs::IsBootSector(Data);
}

bool TNTFSanalyser::IsIndexBlock(std::span<const std::uint8_t> Data, std::uint32_t& Entries) {
    Entries = 0;
    if (Data.size() < 64 || std::memcmp(Data.data(), "INDX", 4) != 0) {
        return false;
    }
    // The scan buffer is shared by every analyser: the fix-up goes into a copy.
    std::vector<std::uint8_t> block(
        Data.begin(), Data.begin() + static_cast<std::ptrdiff_t>(std::min(Data.size(), IndexProbeBytes)));
    TNTFSdrive::FixupRecord(block);
    const std::size_t first = 24 + static_cast<std::size_t>(GetLE32(block, 24));
    std::size_t pos = first;
    // An entry is at least 16 bytes; one with a file name key 84 (as the node's entries are).
    while (pos <= block.size() && 84 <= block.size() - pos) {
        const std::uint64_t ref = GetLE64(block, pos);
        const std::uint16_t length = GetLE16(block, pos + 8);
        const std::uint16_t flags = GetLE16(block, pos + 12);
        if (length == 0) {
            return false;
        }
        if (ref == 0 || (flags & 2) != 0) {
            return Entries > 0;
        }
        ++Entries;
        pos += length;
    }
    return false;
}

std::array<std::uint8_t, TNTFSdrive::BootBytes> TNTFSanalyser::SyntheticBootSector(const TDriveInfo& Geometry,
                                                                                   const TSysFileInfo& Info,
                                                                                   std::int64_t Sectors) {
    std::array<std::uint8_t, TNTFSdrive::BootBytes> boot{};
    boot[0] = 0xEB;
    boot[1] = 0x52;
    boot[2] = 0x90;
    std::memcpy(boot.data() + 3, "NTFS    ", 8);
    boot[510] = 0x55;
    boot[511] = 0xAA;
    TNTFSBootParams params;
    params.BytesPerSector = 512;
    params.SectorsPerCluster = static_cast<std::uint8_t>(Geometry.SecPerClus);
    params.TotalSectors = static_cast<std::uint64_t>(std::max<std::int64_t>(Sectors, 0));
    params.MFTStartLcn = static_cast<std::uint64_t>(Info.MFTclus);
    params.MFTMirrLcn = static_cast<std::uint64_t>(Info.MFTmirrClus);
    params.ClustersPerFileRecord = SizeCode(Geometry.SecPerFileRecord, Geometry.SecPerClus);
    params.ClustersPerIndexBlock = SizeCode(Geometry.SecPerIndexBlock, Geometry.SecPerClus);
    params.Store(boot);
    return boot;
}

// A mirror lies behind the MFT it copies, so its geometry comes from the samples before it; an MFT's
// own from the samples after it (its window is sampled at the window's end). From the nearest one on,
// a further one is taken while it agreed with more samples than the one before it.
const TNTFSanalyser::TDriveInfo* TNTFSanalyser::ChooseGeometry(const std::vector<TDriveInfo>& Infos,
                                                               const TSysFileInfo& Info) {
    const TDriveInfo* chosen = nullptr;
    const std::int64_t s = Info.MFTsec;
    const auto consider = [&](const TDriveInfo& Candidate) {
        if (chosen == nullptr || Candidate.Count > chosen->Count) {
            chosen = &Candidate;
            return true;
        }
        return false;
    };
    if (Info.isMirror) {
        for (auto it = Infos.rbegin(); it != Infos.rend(); ++it) {
            if (it->FirstSec < s && !consider(*it)) {
                break;
            }
        }
    } else {
        for (const TDriveInfo& candidate : Infos) {
            if (candidate.FirstSec > s && !consider(candidate)) {
                break;
            }
        }
    }
    if (chosen == nullptr) {
        for (const TDriveInfo& candidate : Infos) {
            if (chosen == nullptr || candidate.Count >= chosen->Count) {
                chosen = &candidate;
            }
        }
    }
    return chosen;
}

std::uint32_t TNTFSanalyser::AnalyseSecStart(TDevice& ScanDevice) {
    Device = &ScanDevice;
    RecordBuf.assign(MaxRecordCopy, 0);
    // The parse drive only walks attributes of record copies; nothing is read through it.
    ParseDrive.BytesPerFileRecord = 1024;
    BootSecFound = false;
    BootSecPos = 0;
    CallCount = 0;
    LastSector = -1;
    PrevWasSys = false;
    SysRun = 0;
    Current = {};
    SysFileInfos.clear();
    DriveInfoList.clear();
    LostParents.clear();
    ParentTable.clear();
    DirCount = 0;
    FileCount = 0;
    DrivesAdded = 0;
    ItemsDropped = 0;
    ResetWindow();
    return 1024;
}

void TNTFSanalyser::ResetWindow() {
    LastFILE = 0;
    LastINDX = 0;
    MinFileDist = 0;
    MinIdxDist = 0;
    IdxClusPerBlock = 0;
    IdxBytesPerBlock = 0;
    ClusterBytesSeen = 0;
}

void TNTFSanalyser::AnalyseSec(TDevice&, std::int64_t Sector, std::span<const std::uint8_t> Data) {
    if (Data.size() < 1024 || Device == nullptr) {
        return;
    }
    LastSector = Sector;
    try {
        if (Data[0] == 0xEB && IsBootSector(Data)) {
            BootSecFound = true;
            BootSecPos = Sector;
        }
        bool indexHit = false;
        if (Data[0] == 'I') {
            std::uint32_t entries = 0;
            indexHit = IsIndexBlock(Data, entries) && entries > 2;
        }
        bool fileHit = false;
        if (std::memcmp(Data.data(), "FILE", 4) == 0) {
            AnalyseFileRecord(Sector, Data, fileHit);
        }
        if (fileHit) {
            if (LastFILE != 0) {
                const std::int64_t distance = Sector - LastFILE;
                MinFileDist = MinFileDist == 0 ? distance : std::min(MinFileDist, distance);
            }
            LastFILE = Sector;
        }
        if (indexHit) {
            if (LastINDX != 0) {
                const std::int64_t distance = Sector - LastINDX;
                MinIdxDist = MinIdxDist == 0 ? distance : std::min(MinIdxDist, distance);
            }
            LastINDX = Sector;
        }
    } catch (const std::exception& e) {
        LogMsg(Format("TNTFSAnalyser.AnalyseSec: EXCEPTION occured %s at address: %p; physsec=%d",
                      {e.what(), nullptr, Sector}));
    }
    if (++CallCount % SampleWindow == 0) {
        AddDriveInfo(Sector);
        CallCount = 0;
    }
}

void TNTFSanalyser::AnalyseFileRecord(std::int64_t Sector, std::span<const std::uint8_t> Data,
                                      bool& FileHit) {
    // The record's allocated size when it is a plausible one, else the usual 1024 bytes; only the
    // record is copied, not the read-ahead behind it.
    std::size_t size = GetLE32(Data, 0x1C);
    if (size < 1024 || size > 4096 || (size & (size - 1)) != 0 || size > Data.size()) {
        size = 1024;
    }
    std::copy_n(Data.begin(), size, RecordBuf.begin());
    const std::span<std::uint8_t> record(RecordBuf.data(), size);
    TNTFSdrive::FixupRecord(record);
    if (const std::optional<TNTFSAttr> root =
            ParseDrive.FindAttributeSimple(record, ntfs::AttrIndexRoot, 0, IndexName);
        root && !root->NonResident && root->ValueLength >= 32) {
        IdxBytesPerBlock = GetLE32(root->Value(), 8);
        IdxClusPerBlock = root->Value()[12];
    }
    const std::optional<TNTFSFileName> name = ParseDrive.FindAttributeFileName(record);
    if (!name) {
        return;
    }
    // Every named record counts for the record spacing, system files too.
    FileHit = true;
    const std::optional<TNTFSAttr> data = ParseDrive.FindAttributeSimple(record, ntfs::AttrData);
    if (data && data->NonResident && data->FirstVCN == 0 && data->LastVCN >= 0 &&
        data->LastVCN < 0x7FFFFFFF && data->AllocatedSize > 0 &&
        data->AllocatedSize % (data->LastVCN + 1) == 0) {
        const std::int64_t bytes = data->AllocatedSize / (data->LastVCN + 1);
        if (bytes >= 512 && bytes <= 0x200000) {
            ClusterBytesSeen = static_cast<std::uint32_t>(bytes);
        }
    }
    if (!name->IsDirectory() && !data) {
        return;
    }
    const int system = SystemIndex(*name);
    if (system == 0 || system == 1) {
        const std::optional<TNTFSAttr> ownData = data;
        const ntfs::TNTFSRun run = ownData ? FirstRun(*ownData) : ntfs::TNTFSRun{};
        if (run.LCN >= 0) {
            if (system == 0) {
                Current.MFTsec = Sector;
                Current.MFTclus = run.LCN;
                Current.MFTclusCount =
                    static_cast<std::uint32_t>(std::min<std::uint64_t>(run.Count, 0xFFFFFFFF));
                Current.isMirror = true;
            } else {
                Current.MFTmirrSec = Sector;
                Current.MFTmirrClus = run.LCN;
                Current.MFTmirrClusCount =
                    static_cast<std::uint32_t>(std::min<std::uint64_t>(run.Count, 0xFFFFFFFF));
            }
        }
    } else if (system == 5) {
        Current.MFTrootsec = Sector;
    }
    if (system >= 0) {
        if (system >= 4) {
            Current.isMirror = false;
        }
        // The $MFT record starts a run of its own: what an earlier run left does not carry over.
        if (system == 0) {
            PrevWasSys = false;
            if (Current.MFTsec != Sector) {
                Current.MFTsec = 0; // its data run was unusable
            }
            Current.MFTmirrSec = 0;
            Current.MFTmirrClus = 0;
            Current.MFTmirrClusCount = 0;
            Current.MFTrootsec = 0;
        }
        SysRun = PrevWasSys ? SysRun + 1 : 1;
        PrevWasSys = true;
        if (SysRun > 3 && AddSysFileInfo()) {
            LogMsg(Format("TNTFSAnalyser.AddSysFileInfo: Adding system file info, MFTsec: %d, MFTclus: %d, "
                          "MFTclusCount: %d, MFTmirrSec: %d, MFTmirrClus: %d, MFTmirrClusCount: %d, "
                          "MFTrootsec: %d, isMirror: %d",
                          {Current.MFTsec, Current.MFTclus, Current.MFTclusCount, Current.MFTmirrSec,
                           Current.MFTmirrClus, Current.MFTmirrClusCount, Current.MFTrootsec,
                           Current.isMirror ? 1 : 0}));
        }
        return;
    }
    PrevWasSys = false;
    Current.MFTsec = 0;
    Current.MFTmirrSec = 0;
    Current.MFTrootsec = 0;
    SysRun = 0;
    const std::uint64_t parent = ntfs::RecordNumber(name->ParentRef);
    auto [slot, added] = ParentTable.emplace(parent, LostParents.size());
    if (added) {
        LostParents.push_back({parent, {}});
    }
    LostParents[slot->second].Records.push_back({Sector, name->IsDirectory()});
    ++(name->IsDirectory() ? DirCount : FileCount);
}

bool TNTFSanalyser::AddSysFileInfo() {
    for (TSysFileInfo& info : SysFileInfos) {
        if (info.MFTsec == Current.MFTsec && info.MFTclus == Current.MFTclus) {
            info = Current;
            return false;
        }
    }
    SysFileInfos.push_back(Current);
    return true;
}

void TNTFSanalyser::AddDriveInfo(std::int64_t Sector) {
    const std::uint32_t bytesPerSec = Device != nullptr ? Device->BytesPerSec : 0;
    if (MinFileDist != 0 && IdxClusPerBlock != 0 && IdxBytesPerBlock != 0 && bytesPerSec != 0) {
        const std::uint32_t spc = IdxBytesPerBlock / IdxClusPerBlock / bytesPerSec;
        // An index block smaller than a cluster counts 512-byte units instead of clusters: the cluster
        // size a non-resident attribute gave tells that case, which no geometry of ours can serve.
        if (ClusterBytesSeen != 0 && ClusterBytesSeen != spc * bytesPerSec) {
            LogMsg(
                Format("TNTFSAnalyser.AddDriveInfo: clusters of %d bytes at physsec=%d: no geometry sample",
                       {ClusterBytesSeen, Sector}));
        } else if (spc >= 1 && spc <= 8) {
            TDriveInfo sample;
            sample.SecPerClus = spc;
            sample.SecPerFileRecord = static_cast<std::uint32_t>(std::min<std::int64_t>(MinFileDist, 2));
            sample.SecPerIndexBlock = IdxBytesPerBlock / bytesPerSec;
            const auto same =
                std::find_if(DriveInfoList.begin(), DriveInfoList.end(), [&](const TDriveInfo& D) {
                    return D.SecPerClus == sample.SecPerClus &&
                           D.SecPerFileRecord == sample.SecPerFileRecord &&
                           D.SecPerIndexBlock == sample.SecPerIndexBlock;
                });
            if (same != DriveInfoList.end()) {
                same->LastSec = Sector;
                ++same->Count;
            } else {
                sample.FirstSec = Sector;
                sample.LastSec = Sector;
                sample.Count = 1;
                DriveInfoList.push_back(sample);
                LogMsg(Format("TNTFSAnalyser.AddDriveInfo: adding NTFSDRIVEINFO: physsec=%d secperclus=%d "
                              "SecPerFileRecord=%d SecPerIndexBlock=%d",
                              {Sector, sample.SecPerClus, sample.SecPerFileRecord, sample.SecPerIndexBlock}));
            }
        }
    }
    ResetWindow();
}

void TNTFSanalyser::AnalyseSecStop(IProgress* Progress) {
    LogMsgTimed("TNTFSAnalyser.AnalyseSecStop: entered...");
    // The window the scan ended in is sampled too: a volume smaller than one window has no other.
    if (LastSector >= 0 && CallCount != 0) {
        AddDriveInfo(LastSector);
        CallCount = 0;
    }
    try {
        BuildDrives(Progress);
    } catch (const std::exception& e) {
        LogMsg(
            Format("TNTFSAnalyser.AnalyseSecStop: EXCEPTION occured %s at address: %p", {e.what(), nullptr}));
    }
    LogMsg("TNTFSAnalyzer.AnalyseSecStop: done");
    LogMsg("");
    LostParents.clear();
    ParentTable.clear();
    RecordBuf.clear();
}

void TNTFSanalyser::BuildDrives(IProgress* Progress) {
    if (Device == nullptr) {
        return;
    }
    const TProgramContext* context = TProgramContext::Current();
    std::vector<std::unique_ptr<TNTFSdrive>> rebuilt;
    std::vector<std::int64_t> starts;
    for (std::size_t i = 0; i < SysFileInfos.size(); ++i) {
        const TSysFileInfo& info = SysFileInfos[i];
        // A mirror whose MFT was found too names that volume again; its own geometry would come from
        // the samples before it, which may belong to another volume.
        if (info.isMirror &&
            std::any_of(SysFileInfos.begin(), SysFileInfos.end(), [&](const TSysFileInfo& M) {
                return !M.isMirror && M.MFTsec > 0 && M.MFTsec < info.MFTsec && M.MFTclus == info.MFTclus &&
                       M.MFTmirrClus == info.MFTmirrClus;
            })) {
            LogMsg(Format("TNTFSAnalyser.AnalyseSecStop: item %d is the mirror of an MFT found", {i}));
            continue;
        }
        const TDriveInfo* geometry = ChooseGeometry(DriveInfoList, info);
        const std::int64_t clus = info.isMirror ? info.MFTmirrClus : info.MFTclus;
        if (geometry == nullptr || info.MFTsec <= 0 || (info.isMirror && info.MFTmirrSec <= 0) ||
            clus > info.MFTsec / geometry->SecPerClus) {
            continue;
        }
        const std::int64_t partOfs = info.MFTsec - clus * geometry->SecPerClus;
        if (partOfs < 0 || partOfs >= Device->TotalSec) {
            continue;
        }
        // The MFT and its mirror name the same volume: one pair of drives for it.
        if (std::find(starts.begin(), starts.end(), partOfs) != starts.end()) {
            LogMsg(
                Format("TNTFSAnalyser.AnalyseSecStop: item %d names the volume at %d again", {i, partOfs}));
            continue;
        }
        LogMsg(Format(info.isMirror ? "TNTFSAnalyser.AnalyseSecStop: item %d is mirror, creating drive"
                                    : "TNTFSAnalyser.AnalyseSecStop: item %d is non mirror, creating drive",
                      {i}));
        const std::int64_t sectors = Device->TotalSec - partOfs;
        const auto setUp = [&](TNTFSdrive& Drive, std::uint32_t Flags) {
            Drive.Device = Device;
            Drive.DriveFlags = Flags;
            Drive.PosBootSec = partOfs;
            Drive.PartOfs = partOfs;
            Drive.PartSectors = sectors;
            Drive.bootb = SyntheticBootSector(*geometry, info, sectors);
        };
        auto plain = std::make_unique<TNTFSdrive>();
        setUp(*plain, DriveRebuilt);
        if (plain->CalcDriveInfo(true)) {
            plain->Name += u" " + TR("NTFS (without BootSec)");
            plain->CreateRootDirs();
            if (context == nullptr || context->Options.UseClusBitmap) {
                plain->ReadBitmap();
            }
            plain->ReadBadClus();
            LogMsg(Format("TNTFSAnalyser.AnalyseSecStop: Adding drive without boot sector, PartOfs: %d, "
                          "SecPerClus: %d, MFTclus: %d, MFTmirrClus: %d, SecPerFileRecord: %d, "
                          "SecPerIndexBlock: %d",
                          {partOfs, geometry->SecPerClus, info.MFTclus, info.MFTmirrClus,
                           geometry->SecPerFileRecord, geometry->SecPerIndexBlock}));
            ++DrivesAdded;
            if (Drives != nullptr) {
                Drives->Add(std::move(plain));
            }
        }
        auto drive = std::make_unique<TNTFSdrive>();
        setUp(*drive, DriveFromScan);
        if (!drive->CalcDriveInfo(true)) {
            continue;
        }
        drive->Name += u" " + TR("NTFS (rebuilt)");
        drive->CreateRootDirs();
        // Its Root holds what the scan found; its Deleted tree would repeat the other drive's.
        drive->RootDir->Children.emplace();
        drive->DeletedDir->Children.emplace();
        starts.push_back(partOfs);
        rebuilt.push_back(std::move(drive));
    }
    if (rebuilt.empty()) {
        if (!SysFileInfos.empty()) {
            if (context != nullptr && context->Interaction != nullptr) {
                context->Interaction->ShowMessage(
                    TMessageKind::Error, std::u16string(),
                    TR("Could not detect NTFS-parameters on this drive. Please scan a larger area."));
            }
            LogMsg("TNTFSAnalyser.AnalyseSecStop: Could not detect NTFS drive info (scan area to small?) - "
                   "EXITING FULL SCAN");
        } else if (!LostParents.empty()) {
            LogMsg("TNTFSAnalyser.AnalyseSecStop: Could not find any $MFT or $MFTmirr - cannot recover NTFS "
                   "drive");
        }
        return;
    }

    if (Progress != nullptr) {
        Progress->Hide();
        Progress->StartStatus(TR("Full scan - Please wait..."), TR("Building drives..."), true, false, true);
        Progress->SetTotal(static_cast<std::int64_t>(LostParents.size()));
        Progress->SetStepSize(1);
        Progress->Show();
    }
    LogMsg(Format("TNTFSAnalyser.AnalyseSecStop: Assigning %d files to drives...", {FileCount + DirCount}));
    // Per drive, the folder standing for each parent record.
    std::vector<std::unordered_map<std::uint64_t, TNTFSDirectory*>> folders(rebuilt.size());
    for (const TLostParent& parent : LostParents) {
        if (Cancelled(Progress)) {
            break;
        }
        for (const TLostRecord& lost : parent.Records) {
            try {
                // The volume that starts closest below the record.
                std::size_t target = rebuilt.size();
                for (std::size_t d = 0; d < rebuilt.size(); ++d) {
                    if (rebuilt[d]->PartOfs < lost.Sector &&
                        (target == rebuilt.size() || rebuilt[d]->PartOfs > rebuilt[target]->PartOfs)) {
                        target = d;
                    }
                }
                if (target == rebuilt.size()) {
                    ++ItemsDropped;
                    continue;
                }
                TNTFSdrive& drive = *rebuilt[target];
                const std::int64_t sector = lost.Sector - drive.PartOfs;
                TRecordBuf record = drive.NewRecordBuf();
                if (!drive.ReadFileRecordatSector(record, sector)) {
                    continue;
                }
                const std::optional<TNTFSFileName> name = drive.FindAttributeFileName(record);
                if (!name) {
                    continue;
                }
                TNTFSDirectory*& folder = folders[target][parent.Ref];
                if (folder == nullptr) {
                    auto made = std::make_unique<TNTFSDirectory>();
                    made->MFTfileRef = parent.Ref;
                    const std::u16string number = u"MFT " + ToUtf16(std::to_string(parent.Ref));
                    made->Name = parent.Ref == RootRecord ? u"(" + TR("Root") + u") " + number : number;
                    made->ItemFlags = ItemLost;
                    made->Children.emplace();
                    folder = static_cast<TNTFSDirectory*>(drive.RootDir->AddChild(std::move(made)));
                }
                folder->AddNTFSfile(*name, false, record, 0);
                TCustomItem* item = folder->Children->empty() ? nullptr : folder->Children->back().get();
                // A record no longer in use (flags at 0x16, bit 0) was a deleted file or folder.
                const std::uint32_t deleted = (GetLE16(record, 0x16) & 1) == 0 ? ItemDeleted : 0u;
                if (auto* file = dynamic_cast<TNTFSFile*>(item)) {
                    file->MFTsec = sector;
                    file->ItemFlags |= ItemLost | deleted;
                } else if (auto* sub = dynamic_cast<TNTFSDirectory*>(item)) {
                    sub->MFTsec = sector;
                    sub->ItemFlags |= ItemLost | deleted;
                    sub->Children.emplace();
                    if (GetLE16(record, 4) >= 0x30) {
                        sub->MFTfileRef = GetLE32(record, 0x2C); // the record's own number (NTFS 3.1)
                    }
                }
            } catch (const std::exception& e) {
                LogMsg(Format("TNTFSAnalyser.AnalyseSecStop assigning files to drives - inner loop with k: "
                              "EXCEPTION occured %s at address: %p",
                              {e.what(), nullptr}));
            }
        }
        if (Progress != nullptr) {
            Progress->StepIt();
        }
    }
    if (ItemsDropped != 0) {
        LogMsg(
            Format("TNTFSAnalyser.AnalyseSecStop: %d records lie before every volume found and are dropped",
                   {ItemsDropped}));
    }

    LogMsg(Format("TNTFSAnalyser.AnalyseSecStop: Building directory structure for %d drives...",
                  {rebuilt.size()}));
    const bool rebuildFolders = context == nullptr || context->Options.RebuildFolderStruc;
    for (std::size_t n = 0; n < rebuilt.size(); ++n) {
        TNTFSdrive& drive = *rebuilt[n];
        auto& top = *drive.RootDir->Children;
        LogMsg(Format("TNTFSAnalyser.AnalyseSecStop: ------------DRIVE NUMBER %d -------------", {n}));
        LogMsg(Format("AnalyseSecStop: RoutDir.Children.Count= %d", {top.size()}));
        LogMsg(Format("AnalyseSecStop: Building directory structure for drive with PartOfs %d...",
                      {drive.PartOfs}));
        if (!rebuildFolders) {
            LogMsg("TNTFSAnalyser.AnalyseSecStop: skipping rebuild folder struc");
        } else {
            if (Progress != nullptr) {
                Progress->SetTotal(static_cast<std::int64_t>(top.size()));
                Progress->SetStatusTexts(TR("Full scan - Please wait..."),
                                         TR("Building directory structure..."), TR("Drive: ") + drive.Name,
                                         Format(TR("Phase %d of %d"), {1, 2}));
            }
            // Phase 1: each folder found reads its own index; the table finds it by its record number.
            std::unordered_map<std::uint64_t, TNTFSDirectory*> table;
            for (const std::unique_ptr<TCustomItem>& t : top) {
                auto* holder = dynamic_cast<TNTFSDirectory*>(t.get());
                if (holder == nullptr || !holder->Children || Cancelled(Progress)) {
                    continue;
                }
                try {
                    for (const std::unique_ptr<TCustomItem>& c : *holder->Children) {
                        if (auto* folder = dynamic_cast<TNTFSDirectory*>(c.get())) {
                            drive.ReadLostDirectory(*folder);
                            if (folder->MFTfileRef != 0) {
                                table.emplace(folder->MFTfileRef, folder);
                            }
                        }
                    }
                } catch (const std::exception& e) {
                    LogMsg(Format("TNTFSAnalyser.AnalyseSecStop - building dir structure PHASE 1: EXCEPTION "
                                  "occured %s at address: %p",
                                  {e.what(), nullptr}));
                }
                if (Progress != nullptr) {
                    Progress->StepIt();
                }
            }
            LogMsgTimed("AnalyseSecStop: Merging directory structure for current drive...");
            if (Progress != nullptr) {
                Progress->SetStatusTexts(TR("Full scan - Please wait..."),
                                         TR("Building directory structure..."), TR("Drive: ") + drive.Name,
                                         Format(TR("Phase %d of %d"), {2, 2}));
            }
            // Phase 2: each "MFT n" folder moves into the folder found for record n.
            TNTFSdrive::MergeLostPlaceholders(top, table, "TNTFSAnalyser.AnalyseSecStop", Progress);
        }
        LogMsg("TNTFSAnalyser.AnalyseSecStop: Freeing up memory");
        LogMsg("TNTFSAnalyser.AnalyseSecStop: calling getitemscount ");
        std::int64_t dirs = 0;
        std::int64_t files = 0;
        drive.RootDir->CountItems(dirs, files, true);
        drive.Name += Format(u", %d ", {files}) + TR("Files");
        LogMsg(Format(
            "TNTFSAnalyser.AnalyseSecStop: Adding drive withPartOfs: %d, TotDirCount: %d, TotFileCount: %d",
            {drive.PartOfs, dirs, files}));
        LogMsg(Format("TNTFSAnalyser.AnalyseSecStop: rebuild folder for drive nr %d: \"%s\" done ",
                      {n, drive.Name}));
        LogMsg("TNTFSAnalyser.AnalyseSecStop: " + Dashes);
        ++DrivesAdded;
        if (Drives != nullptr) {
            Drives->Add(std::move(rebuilt[n]));
        }
    }
}

} // namespace recovery
