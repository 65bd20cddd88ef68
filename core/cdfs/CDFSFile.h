// A file of a CD drive: an ISO 9660 file (one extent, or a multi-extent chain of 64-bit size) or an
// audio track (ItemFlags 4) that is saved as a WAV file of its raw CD-DA sectors.
#pragma once

#include "core/model/CustomItem.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace recovery {

class TCDFSDrive;
class TCDFSStream;

// One extent of a file's data: its first sector and its bytes.
struct TCDFSExtent {
    std::uint32_t Start = 0;
    std::uint64_t Length = 0;
};

class TCDFSFile : public TCustomFile {
public:
    static constexpr std::uint32_t AudioSectorBytes = 2352;
    // A WAV file's sizes are 32-bit: its 46 header bytes and the data must fit 4 GiB.
    static constexpr std::uint64_t MaxWavDataBytes = 0x100000000ull - 46;

    std::uint32_t KindCode() const override { return KindCDFSFile; }
    std::unique_ptr<TCustomItem> CreateEmpty() const override { return std::make_unique<TCDFSFile>(); }
    void Assign(const TCustomItem& Source) override;
    void SaveToStream(TSessionWriter& Stream) const override;
    void LoadFromStream(TSessionReader& Stream, TItemLoadContext& Context) override;
    void UpdateTreeItem(TItemRow& Row) const override;
    std::u16string GetInfoLine() override;
    bool SaveTo(const std::filesystem::path& Target, TSaveState& State) override;
    std::unique_ptr<TCDFSStream> CreateStream();

    bool IsAudioTrack() const { return (ItemFlags & ItemAudioTrack) != 0; }
    TCDFSDrive* CDFSDrive() const;
    // Where the data lies: the extents of a chain that is not contiguous (read again from the record at
    // DirSector/RecOffset when they are not known, as after a session load), else Extent and Size.
    std::vector<TCDFSExtent> DataExtents();

    std::uint32_t DirSector = 0;
    std::uint16_t RecOffset = 0;
    std::uint32_t Extent = 0;
    // A multi-extent chain's pieces; empty for a contiguous file. Not stored.
    std::vector<TCDFSExtent> Extents;
    // Set for a file made of a multi-extent chain; with ExtentsKnown false (after a session load) the
    // records are read again before the data. Neither is stored.
    bool MultiExtent = false;
    bool ExtentsKnown = false;

private:
    bool SaveAudio(const std::filesystem::path& Target, TSaveState& State);
    bool SaveData(const std::filesystem::path& Target, TSaveState& State);
    void ReportFailure(TSaveState& State, const std::u16string& Text, bool Warning) const;
};

} // namespace recovery
