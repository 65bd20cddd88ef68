#include "core/ntfs/NTFSDirectory.h"

#include "core/config/Translation.h"
#include "core/diskio/ByteReader.h"
#include "core/diskio/Device.h"
#include "core/model/DosTime.h"
#include "core/ntfs/NTFSFile.h"
#include "core/ntfs/NTFSdrive.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <unordered_set>

namespace recovery {

namespace {

using ntfs::TNTFSAttr;
using ntfs::TNTFSFileName;

// The index header fields of a node (index root value offset 16, index block offset 24).
constexpr std::size_t EntryHeaderBytes = 16;
// References below this are the volume's system files.
constexpr std::uint64_t FirstUserRecord = 16;

std::vector<std::uint8_t> I30Name() {
    return {'$', 0, 'I', 0, '3', 0, '0', 0};
}

// One node's entries: the bytes from the first entry to the end of the node's entries.
struct TNodeEntries {
    std::span<const std::uint8_t> Bytes;
};

// The entries of the node whose index header starts at HeaderAt of Node; empty when the header leaves
// the buffer.
std::span<const std::uint8_t> NodeEntries(std::span<const std::uint8_t> Node, std::size_t HeaderAt) {
    if (HeaderAt > Node.size() || 16 > Node.size() - HeaderAt) {
        return {};
    }
    const std::uint32_t first = GetLE32(Node, HeaderAt);
    const std::uint32_t total = GetLE32(Node, HeaderAt + 4);
    const std::size_t room = Node.size() - HeaderAt;
    if (first > room || total > room || first >= total) {
        return {};
    }
    return Node.subspan(HeaderAt + first, total - first);
}

// Walks the entries of one node in order; Visit(entry bytes, has sub-node, sub-node VCN, is last) returns
// false to stop. False when the walk was stopped.
template <typename TVisit> bool WalkNode(std::span<const std::uint8_t> Entries, TVisit Visit) {
    std::size_t pos = 0;
    while (pos <= Entries.size() && EntryHeaderBytes <= Entries.size() - pos) {
        const std::uint64_t ref = GetLE64(Entries, pos);
        const std::uint16_t length = GetLE16(Entries, pos + 8);
        const std::uint16_t flags = GetLE16(Entries, pos + 12);
        if (length < EntryHeaderBytes || length > Entries.size() - pos) {
            return true;
        }
        const std::span<const std::uint8_t> entry = Entries.subspan(pos, length);
        const bool hasSubNode = (flags & 1) != 0 && length >= EntryHeaderBytes + 8;
        const auto subNode = hasSubNode ? static_cast<std::int64_t>(GetLE64(entry, length - 8)) : -1;
        const bool last = (flags & 2) != 0 || ref == 0;
        if (!Visit(entry, hasSubNode, subNode, last)) {
            return false;
        }
        if (last) {
            return true;
        }
        pos += length;
    }
    return true;
}

// The file name value of a non-last entry (key at 16, its length at 10).
std::optional<TNTFSFileName> EntryName(std::span<const std::uint8_t> Entry) {
    const std::uint16_t keyLength = GetLE16(Entry, 10);
    if (keyLength > Entry.size() - EntryHeaderBytes) {
        return std::nullopt;
    }
    return TNTFSFileName::Parse(Entry.subspan(EntryHeaderBytes, keyLength));
}

void SetTimes(TCustomItem& Item, std::uint64_t Modified, std::uint64_t Created, std::uint64_t Accessed) {
    ntfs::FileTimeToDos(Modified, Item.ModifiedDate, Item.ModifiedTime);
    ntfs::FileTimeToDos(Created, Item.CreatedDate, Item.CreatedTime);
    ntfs::FileTimeToDos(Accessed, Item.AccessedDate, Item.AccessedTime);
}

} // namespace

namespace ntfs {

std::u16string ItemName(const std::u16string& Name) {
    std::u16string result = Name;
    for (char16_t& c : result) {
        switch (c) {
        case u'\0':
        case u'"':
        case u'*':
        case u'/':
        case u':':
        case u'<':
        case u'>':
        case u'?':
        case u'\\':
        case u'|':
            c = u'_';
            break;
        default:
            break;
        }
    }
    return result;
}

bool FileTimeToDos(std::uint64_t FileTime, std::uint16_t& Date, std::uint16_t& Time) {
    constexpr std::uint64_t TicksPerSecond = 10000000;
    constexpr std::int64_t SecondsTo1970 = 11644473600;
    const auto seconds = static_cast<std::int64_t>(FileTime / TicksPerSecond) - SecondsTo1970;
    if (seconds < 315532800 || seconds > 4354819199) { // 1980-01-01 .. 2107-12-31
        return false;
    }
    const auto value = static_cast<std::time_t>(seconds);
    std::tm local{};
#ifdef _WIN32
    if (localtime_s(&local, &value) != 0) {
        return false;
    }
#else
    if (localtime_r(&value, &local) == nullptr) {
        return false;
    }
#endif
    if (local.tm_year + 1900 < 1980 || local.tm_year + 1900 > 2107) {
        return false;
    }
    Date = EncodeDosDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    Time = EncodeDosTime(local.tm_hour, local.tm_min, local.tm_sec);
    return true;
}

} // namespace ntfs

TNTFSdrive* TNTFSDirectory::NTFSDrive() const {
    return dynamic_cast<TNTFSdrive*>(Drive);
}

void TNTFSDirectory::Assign(const TCustomItem& Source) {
    TCustomDirectory::Assign(Source);
    if (const auto* directory = dynamic_cast<const TNTFSDirectory*>(&Source)) {
        Attributes = directory->Attributes;
        ModifiedTime = directory->ModifiedTime;
        ModifiedDate = directory->ModifiedDate;
        MFTfileRef = directory->MFTfileRef;
        MFTsec = directory->MFTsec;
    }
}

void TNTFSDirectory::SaveToStream(TSessionWriter& Stream) const {
    Stream.U32(Attributes);
    Stream.U64(MFTfileRef);
    Stream.I64(MFTsec);
    TCustomDirectory::SaveToStream(Stream);
}

void TNTFSDirectory::LoadFromStream(TSessionReader& Stream, TItemLoadContext& Context) {
    Attributes = Stream.U32();
    MFTfileRef = Stream.U64();
    MFTsec = Stream.I64();
    TCustomDirectory::LoadFromStream(Stream, Context);
}

bool TNTFSDirectory::ReadDirectory() {
    TNTFSdrive* drive = NTFSDrive();
    if (drive == nullptr) {
        Children.emplace();
        return true;
    }
    // The Deleted root is the tree of the MFT's unused records, not an index.
    if (this == drive->DeletedDir.get()) {
        const TProgramContext* context = TProgramContext::Current();
        drive->ShowTree(context != nullptr ? context->Progress : nullptr);
        if (!Children) {
            Children.emplace();
        }
        return true;
    }
    if (Parent == nullptr && this != drive->RootDir.get()) {
        Children.emplace(); // Lost and Searched hold what a search put there
        return true;
    }
    Children.emplace();
    const bool cacheBefore = drive->Device != nullptr && drive->Device->SetCacheEnabled(true);
    // Entries in the POSIX namespace are listed only where the folder holds no Win32 name for their
    // record: a volume written by a POSIX system names everything that way.
    std::unordered_set<std::uint64_t> win32Records;
    std::unordered_set<const TCustomItem*> posixItems;
    try {
        ForEachNTFSDirEntry(
            [&](std::uint64_t Ref, std::span<const std::uint8_t> Record, const TNTFSFileName& Name) {
                const std::uint64_t record = ntfs::RecordNumber(Ref);
                if (record < FirstUserRecord) {
                    return true;
                }
                if (Name.Namespace == ntfs::NamespaceWin32 || Name.Namespace == ntfs::NamespaceWin32AndDos) {
                    win32Records.insert(record);
                } else if (Name.Namespace != ntfs::NamespacePosix) {
                    return true; // DOS short names duplicate a Win32 name
                }
                AddNTFSfile(Name, false, Record, record);
                if (Name.Namespace == ntfs::NamespacePosix && !Children->empty()) {
                    posixItems.insert(Children->back().get());
                }
                return true;
            },
            true);
        if (!posixItems.empty() && !win32Records.empty()) {
            std::erase_if(*Children, [&](const std::unique_ptr<TCustomItem>& Item) {
                if (!posixItems.contains(Item.get())) {
                    return false;
                }
                const auto* file = dynamic_cast<const TNTFSFile*>(Item.get());
                const auto* folder = dynamic_cast<const TNTFSDirectory*>(Item.get());
                const std::uint64_t ref =
                    file != nullptr ? file->MFTfileRef : (folder != nullptr ? folder->MFTfileRef : 0);
                return win32Records.contains(ref);
            });
        }
    } catch (const std::exception& e) {
        LogMsg(
            Format("TNTFSDirectory.ReadDirectory: EXCEPTION occured %s at address: %p", {e.what(), nullptr}));
        Children.reset();
    }
    if (drive->Device != nullptr) {
        drive->Device->SetCacheEnabled(cacheBefore);
    }
    return Children.has_value();
}

bool TNTFSDirectory::ForEachNTFSDirEntry(const TNTFSDirEntryCallback& Callback, bool ReadRecords) {
    TNTFSdrive* drive = NTFSDrive();
    if (drive == nullptr || drive->BytesPerFileRecord == 0) {
        return true;
    }
    TRecordBuf record = drive->NewRecordBuf();
    TRecordBuf rootExt = drive->NewRecordBuf();
    TRecordBuf allocExt = drive->NewRecordBuf();
    const bool read = MFTsec != 0 ? drive->ReadFileRecordatSector(record, MFTsec)
                                  : drive->ReadFileRecord(static_cast<std::uint32_t>(MFTfileRef), record);
    if (!read || std::memcmp(record.data(), "FILE", 4) != 0 || MFTfileRef > 0xFFFFFFFFull) {
        LogMsg(Format("TNTFSdirectory.ForEachNTFSDirEntry: record %d of %s could not be read",
                      {MFTfileRef, GetName()}));
        return true;
    }
    const std::vector<std::uint8_t> i30 = I30Name();
    const std::optional<TNTFSAttr> root =
        drive->FindAttribute(record, ntfs::AttrIndexRoot, 0, 0, rootExt, 0, i30);
    if (!root || root->NonResident) {
        LogMsg(Format(
            "TNTFSdirectory.ForEachNTFSDirEntry: No index root found! (directory name: %s, MFTfileRef: %d)",
            {GetName(), MFTfileRef}));
        return true;
    }
    const std::span<const std::uint8_t> value = root->Value();
    if (value.size() < 32) {
        LogMsg("TNTFSdirectory.ForEachNTFSDirEntry: index root error 2");
        return true;
    }
    std::optional<TNTFSAttr> alloc;
    if ((value[28] & 1) != 0) {
        alloc = drive->FindAttribute(record, ntfs::AttrIndexAllocation, 0, 0, allocExt, 0, i30);
        if (!alloc || !alloc->NonResident) {
            LogMsg(
                Format("TNTFSdirectory.ForEachNTFSDirEntry: No index allocation found! (directory name: %s, "
                       "MFTfileRef: %d)",
                       {GetName(), MFTfileRef}));
            return true;
        }
    }
    std::unordered_set<std::int64_t> visited;
    return WalkNode(NodeEntries(value, 16), [&](std::span<const std::uint8_t> Entry, bool HasSubNode,
                                                std::int64_t SubNode, bool Last) {
        if (HasSubNode && alloc &&
            !ForEachNTFSNonRootDirEntry(Callback, record, 1, ReadRecords, SubNode, *alloc, visited)) {
            return false;
        }
        if (Last) {
            return true;
        }
        const std::optional<TNTFSFileName> name = EntryName(Entry);
        // Entries of the index root are passed without their record.
        return !name || Callback(GetLE64(Entry, 0), {}, *name);
    });
}

bool TNTFSDirectory::ForEachNTFSNonRootDirEntry(const TNTFSDirEntryCallback& Callback,
                                                std::span<const std::uint8_t> Record, int Depth,
                                                bool ReadRecords, std::int64_t VCN, const TNTFSAttr& Alloc,
                                                std::unordered_set<std::int64_t>& Visited) {
    TNTFSdrive* drive = NTFSDrive();
    if (Depth > TNTFSdrive::MaxIndexDepth) {
        LogMsg("TNTFSdirectory.ForEachNTFSNonRootDirEntry: ERROR: reclevel>MaxBTreeDepth");
        return true;
    }
    if (VCN < 0 || !Visited.insert(VCN).second) {
        LogMsg(Format("TNTFSdirectory.ForEachNTFSNonRootDirEntry: index block VCN %d met twice or invalid",
                      {VCN}));
        return true;
    }
    // Index VCNs count clusters when a block is at least a cluster, else 512-byte units.
    const std::uint32_t unit = drive->BytesPerIndexBlock >= drive->BytesPerClus ? drive->BytesPerClus : 512;
    if (VCN > INT64_MAX / unit) {
        return true;
    }
    std::vector<std::uint8_t> block(drive->BytesPerIndexBlock, 0);
    TNTFSReadOutcome outcome;
    // Index blocks lie anywhere on the volume: they are read as they are, without a 1 MiB read-ahead each
    // (the records the entries name keep the cache).
    const bool cacheBefore = drive->Device != nullptr && drive->Device->SetCacheEnabled(false);
    const std::uint32_t got = drive->BlockReadAttribute(Record, Alloc, false, true, drive->BytesPerIndexBlock,
                                                        VCN * unit, block, &outcome);
    if (drive->Device != nullptr) {
        drive->Device->SetCacheEnabled(cacheBefore);
    }
    if (got != block.size() || std::memcmp(block.data(), "INDX", 4) != 0) {
        LogMsg(Format("TNTFSdirectory.ForEachNTFSNonRootDirEntry: no index block at VCN %d of %s",
                      {VCN, GetName()}));
        return true;
    }
    TNTFSdrive::FixupRecord(block);
    const std::span<const std::uint8_t> entries = NodeEntries(block, 24);
    if (entries.empty()) {
        LogMsg("TNTFSdirectory.ForEachNTFSNonRootDirEntry: Error: dirIdx out of IdxBlock");
        return false;
    }
    TRecordBuf entryRecord = ReadRecords ? drive->NewRecordBuf() : TRecordBuf();
    return WalkNode(entries, [&](std::span<const std::uint8_t> Entry, bool HasSubNode, std::int64_t SubNode,
                                 bool Last) {
        if (HasSubNode &&
            !ForEachNTFSNonRootDirEntry(Callback, Record, Depth + 1, ReadRecords, SubNode, Alloc, Visited)) {
            return false;
        }
        if (Last) {
            return true;
        }
        std::optional<TNTFSFileName> name = EntryName(Entry);
        if (!name) {
            return true;
        }
        const std::uint64_t ref = GetLE64(Entry, 0);
        const std::uint64_t number = ntfs::RecordNumber(ref);
        if (ReadRecords && number >= FirstUserRecord && number <= 0xFFFFFFFFull &&
            drive->ReadFileRecord(static_cast<std::uint32_t>(number), entryRecord)) {
            // The record's own copy of this name, when it has one: a record with hard links holds several
            // names of one namespace, so the copy must be this entry's (same name, same folder).
            if (std::optional<TNTFSFileName> own =
                    drive->FindAttributeFileNameByType(entryRecord, name->Namespace);
                own && own->Name == name->Name && own->ParentRef == name->ParentRef) {
                name = std::move(own);
            }
            return Callback(ref, entryRecord, *name);
        }
        return Callback(ref, {}, *name);
    });
}

bool TNTFSDirectory::AddNTFSfile(const TNTFSFileName& FileName, bool Deleted,
                                 std::span<const std::uint8_t> Record, std::uint64_t Ref) {
    TNTFSdrive* drive = NTFSDrive();
    try {
        std::optional<TNTFSAttr> data;
        std::span<const std::uint8_t> standard;
        TRecordBuf other = drive != nullptr ? drive->NewRecordBuf() : TRecordBuf();
        if (drive != nullptr && !Record.empty()) {
            data = drive->FindAttribute(Record, ntfs::AttrData, 0, 0, other);
            if (const std::optional<TNTFSAttr> si =
                    drive->FindAttributeSimple(Record, ntfs::AttrStandardInformation);
                si && !si->NonResident && si->ValueLength >= 36) {
                standard = si->Value();
            }
        }
        std::unique_ptr<TCustomItem> item;
        if (FileName.IsDirectory()) {
            auto folder = std::make_unique<TNTFSDirectory>();
            folder->MFTfileRef = Ref;
            folder->Attributes = FileName.Flags;
            folder->TreeFilled = false;
            item = std::move(folder);
        } else {
            auto file = std::make_unique<TNTFSFile>();
            file->MFTfileRef = Ref;
            std::uint32_t attributes = standard.empty() ? FileName.Flags : GetLE32(standard, 32);
            if (attributes == 0) {
                attributes = 128;
            }
            if (data) {
                if ((data->Flags & ntfs::AttrFlagCompressed) != 0) {
                    attributes |= 0x800;
                }
                if ((data->Flags & ntfs::AttrFlagEncrypted) != 0) {
                    attributes |= 0x4000;
                }
            }
            file->Size = data ? data->AttrDataSize() : FileName.RealSize;
            if (Deleted && drive != nullptr) {
                file->Condition = drive->GetCondition(data);
                if (!Record.empty()) {
                    TRecordBuf efsExt = drive->NewRecordBuf();
                    const std::vector<std::uint8_t> efs = {'$', 0, 'E', 0, 'F', 0, 'S', 0};
                    const std::optional<TNTFSAttr> meta =
                        drive->FindAttribute(Record, ntfs::AttrLoggedUtilityStream, 0, 0, efsExt, 0, efs);
                    if (meta && meta->AttrDataSize() > 0) {
                        attributes |= 0x4000;
                    }
                }
            }
            file->Attributes = attributes;
            item = std::move(file);
        }
        item->Name = ntfs::ItemName(FileName.Name);
        if (!standard.empty()) {
            SetTimes(*item, GetLE64(standard, 8), GetLE64(standard, 0), GetLE64(standard, 24));
        } else {
            SetTimes(*item, FileName.Modified, FileName.Created, FileName.Accessed);
        }
        item->ItemFlags = Deleted ? std::uint32_t{ItemDeleted} : 0u;
        AddChild(std::move(item));
    } catch (const std::exception& e) {
        LogMsgTimed(Format("TNTFSdirectory.AddNTFSfile: EXCEPTION occured %s at address %p; Mftfileref=%d",
                           {e.what(), nullptr, Ref}));
    }
    return true;
}

void TNTFSDirectory::AddToSubDirectory(const std::u16string& DirName, std::unique_ptr<TCustomItem> Item) {
    auto* folder = dynamic_cast<TNTFSDirectory*>(FindChildByName(DirName, true, 0));
    if (folder == nullptr) {
        auto made = std::make_unique<TNTFSDirectory>();
        made->Name = DirName;
        made->Children.emplace();
        folder = static_cast<TNTFSDirectory*>(AddChild(std::move(made)));
    }
    folder->AddChild(std::move(Item));
}

int TNTFSDirectory::CompareItems(const TCustomItem& A, const TCustomItem& B, int Column) const {
    if (A.IsDirectory() != B.IsDirectory()) {
        return A.IsDirectory() ? -1 : 1;
    }
    const auto compare = [](auto X, auto Y) { return X < Y ? -1 : (Y < X ? 1 : 0); };
    const auto reference = [](const TCustomItem& Item) -> std::int64_t {
        if (const auto* file = dynamic_cast<const TNTFSFile*>(&Item)) {
            return static_cast<std::int64_t>(file->MFTfileRef);
        }
        const auto* folder = dynamic_cast<const TNTFSDirectory*>(&Item);
        return folder != nullptr ? static_cast<std::int64_t>(folder->MFTfileRef) : 0;
    };
    const auto size = [](const TCustomItem& Item) -> std::int64_t {
        const auto* file = dynamic_cast<const TCustomFile*>(&Item);
        return file != nullptr ? file->Size : 0;
    };
    switch (Column) {
    case 0:
    case 5: // the type name follows the name until a file-type port sorts it
        return compare(A.GetName(), B.GetName());
    case 1:
        return compare(size(A), size(B));
    case 2:
    case 6:
    case 7:
        return compare((static_cast<std::uint32_t>(A.ModifiedDate) << 16) | A.ModifiedTime,
                       (static_cast<std::uint32_t>(B.ModifiedDate) << 16) | B.ModifiedTime);
    case 3:
        return compare(reference(A), reference(B));
    case 4:
        return compare(A.Condition, B.Condition);
    case 8:
        return compare(A.GetLocation(), B.GetLocation());
    default:
        return 0;
    }
}

std::u16string TNTFSDirectory::GetInfoLine() {
    const char* condition = IsDeletedItem() ? ConditionWord(Condition) : "";
    return ToUtf16(
        Format("%-20.20s  %-10s     %-16.16s  %15u  %-10.10s  %-20.20s  %-16.16s  %-16.16s",
               {GetName(), "", FormatDosDateTime(ModifiedDate, ModifiedTime), MFTfileRef, condition, "Folder",
                FormatDosDateTime(AccessedDate, AccessedTime), FormatDosDateTime(CreatedDate, CreatedTime)}));
}

} // namespace recovery
