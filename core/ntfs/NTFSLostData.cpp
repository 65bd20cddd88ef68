// The lost-data scan of a mounted NTFS volume: the free clusters are read in blocks of up to 128
// clusters, every record slot that holds an MFT file record the MFT no longer reaches becomes an item
// below "Lost" in a folder named after its parent record ("MFT n"), and, when asked, the folder
// structure is rebuilt from the indexes of the folders found.
#include "core/config/Translation.h"
#include "core/diskio/ByteReader.h"
#include "core/diskio/Device.h"
#include "core/model/TreeMerge.h"
#include "core/model/Wildcard.h"
#include "core/ntfs/NTFSDirectory.h"
#include "core/ntfs/NTFSFile.h"
#include "core/ntfs/NTFSdrive.h"
#include "core/raw/ProgramSignatures.h"
#include "core/raw/RawAnalyser.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"
#include "core/startup/Progress.h"
#include "core/startup/UserInteraction.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace recovery {

namespace {

using ntfs::TNTFSAttr;
using ntfs::TNTFSFileName;

constexpr std::uint64_t RootRecord = 5;
constexpr std::uint64_t FirstUserRecord = 16;
constexpr std::int64_t BlockClusters = 128;
const std::string Dashes(69, '-');

// The system files of the root folder; their records are never lost data.
bool IsSystemName(const std::u16string& Name) {
    static const char16_t* const names[] = {u"$MFT",    u"$MFTMirr", u"$LogFile", u"$Volume",  u"$AttrDef",
                                            u".",       u"$Bitmap",  u"$Boot",    u"$BadClus", u"$Quota",
                                            u"$UpCase", u"$Secure",  u"$Extend",  u"$Reparse"};
    return std::any_of(std::begin(names), std::end(names), [&](const char16_t* N) { return Name == N; });
}

bool MatchesMask(const TOptions& Options, const std::u16string& Name) {
    return std::any_of(Options.FindFilesMaskList.begin(), Options.FindFilesMaskList.end(),
                       [&](const std::u16string& Mask) { return MatchWildcard(Name, Mask, false); });
}

// The working state of one scan: the folders under Lost by the parent record they stand for.
class TLostScan {
public:
    TLostScan(TNTFSdrive& Drive, TNTFSDirectory& Lost) : Drive(Drive), Lost(Lost) {}

    TNTFSDirectory& GetLostParent(std::uint64_t Ref) {
        if (const auto found = ParentTable.find(Ref); found != ParentTable.end()) {
            return *found->second;
        }
        auto folder = std::make_unique<TNTFSDirectory>();
        folder->MFTfileRef = Ref;
        const std::u16string name = u"MFT " + ToUtf16(std::to_string(Ref));
        folder->Name = Ref == RootRecord ? u"(" + TR("Root") + u") " + name : name;
        folder->ItemFlags = ItemLost;
        folder->Children.emplace();
        auto* added = static_cast<TNTFSDirectory*>(Lost.AddChild(std::move(folder)));
        ParentTable.emplace(Ref, added);
        return *added;
    }

    TNTFSdrive& Drive;
    TNTFSDirectory& Lost;
    std::unordered_map<std::uint64_t, TNTFSDirectory*> ParentTable;
};

} // namespace

