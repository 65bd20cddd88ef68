// A folder of a CD drive: a session (VolDescIdx -1) or track folder (-2) that the drive fills from the
// table of contents, a volume folder made for one volume descriptor, or an ISO 9660 directory whose
// records become TCDFSFile and TCDFSDirectory children, named in the encoding of their volume.
#pragma once

#include "core/model/CustomDirectory.h"

#include <cstdint>
#include <span>
#include <vector>

namespace recovery {

class TCDFSDrive;

class TCDFSDirectory : public TCustomDirectory {
public:
    static constexpr std::int32_t SessionFolder = -1;
    static constexpr std::int32_t TrackFolder = -2;
    // Directory data larger than this is not read: no mastering tool writes a folder of 16 MiB.
    static constexpr std::uint32_t MaxDirectoryBytes = 16u * 1024 * 1024;

    std::uint32_t KindCode() const override { return KindCDFSDirectory; }
    std::unique_ptr<TCustomItem> CreateEmpty() const override { return std::make_unique<TCDFSDirectory>(); }
    void Assign(const TCustomItem& Source) override;
    void SaveToStream(TSessionWriter& Stream) const override;
    void LoadFromStream(TSessionReader& Stream, TItemLoadContext& Context) override;
    void UpdateTreeItem(TItemRow& Row) const override;
    std::u16string GetInfoLine() override;
    int CompareItems(const TCustomItem& A, const TCustomItem& B, int Column) const override;
    // Session and track folders are filled by the drive's scan of the table of contents; a directory
    // reads its records, an unreadable or implausible extent giving an empty folder.
    bool ReadDirectory() override;

    TCDFSDrive* CDFSDrive() const;
    // The copy of this folder's volume descriptor, empty for session and track folders.
    std::span<const std::uint8_t> VolDesc() const;
    bool IsSessionOrTrack() const { return VolDescIdx == SessionFolder || VolDescIdx == TrackFolder; }

    std::uint32_t DirSector = 0;
    std::uint16_t RecOffset = 0; // a track folder: the track's ADR/Control byte
    std::uint32_t Extent = 0;
    std::uint32_t DataLength = 0; // a track folder: its sectors
    // Index in the drive's VolDescs; -1 session folder, -2 track folder. Not stored: the drive gives it
    // again after a session load (before anything is read), and NoVolume until then.
    static constexpr std::int32_t NoVolume = -3;
    std::int32_t VolDescIdx = NoVolume;

private:
    void ReadRecords(std::span<const std::uint8_t> Data);
};

} // namespace recovery
