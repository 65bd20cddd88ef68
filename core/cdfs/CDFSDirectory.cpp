#include "core/cdfs/CDFSDirectory.h"

#include "core/cdfs/CDFSDrive.h"
#include "core/cdfs/CDFSFile.h"
#include "core/cdfs/ISO9660Record.h"
#include "core/diskio/Device.h"
#include "core/model/DosTime.h"
#include "core/model/ItemRow.h"
#include "core/model/SaveFiles.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"

#include <algorithm>
#include <set>

namespace recovery {

namespace {

// The DOS words of a record's recording date (the GMT offset is not applied); 0 outside 1980-2107.
void SetRecordTimes(TCustomItem& Item, const cdfs::TDirRecord& Record) {
    const int year = 1900 + Record.Year;
    if (year < 1980 || year > 2107) {
        return;
    }
    Item.ModifiedDate = EncodeDosDate(year, Record.Month, Record.Day);
    Item.ModifiedTime = EncodeDosTime(Record.Hour, Record.Minute, Record.Second);
}

} // namespace

TCDFSDrive* TCDFSDirectory::CDFSDrive() const {
    return dynamic_cast<TCDFSDrive*>(Drive);
}

std::span<const std::uint8_t> TCDFSDirectory::VolDesc() const {
    const TCDFSDrive* drive = CDFSDrive();
    return drive != nullptr && VolDescIdx >= 0 ? drive->VolDesc(VolDescIdx) : std::span<const std::uint8_t>();
}

void TCDFSDirectory::Assign(const TCustomItem& Source) {
    TCustomDirectory::Assign(Source);
    if (const auto* directory = dynamic_cast<const TCDFSDirectory*>(&Source)) {
        DirSector = directory->DirSector;
        RecOffset = directory->RecOffset;
        Extent = directory->Extent;
        DataLength = directory->DataLength;
        VolDescIdx = directory->VolDescIdx;
    }
}

// DirSector (4), RecOffset (2), Extent (4), DataLength (4), then the base directory record.
void TCDFSDirectory::SaveToStream(TSessionWriter& Stream) const {
    Stream.U32(DirSector);
    Stream.U16(RecOffset);
    Stream.U32(Extent);
    Stream.U32(DataLength);
    TCustomDirectory::SaveToStream(Stream);
}

void TCDFSDirectory::LoadFromStream(TSessionReader& Stream, TItemLoadContext& Context) {
    DirSector = Stream.U32();
    RecOffset = Stream.U16();
    Extent = Stream.U32();
    DataLength = Stream.U32();
    TCustomDirectory::LoadFromStream(Stream, Context);
}

void TCDFSDirectory::UpdateTreeItem(TItemRow& Row) const {
    FillRowGuarded("TCDFSDirectory.UpdateTreeItem", [&] {
        FillRowBase(Row);
        Row.Cells[ColumnModified] = ListDateTime(ModifiedDate, ModifiedTime);
        Row.Cells[ColumnNumber] = ListNumber(Extent);
        Row.Cells[ColumnAccessed] = ListDateTime(AccessedDate, AccessedTime);
        Row.Cells[ColumnCreated] = ListDateTime(CreatedDate, CreatedTime);
        Row.Cells[ColumnLocation] = GetLocation();
    });
}

std::u16string TCDFSDirectory::GetInfoLine() {
    return ToUtf16(
        Format("%-20.20s  %-10s     %-16.16s  %15u  %-10.10s  %-20.20s  %-16.16s  %-16.16s",
               {GetName(), "", FormatDosDateTime(ModifiedDate, ModifiedTime), Extent, "", "File folder",
                FormatDosDateTime(AccessedDate, AccessedTime), FormatDosDateTime(CreatedDate, CreatedTime)}));
}

int TCDFSDirectory::CompareItems(const TCustomItem& A, const TCustomItem& B, int Column) const {
    if (A.IsDirectory() != B.IsDirectory()) {
        return A.IsDirectory() ? -1 : 1;
    }
    const auto compare = [](auto X, auto Y) { return X < Y ? -1 : (Y < X ? 1 : 0); };
    const auto extent = [](const TCustomItem& Item) -> std::uint32_t {
        if (const auto* file = dynamic_cast<const TCDFSFile*>(&Item)) {
            return file->Extent;
        }
        const auto* directory = dynamic_cast<const TCDFSDirectory*>(&Item);
        return directory != nullptr ? directory->Extent : 0;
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
        return compare((static_cast<std::uint32_t>(A.ModifiedDate) << 16) | A.ModifiedTime,
                       (static_cast<std::uint32_t>(B.ModifiedDate) << 16) | B.ModifiedTime);
    case 3:
        return compare(extent(A), extent(B));
    case 4:
        return compare(A.Condition, B.Condition);
    default:
        return 0;
    }
}

bool TCDFSDirectory::ReadDirectory() {
    TCDFSDrive* drive = CDFSDrive();
    if (drive == nullptr || drive->Device == nullptr) {
        Children.emplace();
        return true;
    }
    if (IsSessionOrTrack()) {
        // Session and track folders come from the table of contents, never from directory records.
        const TProgramContext* context = TProgramContext::Current();
        drive->ShowTree(context != nullptr ? context->Progress : nullptr);
        EnsureChildren();
        return true;
    }
    Children.emplace();
    const std::span<const std::uint8_t> volDesc = VolDesc();
    if (Parent == nullptr || volDesc.empty()) {
        return true; // the roots, and folders whose volume is not known (nothing to read them with)
    }
    const std::int64_t totalSec = drive->Device->TotalSec;
    const std::uint64_t sectors =
        (static_cast<std::uint64_t>(DataLength) + cdfs::LogicalBlock - 1) / cdfs::LogicalBlock;
    if (static_cast<std::int64_t>(Extent) >= totalSec || DataLength < 34 || DataLength > MaxDirectoryBytes ||
        sectors > static_cast<std::uint64_t>(totalSec) - Extent ||
        drive->Device->BytesPerSec != cdfs::LogicalBlock) {
        LogMsg(
            Format("TCDFSDirectory.ReadDirectory: directory %s at sector %u with %u bytes does not fit the "
                   "medium of %d sectors, read as empty",
                   {GetName(), Extent, DataLength, totalSec}));
        return true;
    }
    std::vector<std::uint8_t> data(static_cast<std::size_t>(sectors) * cdfs::LogicalBlock, 0);
    if (!drive->ReadSec(static_cast<std::uint32_t>(sectors), data, true, Extent)) {
        LogMsg(Format("TCDFSDirectory.ReadDirectory: directory %s at sector %u cannot be read",
                      {GetName(), Extent}));
        return true;
    }
    data.resize(DataLength);
    ReadRecords(data);
    return true;
}

void TCDFSDirectory::ReadRecords(std::span<const std::uint8_t> Data) {
    const cdfs::TNameEncoding encoding = cdfs::DescriptorNameEncoding(VolDesc());
    std::set<std::u16string> names;
    std::size_t offset = 0;
    while (offset < Data.size()) {
        const std::optional<cdfs::TDirRecord> record = cdfs::ParseDirRecord(Data, offset);
        if (!record) {
            offset += 1; // padding, or bytes that are no record: stepped over one at a time
            continue;
        }
        const std::size_t recordAt = offset;
        offset += record->Length;
        if (record->IsSelfOrParent()) {
            continue;
        }
        if (record->IsRelocationPlaceholder()) {
            continue;
        }
        if (record->CopiesDiffer) {
            LogMsg(Format(
                "TCDFSDirectory.ReadDirectory: the record at byte %u of %s holds differing little- and "
                "big-endian copies; the little-endian ones are used",
                {recordAt, GetName()}));
        }
        // A multi-extent chain: every record but the last carries flag 0x80, all with one identifier.
        std::size_t chainEnd = offset;
        bool complete = true;
        const std::vector<cdfs::TExtentPiece> pieces =
            record->IsDirectory() ? std::vector<cdfs::TExtentPiece>{{record->Extent, record->DataLength}}
                                  : cdfs::ReadExtentChain(Data, recordAt, chainEnd, complete);
        const bool chain = pieces.size() > 1 || record->MoreExtents();
        if (!complete) {
            LogMsg(Format(
                "TCDFSDirectory.ReadDirectory: the multi-extent chain at byte %u of %s ends without its "
                "last record",
                {recordAt, GetName()}));
        }
        offset = std::max(offset, chainEnd);
        std::u16string name;
        try {
            name = cdfs::ReplaceReservedCharacters(cdfs::DecodeIdentifier(record->Identifier, encoding));
            const std::size_t suffix = cdfs::VersionSuffixAt(name);
            if (suffix != std::u16string::npos) {
                std::u16string cut = name.substr(0, suffix);
                // "NAME.;1": the separator of an empty extension goes with the version.
                if (encoding != cdfs::TNameEncoding::Ucs2 && cut.size() > 1 && cut.back() == u'.') {
                    cut.pop_back();
                }
                if (names.count(ToUtf16(SafeLeafName(cut, false))) != 0) {
                    // FILE.TXT;1 and FILE.TXT;2: the later one keeps its version, its ";" made "_".
                    name[suffix] = u'_';
                } else {
                    name = cut;
                }
            }
            name = ToUtf16(SafeLeafName(name, false));
        } catch (const std::exception& e) {
            LogMsg(Format("CreateCDFSItem: FILENAME CONVERTING EXCEPTION occured %s at address: %p",
                          {e.what(), nullptr}));
            continue;
        }
        names.insert(name);
        try {
            if (record->IsDirectory()) {
                auto directory = std::make_unique<TCDFSDirectory>();
                directory->Name = name;
                directory->DirSector = Extent;
                directory->RecOffset = static_cast<std::uint16_t>(std::min<std::size_t>(recordAt, 0xFFFF));
                directory->Extent = record->Extent;
                directory->DataLength = record->DataLength;
                directory->VolDescIdx = VolDescIdx;
                SetRecordTimes(*directory, *record);
                AddChild(std::move(directory));
            } else {
                auto file = std::make_unique<TCDFSFile>();
                file->Name = name;
                file->DirSector = Extent;
                file->RecOffset = static_cast<std::uint16_t>(std::min<std::size_t>(recordAt, 0xFFFF));
                file->Extent = record->Extent;
                std::uint64_t size = 0;
                for (const cdfs::TExtentPiece& piece : pieces) {
                    size += piece.Length;
                }
                file->Size = static_cast<std::int64_t>(size);
                file->MultiExtent = chain;
                file->ExtentsKnown = true;
                if (!cdfs::ExtentsContiguous(pieces)) {
                    for (const cdfs::TExtentPiece& piece : pieces) {
                        file->Extents.push_back({piece.Start, piece.Length});
                    }
                }
                SetRecordTimes(*file, *record);
                AddChild(std::move(file));
            }
        } catch (const std::exception& e) {
            LogMsg(Format("CreateCDFSItem: FILE CREATION EXCEPTION occured %s at address: %p",
                          {e.what(), nullptr}));
        }
    }
}

} // namespace recovery