void TNTFSdrive::ReadLostDirectory(TNTFSDirectory& Folder) {
    Folder.Children.emplace();
    const TProgramContext* context = TProgramContext::Current();
    const bool masked = context != nullptr && context->Options.FindFilesMaskEnabled;
    TRecordBuf record = NewRecordBuf();
    try {
        Folder.ForEachNTFSDirEntry(
            [&](std::uint64_t Ref, std::span<const std::uint8_t>, const TNTFSFileName& Name) {
                if (Folder.MFTfileRef == 0) {
                    Folder.MFTfileRef = ntfs::RecordNumber(Name.ParentRef);
                }
                const std::uint64_t number = ntfs::RecordNumber(Ref);
                if (number < FirstUserRecord || (Name.Namespace != ntfs::NamespaceWin32 &&
                                                 Name.Namespace != ntfs::NamespaceWin32AndDos)) {
                    return true;
                }
                if (masked && !Name.IsDirectory() && !MatchesMask(context->Options, Name.Name)) {
                    return true;
                }
                // An index entry of a lost folder names a record of the MFT as it was: the record of
                // that number now may belong to another file. Only a record that still carries this
                // name below this folder is taken; the others come back through the scan, by sector.
                std::optional<TNTFSFileName> now;
                if (number <= 0xFFFFFFFFu && ReadFileRecord(static_cast<std::uint32_t>(number), record)) {
                    now = FindAttributeFileName(record);
                }
                if (!now || now->Name != Name.Name ||
                    ntfs::RecordNumber(now->ParentRef) != ntfs::RecordNumber(Name.ParentRef)) {
                    return true;
                }
                Folder.AddNTFSfile(Name, false, record, number);
                if (auto* sub = dynamic_cast<TNTFSDirectory*>(Folder.Children->back().get())) {
                    sub->Children.emplace(); // its own index is not walked from here
                }
                return true;
            },
            false);
    } catch (const std::exception& e) {
        LogMsg(
            Format("TNTFSdrive.ReadLostDirectory: EXCEPTION occured %s at address %p", {e.what(), nullptr}));
        Folder.Children.emplace();
    }
}

