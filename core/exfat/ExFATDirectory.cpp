#include "core/exfat/ExFATDirectory.h"

#include "core/diskio/ByteReader.h"
#include "core/exfat/ExFATChecks.h"
#include "core/exfat/ExFATFile.h"
#include "core/exfat/ExFATdrive.h"
#include "core/model/ItemRow.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"

#include <algorithm>

namespace recovery {

namespace exfat {

namespace {

constexpr std::size_t EntryBytes = 32;
constexpr std::uint8_t InUse = 0x80;
constexpr std::uint8_t TypeEndOfDirectory = 0x00;
constexpr std::uint8_t TypeBitmap = 0x81;
constexpr std::uint8_t TypeUpcase = 0x82;
constexpr std::uint8_t TypeLabel = 0x83;
constexpr std::uint8_t TypeFile = 0x85;
constexpr std::uint8_t TypeStream = 0xC0;
constexpr std::uint8_t TypeName = 0xC1;
constexpr std::size_t CharsPerNameEntry = 15;
constexpr std::size_t MaxNameLength = 255;
constexpr std::size_t MaxLabelLength = 11;

// A secondary entry type (bit 6) that is benign (bit 5): readers that do not know it skip it.
bool IsBenignSecondary(std::uint8_t Type) {
    return (Type & 0x60) == 0x60;
}

// Parses the set whose file entry is entry Index of Count; false (with Why) when it is no usable set.
bool ParseSet(std::span<const std::uint8_t> Data, std::size_t Index, std::size_t Count,
              std::span<const char16_t> Upcase, TEntrySet& Set, std::string& Why) {
    const std::span<const std::uint8_t> file = Data.subspan(Index * EntryBytes, EntryBytes);
    const bool deleted = (file[0] & InUse) == 0;
    const std::size_t secondaries = file[1];
    // A stream extension and at least one name entry; the set may not run past the folder's end.
    if (secondaries < 2 || secondaries > Count - Index - 1) {
        Why = Format("SecondaryCount %u does not fit", {secondaries});
        return false;
    }
    const std::span<const std::uint8_t> set =
        Data.subspan(Index * EntryBytes, (secondaries + 1) * EntryBytes);
    for (std::size_t i = 1; i <= secondaries; ++i) {
        const std::uint8_t type = set[i * EntryBytes];
        // A deleted set whose slots were partly reused, or a live one with a freed entry, is cut.
        if (((type & InUse) == 0) != deleted || (type & 0x40) == 0) {
            Why = Format("entry %u of the set has type %x", {i, type});
            return false;
        }
    }
    TByteReader reader(set);
    const std::uint8_t streamType = set[EntryBytes] | InUse;
    if (streamType != TypeStream) {
        Why = "no stream extension after the file entry";
        return false;
    }
    Set.Offset = Index * EntryBytes;
    Set.Deleted = deleted;
    Set.Attributes = reader.U16At(4);
    Set.Created = reader.U32At(8);
    Set.Modified = reader.U32At(12);
    Set.Accessed = reader.U32At(16);
    Set.Created10ms = reader.U8At(20);
    Set.Modified10ms = reader.U8At(21);
    Set.CreatedUtcOffset = reader.U8At(22);
    Set.ModifiedUtcOffset = reader.U8At(23);
    Set.AccessedUtcOffset = reader.U8At(24);
    Set.Flags = reader.U8At(EntryBytes + 1);
    const std::size_t nameLength = reader.U8At(EntryBytes + 3);
    Set.ValidDataLength = reader.U64At(EntryBytes + 8);
    Set.FirstCluster = reader.U32At(EntryBytes + 20);
    Set.DataLength = reader.U64At(EntryBytes + 24);
    const std::size_t nameEntries = (nameLength + CharsPerNameEntry - 1) / CharsPerNameEntry;
    if (nameLength == 0 || nameLength > MaxNameLength || nameEntries > secondaries - 1) {
        Why = Format("NameLength %u does not match %u secondary entries", {nameLength, secondaries});
        return false;
    }
    Set.Name.clear();
    for (std::size_t i = 0; i < nameEntries; ++i) {
        const std::size_t at = (2 + i) * EntryBytes;
        if ((set[at] | InUse) != TypeName) {
            Why = Format("entry %u of the set is no file name entry", {2 + i});
            return false;
        }
        for (std::size_t c = 0; c < CharsPerNameEntry && Set.Name.size() < nameLength; ++c) {
            Set.Name.push_back(static_cast<char16_t>(reader.U16At(at + 2 + 2 * c)));
        }
    }
    for (std::size_t i = 2 + nameEntries; i <= secondaries; ++i) {
        const std::uint8_t type = set[i * EntryBytes] | InUse;
        if (!IsBenignSecondary(type)) {
            Why = Format("critical secondary entry of type %x", {type});
            return false;
        }
    }
    if (Set.ValidDataLength > Set.DataLength) {
        Why = Format("ValidDataLength %u beyond DataLength %u", {Set.ValidDataLength, Set.DataLength});
        return false;
    }
    // The checksum covers the set as it was written: with the InUse bits set.
    std::vector<std::uint8_t> written(set.begin(), set.end());
    for (std::size_t i = 0; i <= secondaries; ++i) {
        written[i * EntryBytes] |= InUse;
    }
    Set.ChecksumOk = EntrySetChecksum(written) == reader.U16At(2);
    Set.NameHashOk = Upcase.empty() || NameHash(Set.Name, Upcase) == reader.U16At(EntryBytes + 4);
    // Separators and characters no file system allows are shown as "_", as FAT long names are.
    for (char16_t& c : Set.Name) {
        if (c < 0x20 || std::u16string_view(u"\"*/:<>?\\|").find(c) != std::u16string_view::npos) {
            c = u'_';
        }
    }
    return true;
}

} // namespace

TDirectoryScan ScanDirectory(std::span<const std::uint8_t> Data, bool WithDeleted,
                             std::span<const char16_t> Upcase) {
    TDirectoryScan scan;
    const std::size_t count = Data.size() / EntryBytes;
    std::size_t i = 0;
    while (i < count) {
        const std::span<const std::uint8_t> entry = Data.subspan(i * EntryBytes, EntryBytes);
        const std::uint8_t type = entry[0];
        if (type == TypeEndOfDirectory) {
            break;
        }
        TByteReader reader(entry);
        if (type == TypeBitmap && scan.BitmapCluster == 0 && (entry[1] & 1) == 0) {
            scan.BitmapCluster = reader.U32At(20);
            scan.BitmapLength = reader.U64At(24);
        } else if (type == TypeUpcase && scan.UpcaseCluster == 0) {
            scan.UpcaseChecksum = reader.U32At(4);
            scan.UpcaseCluster = reader.U32At(20);
            scan.UpcaseLength = reader.U64At(24);
        } else if (type == TypeLabel && !scan.HasLabel) {
            const std::size_t length = std::min<std::size_t>(entry[1], MaxLabelLength);
            scan.HasLabel = true;
            for (std::size_t c = 0; c < length; ++c) {
                scan.Label.push_back(static_cast<char16_t>(reader.U16At(2 + 2 * c)));
            }
        } else if (type == TypeFile || (WithDeleted && type == (TypeFile & ~InUse))) {
            TEntrySet set;
            std::string why;
            if (ParseSet(Data, i, count, Upcase, set, why)) {
                i += 1 + static_cast<std::size_t>(entry[1]);
                scan.Sets.push_back(std::move(set));
                continue;
            }
            ++scan.BrokenSets;
            LogMsg(Format("TExFATDirectory: %s entry set at offset %u refused: %s",
                          {type == TypeFile ? "live" : "deleted", i * EntryBytes, why}),
                   2);
        }
        ++i;
    }
    return scan;
}

} // namespace exfat

namespace {

// The DOS date and time words of an exFAT timestamp: its high and low 16 bits.
void SetTimes(TCustomItem& Item, const exfat::TEntrySet& Set) {
    Item.CreatedTime = static_cast<std::uint16_t>(Set.Created);
    Item.CreatedDate = static_cast<std::uint16_t>(Set.Created >> 16);
    Item.ModifiedTime = static_cast<std::uint16_t>(Set.Modified);
    Item.ModifiedDate = static_cast<std::uint16_t>(Set.Modified >> 16);
    Item.AccessedTime = static_cast<std::uint16_t>(Set.Accessed);
    Item.AccessedDate = static_cast<std::uint16_t>(Set.Accessed >> 16);
}

// Whether every cluster a deleted folder's data covers (as one run) is free in the bitmap.
bool ClustersFree(TExFATdrive& Drive, const exfat::TEntrySet& Set) {
    const Result<TClusterRuns> runs = Drive.ClusterRuns(Set.FirstCluster, Set.DataLength, true, 0);
    if (!runs.Ok() || runs.Value().empty()) {
        return false;
    }
    for (const TClusterRun& run : runs.Value()) {
        for (std::uint32_t i = 0; i < run.Count; ++i) {
            bool known = false;
            if (Drive.ClusterAllocated(run.First + i, known) || !known) {
                return false;
            }
        }
    }
    return true;
}

std::uint32_t FirstClusterOf(const TCustomItem& Item) {
    if (const auto* file = dynamic_cast<const TExFATFile*>(&Item)) {
        return file->FirstCluster;
    }
    const auto* directory = dynamic_cast<const TExFATDirectory*>(&Item);
    return directory != nullptr ? directory->FirstCluster : 0;
}

} // namespace

void TExFATDirectory::Assign(const TCustomItem& Source) {
    TCustomDirectory::Assign(Source);
    if (const auto* directory = dynamic_cast<const TExFATDirectory*>(&Source)) {
        FirstCluster = directory->FirstCluster;
        DataLength = directory->DataLength;
        NoFatChain = directory->NoFatChain;
    }
}

// FirstCluster (4), DataLength (8) and the flags (1: NoFatChain) come first, then the base record.
void TExFATDirectory::SaveToStream(TSessionWriter& Stream) const {
    Stream.U32(FirstCluster);
    Stream.U64(DataLength);
    Stream.U8(NoFatChain ? 1 : 0);
    TCustomDirectory::SaveToStream(Stream);
}

void TExFATDirectory::LoadFromStream(TSessionReader& Stream, TItemLoadContext& Context) {
    FirstCluster = Stream.U32();
    DataLength = Stream.U64();
    NoFatChain = (Stream.U8() & 1) != 0;
    TCustomDirectory::LoadFromStream(Stream, Context);
}

bool TExFATDirectory::ReadDirectory() {
    Children.emplace();
    auto* drive = dynamic_cast<TExFATdrive*>(Drive);
    TProgramContext* context = TProgramContext::Current();
    if (drive == nullptr || context == nullptr || drive->BytesPerCluster == 0 || FirstCluster == 0) {
        return true;
    }
    const TWalkSwitches walk = context->Walk;
    const bool selfDeleted = (ItemFlags & ItemDeleted) != 0;
    const bool root = Parent == nullptr;
    if (!root && DataLength > TExFATdrive::MaxDirectoryBytes) {
        LogMsg(
            Format("TExFATDirectory.ReadDirectory: %s claims %u bytes, more than a folder may hold, read as "
                   "empty",
                   {GetName(), DataLength}),
            2);
        return true;
    }
    // The FAT chain of a deleted folder is gone: its clusters are read as one run.
    Result<TClusterRuns> runs =
        drive->ClusterRuns(FirstCluster, root ? 0 : DataLength, !root && (NoFatChain || selfDeleted),
                           TExFATdrive::MaxDirectoryBytes);
    if (!runs.Ok()) {
        LogMsg(Format("TExFATDirectory.ReadDirectory: %s (cluster %u): %s",
                      {GetName(), FirstCluster, runs.Error().Message}),
               2);
        return true;
    }
    std::uint64_t bytes = 0;
    for (const TClusterRun& run : runs.Value()) {
        bytes += static_cast<std::uint64_t>(run.Count) * drive->BytesPerCluster;
    }
    if (!root) {
        bytes = std::min(bytes, DataLength);
    }
    std::vector<std::uint8_t> data(static_cast<std::size_t>(bytes), 0);
    if (!drive->ReadRuns(runs.Value(), 0, data)) {
        LogMsg(Format("TExFATDirectory.ReadDirectory: %s (cluster %u) cannot be read",
                      {GetName(), FirstCluster}),
               2);
        return true;
    }
    const exfat::TDirectoryScan scan =
        exfat::ScanDirectory(data, walk.DeletedView || selfDeleted, drive->UpcaseMap);
    for (const exfat::TEntrySet& set : scan.Sets) {
        const bool deleted = set.Deleted || selfDeleted;
        if (!set.ChecksumOk) {
            LogMsg(Format("TExFATDirectory.ReadDirectory: set checksum of %s in %s does not match",
                          {set.Name, GetName()}),
                   2);
        }
        if (!set.NameHashOk) {
            // Shown as stored: the name entries are what there is to go by.
            LogMsg(Format("TExFATDirectory.ReadDirectory: name hash of %s in %s does not match",
                          {set.Name, GetName()}),
                   2);
        }
        std::unique_ptr<TCustomItem> item;
        if (set.IsDirectory()) {
            auto directory = std::make_unique<TExFATDirectory>();
            directory->FirstCluster = set.FirstCluster;
            directory->DataLength = set.DataLength;
            directory->NoFatChain = set.NoFatChain();
            item = std::move(directory);
        } else {
            if (walk.DeletedView && walk.DeletedOnly && !deleted) {
                continue;
            }
            auto file = std::make_unique<TExFATFile>();
            file->Attributes = set.Attributes;
            file->FirstCluster = set.FirstCluster;
            file->ValidDataLength = set.ValidDataLength;
            file->NoFatChain = set.NoFatChain();
            file->ChecksumOk = set.ChecksumOk;
            file->Modified10ms = set.Modified10ms;
            file->ModifiedUtcOffset = set.ModifiedUtcOffset;
            file->Size = static_cast<std::int64_t>(std::min<std::uint64_t>(set.DataLength, INT64_MAX));
            item = std::move(file);
        }
        item->Name = set.Name;
        SetTimes(*item, set);
        if (deleted) {
            item->ItemFlags = ItemDeleted;
            if (item->IsDirectory()) {
                item->Condition = set.ChecksumOk && ClustersFree(*drive, set) ? ConditionGood : ConditionPoor;
            }
        }
        AddChild(std::move(item));
    }
    return true;
}

int TExFATDirectory::CompareItems(const TCustomItem& A, const TCustomItem& B, int Column) const {
    if (A.IsDirectory() != B.IsDirectory()) {
        return A.IsDirectory() ? -1 : 1;
    }
    const auto compare = [](auto X, auto Y) { return X < Y ? -1 : (Y < X ? 1 : 0); };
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
        return compare(FirstClusterOf(A), FirstClusterOf(B));
    case 4:
        return compare(A.Condition, B.Condition);
    default:
        return 0;
    }
}

void TExFATDirectory::UpdateTreeItem(TItemRow& Row) const {
    TCustomDirectory::UpdateTreeItem(Row);
    Row.Cells[ColumnNumber] = ListNumber(FirstCluster);
}

} // namespace recovery
