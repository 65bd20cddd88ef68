// A file of an exFAT volume: its stream extension's first cluster, lengths and NoFatChain flag, the set
// checksum's verdict and the timestamps' extra fields. It judges how intact its clusters are (the FAT
// chain of a live file, the allocation bitmap for a deleted one) and saves its data through TExFATStream.
#pragma once

#include "core/model/CustomItem.h"

#include <cstdint>
#include <memory>

namespace recovery {

class TExFATdrive;
class TExFATStream;

class TExFATFile : public TCustomFile {
public:
    std::uint32_t KindCode() const override { return KindExFATFile; }
    std::unique_ptr<TCustomItem> CreateEmpty() const override { return std::make_unique<TExFATFile>(); }
    void Assign(const TCustomItem& Source) override;
    // The list row: the base row with the first cluster in the number column.
    void UpdateTreeItem(TItemRow& Row) const override;
    void SaveToStream(TSessionWriter& Stream) const override;
    void LoadFromStream(TSessionReader& Stream, TItemLoadContext& Context) override;
    bool SaveTo(const std::filesystem::path& Target, TSaveState& State) override;
    // Good when every cluster of the data is where the file says (its whole FAT chain, or, deleted,
    // contiguous clusters the bitmap marks free) and the set checksum holds; else poor.
    void CalcCondition() override;
    // A stream over the data; the FAT chain of a deleted file is gone, so it reads contiguous clusters.
    std::unique_ptr<TExFATStream> CreateStream();
    std::unique_ptr<TFileStream> OpenStream() override;

private:
    bool SaveStream(const std::filesystem::path& Target, TSaveState& State, TExFATStream& Stream);
    // After a deleted file was saved: the content check of its type, the other reading when it fails,
    // and the judgement the save driver reports (doubtful or fair).
    bool JudgeSaved(const std::filesystem::path& Target, TSaveState& State, const TExFATStream& Saved);

public:
    TExFATdrive* ExFATDrive() const;

    std::uint16_t Attributes = 0;
    std::uint32_t FirstCluster = 0;
    std::uint64_t ValidDataLength = 0; // bytes beyond it read as zeros
    bool NoFatChain = false;
    bool ChecksumOk = true;
    std::uint8_t Modified10ms = 0;      // 0-199: hundredths of the two-second step
    std::uint8_t ModifiedUtcOffset = 0; // bit 7 set: bits 0-6 are quarter hours from UTC (signed)
};

} // namespace recovery
