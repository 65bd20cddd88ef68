// A folder of a FAT volume: its data lies in clusters from FirstCluster, or, with FirstCluster 0, in
// consecutive sectors from FirstSector (the fixed root of FAT12/16). Reading turns its 32-byte records,
// live and deleted, with their long names, into TFATFile and TFATDirectory children.
#pragma once

#include "core/model/CustomDirectory.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_set>

namespace recovery {

class TFATdrive;

namespace fat {

// A walk over the records of one directory: the position GetNextRecord keeps, plus the bounds that
// make damaged data end the walk (a cluster met twice, a fixed root at its last entry, more clusters
// than the volume has).
class TRecordCursor {
public:
    TRecordCursor(TFATdrive& Drive, std::uint32_t Cluster, std::uint32_t Sector, bool UseFAT);
    // The next record into Rec; false at the end of the data or when a bound ends the walk.
    bool Next(std::span<std::uint8_t, 32> Rec);

    TFATdrive& Drive;
    std::uint32_t Cluster;
    std::uint32_t Sector;
    std::uint16_t Index = 0;
    bool UseFAT;

private:
    std::uint64_t RecordsLeft;
    std::unordered_set<std::uint32_t> Visited;
};

// The name of a record's 11 short-name bytes: name and extension without spaces, joined by ".".
std::u16string GetShortName(std::span<const std::uint8_t> Rec);
// Assembles the long name that starts at Rec (a long-name record with bit 0x40); Rec then holds the
// record that follows the set. False, with nothing consumed, when Rec does not start a set.
bool ReadLongName(TRecordCursor& Cursor, std::array<std::uint8_t, 32>& Rec, std::u16string& Name);
// The next entry (a short-name record with its name); false at the end of the directory.
// LongName tells whether Name came from long-name records.
bool GetNextEntry(TRecordCursor& Cursor, bool WithDeleted, std::u16string& Name,
                  std::array<std::uint8_t, 32>& Rec, bool& LongName);

} // namespace fat

class TFATDirectory : public TCustomDirectory {
public:
    std::uint32_t KindCode() const override { return KindFATDirectory; }
    std::unique_ptr<TCustomItem> CreateEmpty() const override { return std::make_unique<TFATDirectory>(); }
    void Assign(const TCustomItem& Source) override;
    void SaveToStream(TSessionWriter& Stream) const override;
    void LoadFromStream(TSessionReader& Stream, TItemLoadContext& Context) override;
    bool ReadDirectory() override;
    // Folders first; then by the list column: name, size, first cluster, condition or modification time.
    int CompareItems(const TCustomItem& A, const TCustomItem& B, int Column) const override;
    std::u16string GetInfoLine() override;
    // Number column: FirstCluster; a deleted folder shows "poor" or "good", a live one no condition.
    void UpdateTreeItem(TItemRow& Row) const override;

    std::uint32_t FirstCluster = 0;
    std::uint32_t FirstSector = 0;

private:
    bool IsDriveRoot() const;
    bool IsLostItem() const;
};

} // namespace recovery
