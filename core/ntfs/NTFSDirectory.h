// A folder of an NTFS volume: its attribute bits, MFT record number and the sector of a record found by
// a scan. Reading walks its $I30 index (root and index blocks) in key order and turns each entry into a
// TNTFSFile or TNTFSDirectory; the Deleted root is built from the MFT's unused records instead.
#pragma once

#include "core/model/CustomDirectory.h"
#include "core/ntfs/NTFSAttr.h"

#include <cstdint>
#include <functional>
#include <span>
#include <unordered_set>

namespace recovery {

class TNTFSdrive;

// One index entry handed to a walk: the reference, the entry's record when it was read (else empty),
// and the file name to use.
using TNTFSDirEntryCallback = std::function<bool(std::uint64_t Ref, std::span<const std::uint8_t> Record,
                                                 const ntfs::TNTFSFileName& Name)>;

class TNTFSDirectory : public TCustomDirectory {
public:
    TNTFSDirectory() { Attributes = 16; }
    std::uint32_t KindCode() const override { return KindNTFSDirectory; }
    std::unique_ptr<TCustomItem> CreateEmpty() const override { return std::make_unique<TNTFSDirectory>(); }
    void Assign(const TCustomItem& Source) override;
    // Number column: the MFT entry; only a deleted folder shows its condition.
    void UpdateTreeItem(TItemRow& Row) const override;
    // Attributes (4), MFTfileRef (8), MFTsec (8) first, then the base directory record.
    void SaveToStream(TSessionWriter& Stream) const override;
    void LoadFromStream(TSessionReader& Stream, TItemLoadContext& Context) override;
    bool ReadDirectory() override;
    int CompareItems(const TCustomItem& A, const TCustomItem& B, int Column) const override;
    void AddToSubDirectory(const std::u16string& DirName, std::unique_ptr<TCustomItem> Item) override;
    std::u16string GetInfoLine() override;

    // Walks the whole index in key order (a node's sub-node before its entry); false when the callback
    // stopped it. With ReadRecords the records of entries in index blocks are read and passed.
    bool ForEachNTFSDirEntry(const TNTFSDirEntryCallback& Callback, bool ReadRecords);
    // Appends one item for the file name Name (with its record when given) to Children.
    bool AddNTFSfile(const ntfs::TNTFSFileName& FileName, bool Deleted, std::span<const std::uint8_t> Record,
                     std::uint64_t Ref);
    TNTFSdrive* NTFSDrive() const;

    std::uint32_t Attributes = 0;
    std::uint64_t MFTfileRef = 0;
    std::int64_t MFTsec = 0;

private:
    bool ForEachNTFSNonRootDirEntry(const TNTFSDirEntryCallback& Callback,
                                    std::span<const std::uint8_t> Record, int Depth, bool ReadRecords,
                                    std::int64_t VCN, const ntfs::TNTFSAttr& Alloc,
                                    std::unordered_set<std::int64_t>& Visited);
};

namespace ntfs {

// A file name as an item name: NUL, '"', '*', '/', ':', '<', '>', '?', '\' and '|' become '_'.
std::u16string ItemName(const std::u16string& Name);
// A FILETIME (100 ns since 1601, UTC) as local DOS date and time words; false for a time DOS cannot hold.
bool FileTimeToDos(std::uint64_t FileTime, std::uint16_t& Date, std::uint16_t& Time);

} // namespace ntfs

} // namespace recovery
