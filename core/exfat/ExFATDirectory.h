// A folder of an exFAT volume: its data is read whole (along the FAT, or contiguous under NoFatChain and
// for deleted folders) and scanned as entry sets: a file entry with its stream extension and name
// entries, live or with the InUse bits cleared, checked by the set checksum. Each set becomes a
// TExFATFile or TExFATDirectory child.
#pragma once

#include "core/model/CustomDirectory.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace recovery {

namespace exfat {

// File attribute bits (FileAttributes of the file entry).
enum : std::uint16_t { AttrReadOnly = 0x01, AttrDirectory = 0x10 };
// GeneralSecondaryFlags bits of the stream extension.
enum : std::uint8_t { FlagAllocationPossible = 0x01, FlagNoFatChain = 0x02 };

// One file entry set as found in a folder's data.
struct TEntrySet {
    std::size_t Offset = 0; // of the file entry in the folder's data
    bool Deleted = false;
    bool ChecksumOk = false;
    std::uint16_t Attributes = 0;
    std::uint32_t Created = 0; // DOS date (high word) and time (low word)
    std::uint32_t Modified = 0;
    std::uint32_t Accessed = 0;
    std::uint8_t Created10ms = 0;
    std::uint8_t Modified10ms = 0;
    std::uint8_t CreatedUtcOffset = 0;
    std::uint8_t ModifiedUtcOffset = 0;
    std::uint8_t AccessedUtcOffset = 0;
    std::uint8_t Flags = 0; // GeneralSecondaryFlags
    std::uint64_t ValidDataLength = 0;
    std::uint64_t DataLength = 0;
    std::uint32_t FirstCluster = 0;
    std::u16string Name;
    bool NameHashOk = true; // false only when an up-case table was given and the stored hash differs
    bool IsDirectory() const { return (Attributes & AttrDirectory) != 0; }
    bool NoFatChain() const { return (Flags & FlagNoFatChain) != 0; }
};

// What a scan of a folder's data found: the file sets in order and, in a root, the critical primaries.
struct TDirectoryScan {
    std::vector<TEntrySet> Sets;
    bool HasLabel = false;
    std::u16string Label;
    std::uint32_t BitmapCluster = 0;
    std::uint64_t BitmapLength = 0;
    std::uint32_t UpcaseCluster = 0;
    std::uint64_t UpcaseLength = 0;
    std::uint32_t UpcaseChecksum = 0;
    std::size_t BrokenSets = 0; // sets that were refused (cut, wrong lengths, unknown critical entries)
};

// Scans the 32-byte entries of Data up to the end-of-directory entry; deleted sets only WithDeleted.
// With an up-case table (ExpandUpcaseTable) each set's NameHash is checked too.
TDirectoryScan ScanDirectory(std::span<const std::uint8_t> Data, bool WithDeleted,
                             std::span<const char16_t> Upcase = {});

} // namespace exfat

class TExFATDirectory : public TCustomDirectory {
public:
    std::uint32_t KindCode() const override { return KindExFATDirectory; }
    std::unique_ptr<TCustomItem> CreateEmpty() const override { return std::make_unique<TExFATDirectory>(); }
    void Assign(const TCustomItem& Source) override;
    // The list row: the base row with the first cluster in the number column.
    void UpdateTreeItem(TItemRow& Row) const override;
    void SaveToStream(TSessionWriter& Stream) const override;
    void LoadFromStream(TSessionReader& Stream, TItemLoadContext& Context) override;
    bool ReadDirectory() override;
    // Folders first; then by the list column, as on FAT.
    int CompareItems(const TCustomItem& A, const TCustomItem& B, int Column) const override;

    std::uint32_t FirstCluster = 0;
    std::uint64_t DataLength = 0; // 0 for a root: its chain runs to its end
    bool NoFatChain = false;
};

} // namespace recovery
