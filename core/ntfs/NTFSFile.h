// A file of an NTFS volume: its attribute bits, MFT record number, the sector of a record found by a
// scan and the first cluster of data kept without a record. Its data is read through its own record
// (resident, sparse, fragmented and compressed data as the volume presents them) or, with RawClus, as
// contiguous clusters; encrypted files are saved as their raw export.
#pragma once

#include "core/model/CustomItem.h"

#include <span>

namespace recovery {

class TNTFSdrive;
class TNTFSStream;

class TNTFSFile : public TCustomFile {
public:
    TNTFSFile() { Attributes = 128; }
    std::uint32_t KindCode() const override { return KindNTFSFile; }
    std::unique_ptr<TCustomItem> CreateEmpty() const override { return std::make_unique<TNTFSFile>(); }
    void Assign(const TCustomItem& Source) override;
    // Number column: the MFT entry; only a deleted file shows its condition.
    void UpdateTreeItem(TItemRow& Row) const override;
    // The base file record first, then Attributes (4), MFTfileRef (8), MFTsec (8), RawClus (8).
    void SaveToStream(TSessionWriter& Stream) const override;
    void LoadFromStream(TSessionReader& Stream, TItemLoadContext& Context) override;
    // Writes the data into Target (a compressed file decoded, or kept as its stored clusters in
    // Target.$compressed when decoding is switched off); an encrypted file goes to SaveToEncrypted.
    bool SaveTo(const std::filesystem::path& Target, TSaveState& State) override;
    // Writes the raw export Target.$efs (metadata of the "$EFS" attribute, the still encrypted data) and,
    // where the system offers the raw import, re-creates the encrypted file as Target from it.
    bool SaveToEncrypted(const std::filesystem::path& Target, TSaveState& State);

    // A live file's data is its own: good. A deleted one was judged from the cluster bitmap when it was
    // found (unknown without a bitmap).
    void CalcCondition() override;
    std::u16string GetInfoLine() override;
    std::unique_ptr<TNTFSStream> CreateStream();
    std::unique_ptr<TFileStream> OpenStream() override;
    // The file's record into Buffer: false when RawClus is set; else by MFTsec, else by MFTfileRef.
    bool ReadOwnRecord(std::span<std::uint8_t> Buffer) const;
    TNTFSdrive* NTFSDrive() const;

    std::uint32_t Attributes = 0;
    std::uint64_t MFTfileRef = 0;
    std::int64_t MFTsec = 0;
    std::int64_t RawClus = 0;
};

} // namespace recovery