bool TNTFSdrive::FindLostData(const TLostDataRequest& Request) {
    auto* lostDir = dynamic_cast<TNTFSDirectory*>(LostDir.get());
    if (lostDir == nullptr || Device == nullptr || BytesPerFileRecord == 0 || SecPerFileRecord == 0 ||
        Boot.SectorsPerCluster == 0 || CountOfClusters < 2 || (DriveFlags & DriveUnusable) != 0) {
        LogMsg("TNTFSdrive.FindLostData: the drive is not mounted");
        return false;
    }
    const std::int64_t maxCluster = std::min<std::int64_t>(CountOfClusters - 1, 0xFFFFFFFF);
    std::int64_t first = Request.HasRange ? Request.FirstCluster : 1;
    std::int64_t last = Request.HasRange ? Request.LastCluster : maxCluster;
    TProgramContext* context = TProgramContext::Current();
    if (Request.AskRange && context != nullptr && context->Interaction != nullptr) {
        const std::optional<TClusterRange> chosen =
            context->Interaction->AskClusterRange({1, maxCluster, BytesPerClus});
        if (!chosen) {
            LogMsg("TNTFSdrive.FindLostData: range dialog cancelled");
            return false;
        }
        first = chosen->First;
        last = chosen->Last;
    }
    if (first > last) {
        LogMsg(Format("TNTFSdrive.FindLostData: range %d - %d is reversed, nothing searched", {first, last}));
        return false;
    }
    // The scan map is sized from the volume, so a range beyond it is cut to the volume's clusters.
    if (first < 1 || last > maxCluster) {
        LogMsg(Format("TNTFSdrive.FindLostData: range %d - %d clamped to the volume's clusters 1 - %d",
                      {first, last, maxCluster}));
        first = std::max<std::int64_t>(first, 1);
        last = std::min(last, maxCluster);
        if (first > last) {
            return false;
        }
    }
    LogMsg("TNTFSdrive.FindLostData: entered " + Dashes);
    LogMsgTimed(
        Format("TNTFSdrive.FindLostData: user selected findLostData (cluster %d - %d)...", {first, last}));
    lostDir->Children.emplace();
    lostDir->TreeFilled = false;
    if (OtherLostDir) {
        OtherLostDir->Children.emplace();
        OtherLostDir->TreeFilled = false;
    }
    IProgress* progress = context != nullptr ? context->Progress : nullptr;
    const auto cancelled = [progress] { return progress != nullptr && progress->Cancelled(); };
    if (progress != nullptr) {
        progress->StartStatus(TR("Find lost data - Please wait..."), std::u16string(), false, true, true);
        progress->SetTotal(last - first + 1);
        progress->SetStepSize(1);
        progress->SetUpdateInterval(500);
        progress->Show();
    }
    const bool cacheBefore = Device->SetCacheEnabled(true);

    // One bit per cluster 0 to the volume's last: in use, or scanned already.
    std::vector<std::uint8_t> scanMap(
        std::max(ClusBitmap.size(), static_cast<std::size_t>(maxCluster / 8 + 1)), 0);
    const auto isSet = [&](std::int64_t C) {
        return (scanMap[static_cast<std::size_t>(C / 8)] >> (C % 8)) & 1;
    };
    const auto set = [&](std::int64_t C) {
        scanMap[static_cast<std::size_t>(C / 8)] =
            static_cast<std::uint8_t>(scanMap[static_cast<std::size_t>(C / 8)] | (1u << (C % 8)));
    };
    TRecordBuf record = NewRecordBuf();
    TRecordBuf other = NewRecordBuf();
    if (!ClusBitmap.empty()) {
        LogMsg(Format("TNTFSdrive.FindLostData: copying MFT $bitmap data... clusBitmapSize=%d",
                      {ClusBitmap.size()}));
        std::copy(ClusBitmap.begin(), ClusBitmap.end(), scanMap.begin());
    } else {
        // Without a cluster bitmap only the first data cluster of each record in use is known.
        LogMsg("TNTFSdrive.FindLostData: marking system files as scanned...");
        LogMsg("TNTFSdrive.FindLostData: Marking all MFT entries as scanned, as their are not lost data...");
        const std::optional<TNTFSAttr> mftData = FindAttributeSimple(MFTRecord, ntfs::AttrData);
        const std::uint64_t entries =
            mftData ? static_cast<std::uint64_t>(std::max<std::int64_t>(mftData->AttrDataSize(), 0)) /
                          BytesPerFileRecord
                    : 0;
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(entries, 0xFFFFFFFFu));
        LogMsg(Format("TNTFSdrive.FindLostData: MFT entries: %d", {n}));
        for (std::uint32_t k = 0; k < n && !cancelled(); ++k) {
            if (progress != nullptr && progress->UpdateDue()) {
                progress->SetStatusTexts(TR("Scanning:"), TR("MFT entry:") + Format(u" %d / %d", {k, n}));
            }
            if (!ReadFileRecord(k, record)) {
                continue;
            }
            const std::optional<TNTFSFileName> name = FindAttributeFileName(record);
            std::optional<TNTFSAttr> attr;
            if (name && !name->IsDirectory()) {
                attr = FindAttribute(record, ntfs::AttrData, 0, 0, other);
            } else if (!name) {
                attr = FindAttribute(record, ntfs::AttrIndexAllocation, 0, 0, other);
            }
            if (attr && attr->NonResident) {
                const std::int64_t c = FirstDataLCN(*attr);
                if (c > 0 && c >= first && c <= last) {
                    set(c);
                }
            }
        }
    }
    std::int64_t unused = 0;
    for (std::int64_t c = 0; c < maxCluster; ++c) {
        unused += isSet(c) ? 0 : 1;
    }
    LogMsg(Format(
        "TNTFSdrive.FindLostData: cluscount=%d, clusUnusedCount=%d (unused clusters will be scanned now)",
        {maxCluster, unused}));
    if (progress != nullptr) {
        progress->SetTotal(unused);
    }
    LogMsg(Format("TNTFSdrive.FindLostData: used clusters: %d of %d", {maxCluster - unused, maxCluster}));
    LogMsgTimed("TNTFSdrive.FindLostData: Now find (really) lost data...");

    const std::uint32_t sectorsPerCluster = Boot.SectorsPerCluster;
    const std::uint32_t bytesPerSector = Device->BytesPerSec;
    const std::uint32_t recordsPerCluster = std::max<std::uint32_t>(1, sectorsPerCluster / SecPerFileRecord);
    LogMsg(Format("TNTFSdrive.FindLostData: MaxRecPerCluster=%d BytesPerCluster=%d BytesPerFileRecord=%d",
                  {recordsPerCluster, BytesPerClus, BytesPerFileRecord}));
    std::vector<std::uint8_t> block(static_cast<std::size_t>(BlockClusters) * sectorsPerCluster *
                                    bytesPerSector);
    std::int64_t blockStart = -1; // the first cluster of the block read, -1 for none
    std::int64_t blockCount = 0;
    int errorCount = 0;
    std::int64_t dirsFound = 0;
    std::int64_t filesFound = 0;
    std::int64_t skipped = 0;
    TLostScan scan(*this, *lostDir);
    // With FindLostFiles, clusters that start no MFT record go through the raw analyser into "Other Lost".
    std::unique_ptr<TRawAnalyser> raw;
    if (context != nullptr && context->Options.FindLostFiles && OtherLostDir) {
        if (const TFileSigDataBase* signatures = ProgramSignatures(*context)) {
            raw = std::make_unique<TRawAnalyser>(*signatures, nullptr);
            raw->AnalyseSecStart(*this, *OtherLostDir);
        }
    }
    const bool masked = context != nullptr && context->Options.FindFilesMaskEnabled;
    std::int64_t i = first;
    bool stopped = false;
    for (; i <= last && !stopped; ++i) {
        if (progress != nullptr && progress->UpdateDue()) {
            progress->SetStatusTexts(
                TR("Find lost data - Please wait..."), Format(TR("Lost directories found: %D"), {dirsFound}),
                Format(TR("Lost files found: %D"), {filesFound}), Format(TR("Scanning cluster %D"), {i}));
        }
        if (cancelled()) {
            break;
        }
        if (isSet(i)) {
            ++skipped;
            continue;
        }
        if (progress != nullptr) {
            progress->StepIt();
        }
        set(i);
        // The block holds the clusters from blockStart on; a cluster outside it starts a new one. A read
        // error steps ahead by growing distances until a block reads or the range is left.
        while (blockStart < 0 || i >= blockStart + blockCount) {
            const std::int64_t count = std::min<std::int64_t>(last - i + 1, BlockClusters);
            if (ReadSec(static_cast<std::uint32_t>(count * sectorsPerCluster),
                        std::span(block.data(),
                                  static_cast<std::size_t>(count) * sectorsPerCluster * bytesPerSector),
                        true, i * sectorsPerCluster)) {
                blockStart = i;
                blockCount = count;
                errorCount = 0;
                break;
            }
            ++errorCount;
            LogMsg(Format("TNTFSdrive.FindLostData: error reading cluster block-scanclus=%d clustoread=%d - "
                          "MoveToReadableArea",
                          {i, count}));
            if (!MoveToReadableArea(i, errorCount, last)) {
                LogMsg(Format(
                    "TNTFSdrive.FindLostData: to many read errors (errorCount=%d) / scanSec %d is near "
                    "endSec %d - giving up!scanclus=%d clustoread=%d",
                    {errorCount, i * sectorsPerCluster, last * sectorsPerCluster, i, count}));
                stopped = true;
                break;
            }
            set(i);
        }
        if (stopped) {
            break;
        }
        try {
            const std::size_t clusterOffset =
                static_cast<std::size_t>(i - blockStart) * sectorsPerCluster * bytesPerSector;
            const std::size_t blockBytes =
                static_cast<std::size_t>(blockCount) * sectorsPerCluster * bytesPerSector;
            for (std::uint32_t s = 0; s < recordsPerCluster; ++s) {
                const std::size_t at =
                    clusterOffset + static_cast<std::size_t>(s) * SecPerFileRecord * bytesPerSector;
                // Only a record that lies wholly inside the block read.
                if (at > blockBytes || BytesPerFileRecord > blockBytes - at) {
                    break;
                }
                if (std::memcmp(block.data() + at, "FILE", 4) != 0) {
                    // The raw analyser looks at the data from this cluster to the end of the block.
                    if (s == 0 && raw) {
                        const std::int64_t before = raw->FilesFound();
                        raw->AnalyseSec(*Device, i * sectorsPerCluster,
                                        std::span<const std::uint8_t>(block).subspan(
                                            clusterOffset, blockBytes - clusterOffset));
                        filesFound += raw->FilesFound() - before;
                    }
                    continue;
                }
                std::copy_n(block.begin() + static_cast<std::ptrdiff_t>(at), BytesPerFileRecord,
                            record.begin());
                FixupRecord(record);
                const std::optional<TNTFSFileName> name = FindAttributeFileName(record);
                if (!name) {
                    continue;
                }
                const std::uint64_t parent = ntfs::RecordNumber(name->ParentRef);
                bool accept = !(parent == RootRecord && IsSystemName(name->Name));
                bool zeroSize = false;
                if (accept && !name->IsDirectory()) {
                    const std::optional<TNTFSAttr> data = FindAttribute(record, ntfs::AttrData, 0, 0, other);
                    if (data) {
                        zeroSize = name->RealSize == 0;
                    } else {
                        accept = false;
                    }
                    if (accept && masked && !MatchesMask(context->Options, name->Name)) {
                        accept = false;
                    }
                }
                if (!accept) {
                    continue;
                }
                TNTFSDirectory& folder = scan.GetLostParent(parent);
                folder.AddNTFSfile(*name, zeroSize, record, 0);
                TCustomItem* added = folder.Children->empty() ? nullptr : folder.Children->back().get();
                const std::int64_t sector =
                    i * sectorsPerCluster + static_cast<std::int64_t>(s) * SecPerFileRecord;
                if (auto* file = dynamic_cast<TNTFSFile*>(added)) {
                    file->MFTsec = sector;
                    file->ItemFlags |= ItemLost;
                    ++filesFound;
                } else if (auto* sub = dynamic_cast<TNTFSDirectory*>(added)) {
                    sub->MFTsec = sector;
                    sub->ItemFlags |= ItemLost;
                    // Read through ReadLostDirectory only: its entries name records of an older MFT.
                    sub->Children.emplace();
                    TByteReader header(record);
                    if (header.U16At(4) >= 0x30) {
                        sub->MFTfileRef = header.U32At(0x2C); // the record's own number (NTFS 3.1)
                    }
                    ++dirsFound;
                }
            }
        } catch (const std::exception& e) {
            LogMsgTimed(
                Format("TNTFSdirectory.Findlostdata (clusterscan): EXCEPTION occured %s at address %p",
                       {e.what(), nullptr}));
        }
    }
    LogMsgTimed(Format("TNTFSdirectory.Findlostdata: clusToScan=%d, skipClusCount=%d", {unused, skipped}));
    if (raw) {
        if (progress != nullptr) {
            progress->SetStatusTexts(TR("Find lost data - Please wait..."),
                                     TR("Detecting .MOF files (mainly Office files)"),
                                     Format(TR("Lost directories found: %D"), {dirsFound}),
                                     Format(TR("Lost files found: %D"), {filesFound}));
        }
        raw->AnalyseSecStop(false);
    }
    if (cancelled()) {
        LogMsg(Format("TNTFSdrive.FindLostData: user canceled at cluster: %d", {i}));
    } else {
        LogMsg("TNTFSdrive.FindLostData: ...done with scanning clusters");
    }
    LogMsg(Format("TNTFSdrive.FindLostData: %d clusters skipped, %d sectors skipped", {skipped, 0}));
    LogMsgTimed(Format("TNTFSdrive.FindLostData: %d items found", {lostDir->Children->size()}));

    if (context != nullptr && context->Options.RebuildFolderStruc && !cancelled()) {
        LogMsg("TNTFSdrive.FindLostData: Building dir structure: Adding lost directories' children...");
        Device->SetCacheEnabled(false);
        if (progress != nullptr) {
            progress->SetTotal(static_cast<std::int64_t>(lostDir->Children->size()));
            progress->SetStatusTexts(TR("Find lost data - Please wait..."),
                                     TR("Building directory structure..."),
                                     Format(TR("Phase %d of %d"), {1, 2}));
        }
        std::unordered_map<std::uint64_t, TNTFSDirectory*> dirTable;
        try {
            for (const std::unique_ptr<TCustomItem>& p : *lostDir->Children) {
                if (cancelled()) {
                    break;
                }
                auto* parentFolder = dynamic_cast<TNTFSDirectory*>(p.get());
                if (parentFolder == nullptr || !parentFolder->Children) {
                    continue;
                }
                for (const std::unique_ptr<TCustomItem>& c : *parentFolder->Children) {
                    auto* folder = dynamic_cast<TNTFSDirectory*>(c.get());
                    if (folder == nullptr) {
                        continue;
                    }
                    ReadLostDirectory(*folder);
                    if (folder->MFTfileRef != 0) {
                        dirTable.emplace(folder->MFTfileRef, folder);
                    }
                }
                if (progress != nullptr) {
                    progress->StepIt();
                }
            }
        } catch (const std::exception& e) {
            LogMsg(
                Format("TNTFSdirectory.FindLostData: (Adding lost dirs) EXCEPTION occured %s at address %p",
                       {e.what(), nullptr}));
        }
        if (!cancelled()) {
            LogMsgTimed("TNTFSdrive.FindLostData: Building dir structure: Merging lost directories...");
            if (progress != nullptr) {
                progress->SetTotal(dirsFound);
                progress->SetStatusTexts(TR("Find lost data - Please wait..."),
                                         TR("Building directory structure..."),
                                         Format(TR("Phase %d of %d"), {2, 2}));
            }
            MergeLostPlaceholders(*lostDir->Children, dirTable, "TNTFSdrive.FindLostData", progress);
        }
    }
    LogMsgTimed("TNTFSdrive.FindLostData: done " + Dashes);
    LogMsg("");
    Device->SetCacheEnabled(cacheBefore);
    if (progress != nullptr) {
        progress->Hide();
    }
    return true;
}

