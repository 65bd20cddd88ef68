#include "core/fat/FATDirectory.h"

#include "core/diskio/ByteReader.h"
#include "core/fat/AnsiText.h"
#include "core/fat/FATChecks.h"
#include "core/fat/FATFile.h"
#include "core/fat/FATdrive.h"
#include "core/model/DosTime.h"
#include "core/model/ItemRow.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"

#include <algorithm>

namespace recovery {

namespace fat {

namespace {

constexpr std::uint8_t AttrLongName = 0x0F;
constexpr std::uint8_t AttrVolumeLabel = 0x08;
constexpr std::uint8_t AttrDirectory = 0x10;
constexpr std::uint8_t DeletedMark = 0xE5;
// A VFAT long name has at most 255 characters: 20 records of 13 characters, the last one cut.
constexpr int MaxLongNameRecords = 20;
constexpr std::size_t MaxLongNameChars = 255;
constexpr std::size_t CharsPerLongRecord = 13;

bool IsLongNameRecord(std::span<const std::uint8_t> Rec) {
    return Rec[11] == AttrLongName && Rec[26] == 0 && Rec[27] == 0;
}

} // namespace

TRecordCursor::TRecordCursor(TFATdrive& Drive, std::uint32_t Cluster, std::uint32_t Sector, bool UseFAT)
    : Drive(Drive), Cluster(Cluster), Sector(Sector), UseFAT(UseFAT) {
    const std::uint32_t perSector = Drive.BPB.BytesPSec / 32u;
    if (Cluster == 1) {
        // Cluster 1 names no data: nothing to read.
        RecordsLeft = 0;
    } else if (Cluster != 0) {
        // Each cluster of the volume at most once.
        RecordsLeft = static_cast<std::uint64_t>(Drive.CountOfClusters) * (Drive.BytePerClus / 32u);
        Visited.insert(Cluster);
    } else if (Drive.FATtype != FAT32 && Sector == Drive.FirstRootDirSecNum) {
        // The fixed root of FAT12/16 ends at its last entry, even when every entry is in use.
        RecordsLeft = Drive.BPB.RootEntCnt;
    } else {
        RecordsLeft =
            Sector < Drive.TotSec ? static_cast<std::uint64_t>(Drive.TotSec - Sector) * perSector : 0;
    }
}

bool TRecordCursor::Next(std::span<std::uint8_t, 32> Rec) {
    if (RecordsLeft == 0) {
        return false;
    }
    const std::uint32_t before = Cluster;
    if (!Drive.GetNextRecord(Cluster, Sector, UseFAT, Rec, Index)) {
        RecordsLeft = 0;
        return false;
    }
    if (Cluster != before && !Visited.insert(Cluster).second) {
        LogMsg(Format("TFATDirectory: cluster chain loops at %u, directory read ends", {Cluster}), 2);
        RecordsLeft = 0;
        return false;
    }
    --RecordsLeft;
    return true;
}

std::u16string GetShortName(std::span<const std::uint8_t> Rec) {
    std::vector<std::uint8_t> name;
    std::vector<std::uint8_t> extension;
    for (std::size_t i = 0; i < 11 && i < Rec.size(); ++i) {
        if (Rec[i] != ' ') {
            (i < 8 ? name : extension).push_back(Rec[i]);
        }
    }
    std::u16string result = AnsiToUtf16(name);
    if (!extension.empty()) {
        result += u'.';
        result += AnsiToUtf16(extension);
    }
    return result;
}

bool ReadLongName(TRecordCursor& Cursor, std::array<std::uint8_t, 32>& Rec, std::u16string& Name) {
    if (!IsLongNameRecord(Rec) || (Rec[0] & 0x40) == 0) {
        return false;
    }
    const std::uint8_t checksum = Rec[13];
    // Filled from its end: each record's 13 characters go before those collected so far.
    std::u16string collected;
    int records = 0;
    bool result = true;
    while (IsLongNameRecord(Rec) && Rec[13] == checksum && records < MaxLongNameRecords) {
        std::u16string part;
        TByteReader reader(Rec);
        for (const std::size_t offset : {1u, 3u, 5u, 7u, 9u, 14u, 16u, 18u, 20u, 22u, 24u, 28u, 30u}) {
            part.push_back(static_cast<char16_t>(reader.U16At(offset)));
        }
        collected.insert(0, part);
        ++records;
        // The record after a full set is the short entry the name belongs to; a set longer than VFAT
        // allows stops here, on a long-name record, which no entry is made of.
        result = Cursor.Next(Rec);
        if (!result) {
            break;
        }
    }
    const std::size_t end = std::min(collected.find(u'\0'), collected.size());
    Name = collected.substr(
        0, std::min({end, CharsPerLongRecord * static_cast<std::size_t>(records), MaxLongNameChars}));
    for (char16_t& c : Name) {
        if (std::u16string_view(u"\"*/:<>?\\|").find(c) != std::u16string_view::npos) {
            c = u'_';
        }
    }
    return result;
}

bool GetNextEntry(TRecordCursor& Cursor, bool WithDeleted, std::u16string& Name,
                  std::array<std::uint8_t, 32>& Rec, bool& LongName) {
    while (Cursor.Next(Rec)) {
        if (Rec[0] == 0) {
            return false;
        }
        LongName = false;
        if (IsLongNameRecord(Rec)) {
            std::u16string longName;
            if (ReadLongName(Cursor, Rec, longName)) {
                Name = longName;
                LongName = true;
                if (Rec[0] == 0) {
                    return false;
                }
            } else {
                Name = GetShortName(Rec);
            }
        } else {
            Name = GetShortName(Rec);
        }
        if (WithDeleted || Rec[0] != DeletedMark) {
            return true;
        }
    }
    return false;
}

} // namespace fat

void TFATDirectory::Assign(const TCustomItem& Source) {
    TCustomDirectory::Assign(Source);
    if (const auto* directory = dynamic_cast<const TFATDirectory*>(&Source)) {
        ModifiedTime = directory->ModifiedTime;
        ModifiedDate = directory->ModifiedDate;
        FirstSector = directory->FirstSector;
        FirstCluster = directory->FirstCluster;
    }
}

// FirstSector (4) and FirstCluster (4) come first, then the base directory record.
void TFATDirectory::SaveToStream(TSessionWriter& Stream) const {
    Stream.U32(FirstSector);
    Stream.U32(FirstCluster);
    TCustomDirectory::SaveToStream(Stream);
}

void TFATDirectory::LoadFromStream(TSessionReader& Stream, TItemLoadContext& Context) {
    FirstSector = Stream.U32();
    FirstCluster = Stream.U32();
    TCustomDirectory::LoadFromStream(Stream, Context);
}

bool TFATDirectory::IsDriveRoot() const {
    return Parent == nullptr;
}

bool TFATDirectory::IsLostItem() const {
    const TCustomDirectory* current = this;
    for (int steps = 0; steps <= MaxDirDepth && current != nullptr; ++steps) {
        if ((current->ItemFlags & ItemLost) != 0) {
            return true;
        }
        if (current->Parent == nullptr) {
            return Drive != nullptr && current == Drive->LostDir.get();
        }
        current = current->Parent;
    }
    return false;
}

bool TFATDirectory::ReadDirectory() {
    Children.emplace();
    auto* drive = dynamic_cast<TFATdrive*>(Drive);
    TProgramContext* context = TProgramContext::Current();
    if (drive == nullptr || context == nullptr || drive->CountOfClusters == 0) {
        return true;
    }
    // A root that names no data: a FAT32 root cluster below 2, or a volume rebuilt without its FAT,
    // whose root is what the scan found.
    if (IsDriveRoot() && (drive->NoFAT || (drive->FATtype == FAT32 && drive->RootClus < 2))) {
        LogMsg(Format("TFATDirectory.ReadDirectory: the root of %s lies nowhere on the volume, read as empty",
                      {drive->Name}),
               2);
        return true;
    }
    const TWalkSwitches walk = context->Walk;
    const TOptions& options = context->Options;
    const bool selfDeleted = (ItemFlags & ItemDeleted) != 0;
    const bool selfLost = IsLostItem();
    std::uint32_t parentCluster = 0;
    // A find directly under "Lost" may be a root or a folder's later cluster: no "." and ".." there.
    const bool lostFind = Parent != nullptr && Parent == drive->LostDir.get();
    if (!IsDriveRoot() && !lostFind &&
        !fat::IsSubDirStart(*drive, FirstCluster, parentCluster, FirstSector)) {
        LogMsg(
            Format("TFATDirectory.ReadDirectory: %s (cluster %u) does not start with . and .., read as empty",
                   {GetName(), FirstCluster}),
            2);
        return true;
    }
    fat::TRecordCursor cursor(*drive, FirstCluster, FirstSector, !selfDeleted);
    std::u16string name;
    std::array<std::uint8_t, 32> rec{};
    bool longName = false;
    // Everything a lost folder names is a find, its deleted entries too, in every view.
    while (fat::GetNextEntry(cursor, walk.DeletedView || selfLost, name, rec, longName)) {
        if (!fat::IsValidDirEntry(rec, drive->CountOfClusters)) {
            continue;
        }
        TByteReader reader(rec);
        const std::uint8_t attr = rec[11];
        const bool recordDeleted = rec[0] == 0xE5;
        const bool deleted = recordDeleted || selfDeleted;
        std::uint32_t cluster = (static_cast<std::uint32_t>(reader.U16At(20)) << 16) | reader.U16At(26);
        if (!longName) {
            if (recordDeleted && !name.empty()) {
                // The first byte of a deleted short name is lost: only it shows as the DeletedChar.
                name[0] = options.DeletedChar;
            }
            std::replace(name.begin(), name.end(), u'\u0005', u'\u00E5');
        }
        std::unique_ptr<TCustomItem> item;
        if ((attr & 0x10) == 0) {
            if ((attr & 0x08) != 0 || (walk.DeletedView && walk.DeletedOnly && !deleted)) {
                continue;
            }
            auto file = std::make_unique<TFATFile>();
            file->Attr = attr;
            file->FirstCluster = cluster;
            file->Size = reader.U32At(28);
            item = std::move(file);
        } else {
            if (recordDeleted) {
                bool passes = false;
                if (cluster <= 0xFFFF && drive->CountOfClusters >= 0x10000) {
                    // FAT32 deletion may have cleared the high cluster word: try each high word.
                    if (options.ClusCombnDirs) {
                        for (std::uint32_t high = reader.U16At(20); high < 65536; ++high) {
                            const std::uint64_t candidate =
                                (static_cast<std::uint64_t>(high) << 16) | reader.U16At(26);
                            if (candidate > drive->CountOfClusters) {
                                break;
                            }
                            std::uint32_t up = 0;
                            if (fat::IsSubDirStart(*drive, static_cast<std::uint32_t>(candidate), up, 0)) {
                                cluster = static_cast<std::uint32_t>(candidate);
                                passes = true;
                                break;
                            }
                        }
                    }
                } else {
                    std::uint32_t up = 0;
                    passes = fat::IsSubDirStart(*drive, cluster, up, 0);
                }
                if (!passes) {
                    continue;
                }
            }
            auto directory = std::make_unique<TFATDirectory>();
            directory->FirstCluster = cluster;
            directory->FirstSector = 0;
            item = std::move(directory);
        }
        item->Name = name;
        item->CreatedTime = reader.U16At(14);
        item->CreatedDate = reader.U16At(16);
        item->AccessedDate = reader.U16At(18);
        item->ModifiedTime = reader.U16At(22);
        item->ModifiedDate = reader.U16At(24);
        if (deleted) {
            item->ItemFlags = ItemDeleted;
            if (item->IsDirectory()) {
                const bool free =
                    cluster > 1 &&
                    fat::GetClusterKind(drive->FATtype, drive->GetFAT(cluster, 0)) == ClusterFree;
                item->Condition = free ? ConditionGood : ConditionPoor;
            }
        } else if (selfLost) {
            item->ItemFlags = ItemLost;
        }
        AddChild(std::move(item));
    }
    return true;
}

int TFATDirectory::CompareItems(const TCustomItem& A, const TCustomItem& B, int Column) const {
    if (A.IsDirectory() != B.IsDirectory()) {
        return A.IsDirectory() ? -1 : 1;
    }
    const auto compare = [](auto X, auto Y) { return X < Y ? -1 : (Y < X ? 1 : 0); };
    const auto firstCluster = [](const TCustomItem& Item) -> std::uint32_t {
        if (const auto* file = dynamic_cast<const TFATFile*>(&Item)) {
            return file->FirstCluster;
        }
        const auto* directory = dynamic_cast<const TFATDirectory*>(&Item);
        return directory != nullptr ? directory->FirstCluster : 0;
    };
    switch (Column) {
    case 0:
    case 5:
        return compare(A.GetName(), B.GetName());
    case 8:
        return compare(A.GetLocation(), B.GetLocation());
    case 1: {
        const auto* fa = dynamic_cast<const TCustomFile*>(&A);
        const auto* fb = dynamic_cast<const TCustomFile*>(&B);
        return fa != nullptr && fb != nullptr ? compare(fa->Size, fb->Size) : 0;
    }
    case 2:
    case 6:
    case 7:
        return compare((static_cast<std::uint32_t>(A.ModifiedDate) << 16) | A.ModifiedTime,
                       (static_cast<std::uint32_t>(B.ModifiedDate) << 16) | B.ModifiedTime);
    case 3:
        return compare(firstCluster(A), firstCluster(B));
    case 4:
        return compare(A.Condition, B.Condition);
    default:
        return 0;
    }
}

void TFATDirectory::UpdateTreeItem(TItemRow& Row) const {
    FillRowGuarded("TFatDirectory.UpdateTreeItem", [&] {
        FillRowBase(Row);
        Row.Cells[ColumnModified] = ListDateTime(ModifiedDate, ModifiedTime);
        Row.Cells[ColumnNumber] = ListNumber(FirstCluster);
        // Reading judges a deleted folder by its first cluster only: free is good, anything else poor.
        if (IsDeletedItem()) {
            Row.Cells[ColumnCondition] =
                ListConditionText(Condition == ConditionPoor ? ConditionPoor : ConditionGood);
        }
        Row.Cells[ColumnAccessed] = ListDate(AccessedDate);
        Row.Cells[ColumnCreated] = ListDateTime(CreatedDate, CreatedTime);
        Row.Cells[ColumnLocation] = GetLocation();
    });
}

std::u16string TFATDirectory::GetInfoLine() {
    const char* condition = IsDeletedItem() ? (Condition == ConditionPoor ? "poor" : "good") : "";
    return ToUtf16(Format("%-20.20s  %-10s     %-16.16s  %15u  %-10.10s  %-20.20s  %-16.16s  %-16.16s",
                          {GetName(), "", FormatDosDateTime(ModifiedDate, ModifiedTime), FirstCluster,
                           condition, "File folder", FormatDosDateTime(AccessedDate, AccessedTime),
                           FormatDosDateTime(CreatedDate, CreatedTime)}));
}

} // namespace recovery
