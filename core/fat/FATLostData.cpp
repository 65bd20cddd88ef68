// The lost-data search of a mounted FAT volume: every cluster the live tree accounts for is marked
// first, then each remaining cluster of the range is tested for directory data. What starts a folder,
// holds a root or continues a folder becomes a lost directory under "Lost", read on demand.
#include "core/config/Translation.h"
#include "core/diskio/Device.h"
#include "core/fat/FATChecks.h"
#include "core/fat/FATDirectory.h"
#include "core/fat/FATdrive.h"
#include "core/raw/ProgramSignatures.h"
#include "core/raw/RawAnalyser.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"
#include "core/startup/Progress.h"
#include "core/startup/UserInteraction.h"

#include <algorithm>
#include <bit>
#include <string>

namespace recovery {

namespace {

const std::string DashLine(69, '-');

IProgress* CurrentProgress() {
    TProgramContext* context = TProgramContext::Current();
    return context != nullptr ? context->Progress : nullptr;
}

bool IsDotName(std::span<const std::uint8_t> Rec) {
    return Rec[0] == '.' && (Rec[1] == ' ' || (Rec[1] == '.' && Rec[2] == ' '));
}

// Lost directories and files among the children of Lost (its folders hold the finds).
std::int64_t CountLost(const TCustomDirectory& Lost, bool Directories) {
    std::int64_t count = 0;
    if (Lost.Children) {
        for (const auto& child : *Lost.Children) {
            count += child->IsDirectory() == Directories ? 1 : 0;
        }
    }
    return count;
}

} // namespace

bool TFATdrive::IsMarked(std::uint32_t Cluster) const {
    const std::size_t byte = Cluster / 8u;
    return byte >= LostMarks.size() || (LostMarks[byte] & (1u << (Cluster % 8u))) != 0;
}

void TFATdrive::SetMark(std::uint32_t Cluster) {
    const std::size_t byte = Cluster / 8u;
    if (byte < LostMarks.size()) {
        LostMarks[byte] = static_cast<std::uint8_t>(LostMarks[byte] | (1u << (Cluster % 8u)));
    }
}

void TFATdrive::RemoveFromLost(std::uint32_t Key, std::uint32_t Key2) {
    if (!LostDir || !LostDir->Children) {
        return;
    }
    TItemList& children = *LostDir->Children;
    const auto removed = std::remove_if(children.begin(), children.end(), [&](const auto& Child) {
        const auto* directory = dynamic_cast<const TFATDirectory*>(Child.get());
        if (directory == nullptr) {
            return false;
        }
        return directory->FirstCluster != 0 ? directory->FirstCluster == Key
                                            : (Key2 != 0 && directory->FirstSector == Key2);
    });
    if (removed != children.end()) {
        LogMsg(Format("TFATdrive.RemoveFromLost: lost directory at cluster %u / sector %u is reached from "
                      "a marked tree, taken out of Lost",
                      {Key, Key2}),
               2);
        children.erase(removed, children.end());
    }
}

std::uint32_t TFATdrive::MarkDirTree(std::uint32_t Cluster, std::uint32_t Sector, bool Remove) {
    struct TPending {
        std::uint32_t Cluster;
        std::uint32_t Sector;
        bool Remove;
        int Depth;
    };
    IProgress* progress = CurrentProgress();
    const std::uint64_t lastCluster = static_cast<std::uint64_t>(CountOfClusters) + 1;
    const auto inVolume = [&](std::uint32_t C) { return C >= 2 && C <= lastCluster; };
    std::uint32_t endSector = Sector;
    // An explicit stack: a damaged volume may nest folders deeper than any call stack should go.
    std::vector<TPending> pending{{Cluster, Sector, Remove, 0}};
    while (!pending.empty()) {
        if (progress != nullptr && progress->Cancelled()) {
            break;
        }
        const TPending at = pending.back();
        pending.pop_back();
        if (progress != nullptr && progress->UpdateDue()) {
            progress->SetStatusTexts(TR("Find lost data - Please wait..."),
                                     at.Cluster != 0
                                         ? Format(TR("Scanning cluster %d (sub-directory)"), {at.Cluster})
                                         : Format(TR("Scanning sector %d (sub-directory)"), {at.Sector}));
        }
        SetMark(at.Cluster);
        if (at.Remove) {
            RemoveFromLost(at.Cluster, at.Sector);
        }
        fat::TRecordCursor cursor(*this, at.Cluster, at.Sector, FATInUse != 0);
        std::uint32_t current = at.Cluster;
        std::u16string name;
        std::array<std::uint8_t, 32> rec{};
        bool longName = false;
        while (fat::GetNextEntry(cursor, true, name, rec, longName)) {
            if (cursor.Cluster != current) {
                // The walk moves on along the chain the FAT holds; over a free entry (a deleted or
                // lost folder) only into a cluster that holds directory records, never into file data.
                if (!inVolume(cursor.Cluster)) {
                    break;
                }
                const std::uint32_t next =
                    FATInUse != 0 ? GetFAT(current, static_cast<std::uint8_t>(FATInUse - 1)) : 0;
                const bool chained = next == cursor.Cluster;
                std::uint32_t up = 0;
                const bool guessed = fat::GetClusterKind(FATtype, next) == ClusterFree &&
                                     !IsMarked(cursor.Cluster) &&
                                     !fat::IsSubDirStart(*this, cursor.Cluster, up, 0) &&
                                     fat::IsDirCluster(*this, cursor.Cluster, 0);
                if (!chained && !guessed) {
                    break;
                }
                SetMark(cursor.Cluster);
                current = cursor.Cluster;
            }
            if (at.Cluster == 0) {
                endSector = std::max(endSector, cursor.Sector);
            }
            if (!fat::IsValidDirEntry(rec, CountOfClusters)) {
                continue;
            }
            const std::uint32_t first = (static_cast<std::uint32_t>(rec[21]) << 24) |
                                        (static_cast<std::uint32_t>(rec[20]) << 16) |
                                        (static_cast<std::uint32_t>(rec[27]) << 8) | rec[26];
            const std::uint8_t attr = rec[11];
            if ((attr & 0x10) != 0) {
                std::uint32_t up = 0;
                if (!IsDotName(rec) && inVolume(first) && !IsMarked(first) && at.Depth + 1 < MaxDirDepth &&
                    fat::IsSubDirStart(*this, first, up, 0)) {
                    SetMark(first);
                    pending.push_back({first, 0, true, at.Depth + 1});
                }
                continue;
            }
            if ((attr & 0x08) != 0 || first < 2) {
                continue;
            }
            RemoveFromLost(first, 0);
            if (FATInUse == 0) {
                if (inVolume(first)) {
                    SetMark(first);
                }
                continue;
            }
            // The file's chain in the FAT in use, bounded by the volume's cluster count.
            std::uint32_t c = first;
            for (std::uint32_t steps = 0; steps < CountOfClusters && inVolume(c) && !IsMarked(c); ++steps) {
                SetMark(c);
                const std::uint32_t value = GetFAT(c, static_cast<std::uint8_t>(FATInUse - 1));
                if (fat::GetClusterKind(FATtype, value) != ClusterInUse) {
                    break;
                }
                c = value;
            }
        }
    }
    return endSector;
}

std::uint32_t TFATdrive::AddLostDirectory(std::u16string DirName, std::uint32_t Cluster,
                                          std::uint32_t Sector) {
    auto directory = std::make_unique<TFATDirectory>();
    directory->Name = std::move(DirName);
    directory->ItemFlags = ItemLost;
    directory->FirstCluster = Cluster;
    directory->FirstSector = Sector;
    LostDir->AddChild(std::move(directory));
    return MarkDirTree(Cluster, Sector, false);
}

bool TFATdrive::FindLostData(const TLostDataRequest& Request) {
    if (!Mounted || CountOfClusters == 0 || Device == nullptr || !LostDir) {
        LogMsg("TFATdrive.FindLostData: the drive is not mounted");
        return false;
    }
    const std::int64_t volumeFirst = 2;
    const std::int64_t volumeLast = static_cast<std::int64_t>(CountOfClusters) + 1;
    std::int64_t first = Request.HasRange ? Request.FirstCluster : volumeFirst;
    std::int64_t last = Request.HasRange ? Request.LastCluster : volumeLast;
    TProgramContext* context = TProgramContext::Current();
    if (Request.AskRange && context != nullptr && context->Interaction != nullptr) {
        const std::optional<TClusterRange> chosen =
            context->Interaction->AskClusterRange({volumeFirst, volumeLast, BytePerClus});
        if (!chosen) {
            LogMsg("TFATdrive.FindLostData: range dialog cancelled");
            return false;
        }
        first = chosen->First;
        last = chosen->Last;
    }
    if (first > last) {
        LogMsg(Format("TFATdrive.FindLostData: range %d - %d is reversed, nothing searched", {first, last}));
        return false;
    }
    // The marks are sized from the volume, so a range beyond it is cut to the volume's clusters.
    if (first < volumeFirst || last > volumeLast) {
        LogMsg(Format("TFATdrive.FindLostData: range %d - %d clamped to the volume's clusters %d - %d",
                      {first, last, volumeFirst, volumeLast}));
        first = std::max(first, volumeFirst);
        last = std::min(last, volumeLast);
        if (first > last) {
            return false;
        }
    }
    const auto firstCluster = static_cast<std::uint32_t>(first);
    const auto lastCluster = static_cast<std::uint32_t>(last);
    LogMsg(DashLine);
    LogMsgTimed(Format("TFATdrive.FindLostData: User selected FindLostData (cluster %d - %d)...",
                       {firstCluster, lastCluster}));

    LostDir->Children.emplace();
    LostDir->TreeFilled = false;
    if (OtherLostDir) {
        OtherLostDir->Children.emplace();
        OtherLostDir->TreeFilled = false;
    }
    IProgress* progress = CurrentProgress();
    if (progress != nullptr) {
        progress->StartStatus(TR("Find lost data - Please wait..."), std::u16string(), false, true, true);
        progress->SetTotal(last - first + 1);
        progress->SetStepSize(1);
        progress->SetUpdateInterval(500);
        progress->Show();
    }
    const auto cancelled = [progress] { return progress != nullptr && progress->Cancelled(); };
    LostMarks.assign(static_cast<std::size_t>(volumeLast / 8 + 2), 0);

    LogMsgTimed("TFATdrive.FindLostData: Scanning and marking all directories accessible by root...");
    const bool cacheBefore = Device->SetCacheEnabled(false);
    const std::uint32_t rootEnd = MarkDirTree(RootClus, FirstRootDirSecNum, false);
    std::int64_t used = 0;
    for (const std::uint8_t byte : LostMarks) {
        used += std::popcount(byte);
    }
    LogMsg(Format("TFATdrive.FindLostData: Used clusters: %d of %d", {used, volumeLast + 1}));

    if (FATtype != FAT32 && !cancelled()) {
        // Between the last FAT and the data area: what lies behind the live root's end (its first
        // sectors overwritten, or a root of an earlier format). The sectors the live root's walk read
        // are passed over, and the data area belongs to the cluster scan.
        const std::uint32_t regionFirst = BPB.RsvdSecCnt + FATsectors;
        LogMsgTimed(Format("TFATdrive.FindLostData: Scanning region between last FAT and data area, sectors "
                           "%d - %d (there will be the root)...",
                           {regionFirst, FirstDataSector}));
        const std::uint32_t liveFirst = FirstRootDirSecNum;
        const std::uint32_t liveEnd = rootEnd + 1;
        for (std::uint32_t s = regionFirst; s < FirstDataSector && !cancelled(); ++s) {
            if (s >= liveFirst && s < liveEnd) {
                continue;
            }
            std::uint32_t up = 0;
            if (!fat::IsSubDirStart(*this, 0, up, s) && fat::IsDirCluster(*this, 0, s)) {
                const std::uint32_t end = AddLostDirectory(Format(TR("sector %D (root)"), {s}), 0, s);
                s = std::max(s, std::min(end, FirstDataSector));
            }
            if (progress != nullptr && progress->UpdateDue()) {
                progress->SetStatusTexts(
                    TR("Find lost data - Please wait..."),
                    Format(TR("Lost directories found: %D"), {CountLost(*LostDir, true)}),
                    Format(TR("Scanning sector %D"), {s}));
            }
        }
    }

    std::uint32_t reached = firstCluster;
    if (!cancelled()) {
        LogMsgTimed(Format("TFATdrive.FindLostData:: Scanning clusters and finding files/directories, "
                           "clusters %d - %d...",
                           {firstCluster, lastCluster}));
        // With FindLostFiles, the clusters that hold no folder go through the raw analyser into "Other
        // Lost" (whole clusters are read then; otherwise a cluster's first sector tells enough).
        std::unique_ptr<TRawAnalyser> raw;
        if (context != nullptr && context->Options.FindLostFiles && OtherLostDir) {
            if (const TFileSigDataBase* signatures = ProgramSignatures(*context)) {
                raw = std::make_unique<TRawAnalyser>(*signatures, nullptr);
                raw->AnalyseSecStart(*this, *OtherLostDir);
            }
        }
        std::vector<std::uint8_t> head(raw ? static_cast<std::size_t>(BPB.BytesPSec) * BPB.SecPerClus
                                           : BPB.BytesPSec);
        for (std::uint32_t c = firstCluster; c <= lastCluster; ++c) {
            reached = c;
            if (cancelled()) {
                break;
            }
            if (progress != nullptr) {
                progress->StepIt();
                if (progress->UpdateDue()) {
                    progress->SetStatusTexts(
                        TR("Find lost data - Please wait..."),
                        Format(TR("Lost directories found: %D"), {CountLost(*LostDir, true)}),
                        Format(TR("Lost files found: %D"), {CountLost(*LostDir, false)}),
                        Format(TR("Scanning cluster %D"), {c}));
                }
            }
            if (IsMarked(c)) {
                continue;
            }
            SetMark(c);
            if (SkipBadClus &&
                fat::GetClusterKind(FATtype, GetFAT(c, FATInUse != 0 ? static_cast<std::uint8_t>(FATInUse - 1)
                                                                     : std::uint8_t{0})) == ClusterBad) {
                continue;
            }
            // Only a first sector that starts with "." or reads as directory records can hold a find.
            const std::uint32_t sectors = raw ? BPB.SecPerClus : 1u;
            if (!ReadSec(sectors, head, false, ClusterToSector(c))) {
                continue;
            }
            if (head[0] != '.' &&
                !fat::IsDirSector(std::span(head).first(BPB.BytesPSec), 0xFFFFFFFF, CountOfClusters)) {
                if (raw) {
                    raw->AnalyseSec(*Device, ClusterToSector(c), head);
                }
                continue;
            }
            std::uint32_t up = 0;
            const bool startsFolder = fat::IsSubDirStart(*this, c, up, 0);
            const bool subDirectory = startsFolder && !fat::IsEmptyDir(*this, c, 0);
            const bool directoryData = !startsFolder && fat::IsDirCluster(*this, c, 0);
            const bool root = directoryData && fat::IsRootDirCluster(*this, c, 0);
            if (subDirectory || directoryData) {
                // A folder's later cluster (a folder grown among its files) is read like a root.
                std::u16string dirName = u"cluster " + ToUtf16(std::to_string(c));
                if (root) {
                    dirName = u"(" + TR("Root") + u") " + dirName;
                }
                AddLostDirectory(std::move(dirName), c, 0);
            } else if (raw) {
                raw->AnalyseSec(*Device, ClusterToSector(c), head);
            }
        }
        if (raw) {
            raw->AnalyseSecStop(false);
            LogMsg(Format("TFATdrive.FindLostData: %d lost files found by their signatures",
                          {raw->FilesFound()}));
        }
    }
    Device->SetCacheEnabled(cacheBefore);
    if (cancelled()) {
        LogMsg(Format("TFATdrive.FindLostData: User Canceled at cluster: %d", {reached}));
    } else {
        LogMsg("TFATdrive.FindLostData ...done (scanning clusters)");
    }
    LogMsg(Format("%d items found", {LostDir->Children->size()}));
    LogMsgTimed("TFATdrive.FindLostData ...done (Finding lost data)");
    LogMsg(DashLine);
    LogMsg("");
    LostMarks.clear();
    LostMarks.shrink_to_fit();
    if (progress != nullptr) {
        progress->Hide();
    }
    return true;
}

} // namespace recovery