void TNTFSdrive::MergeLostPlaceholders(std::vector<std::unique_ptr<TCustomItem>>& Top,
                                       const std::unordered_map<std::uint64_t, TNTFSDirectory*>& Folders,
                                       const char* Caller, IProgress* Progress) {
    std::vector<TNTFSDirectory*> placeholders;
    for (const std::unique_ptr<TCustomItem>& p : Top) {
        if (auto* folder = dynamic_cast<TNTFSDirectory*>(p.get())) {
            placeholders.push_back(folder);
        }
    }
    const auto replaceable = [](TCustomItem& Moved, TCustomItem& Existing) {
        // Only an entry read from an index gives way, to the record the scan found for it.
        auto* existingFile = dynamic_cast<TNTFSFile*>(&Existing);
        auto* existingFolder = dynamic_cast<TNTFSDirectory*>(&Existing);
        const bool fromIndex = (existingFile != nullptr && existingFile->MFTsec == 0) ||
                               (existingFolder != nullptr && existingFolder->MFTsec == 0);
        if (fromIndex && existingFile != nullptr) {
            if (auto* movedFile = dynamic_cast<TNTFSFile*>(&Moved)) {
                movedFile->MFTfileRef = existingFile->MFTfileRef;
            }
        }
        return fromIndex;
    };
    for (std::size_t n = 0; n < placeholders.size(); ++n) {
        if (Progress != nullptr && Progress->Cancelled()) {
            break;
        }
        TNTFSDirectory* p = placeholders[n];
        try {
            const auto found = Folders.find(p->MFTfileRef);
            if (found != Folders.end()) {
                TNTFSDirectory* target = found->second;
                if (target != p && target->Parent != p && p->Children && !p->Children->empty() &&
                    MergeChildrenInto(*p, *target, Caller, replaceable)) {
                    std::erase_if(Top,
                                  [p](const std::unique_ptr<TCustomItem>& Item) { return Item.get() == p; });
                }
            }
            if (Progress != nullptr) {
                Progress->StepIt();
            }
        } catch (const std::exception& e) {
            LogMsg(Format("%s: (merging folders) EXCEPTION occured %s at address %p; i=%d",
                          {Caller, e.what(), nullptr, n}));
        }
    }
}

} // namespace recovery
