// The drive of a CD or DVD: it turns the medium's table of contents into session and track folders,
// scans each data track for ISO 9660 volume descriptors when the tree is first needed (one volume folder
// per descriptor), makes audio tracks into WAV files, reads data and raw audio sectors, and runs the
// raw analyser over a sector range (FindLostData).
#pragma once

#include "core/cdfs/CDTocInfo.h"
#include "core/model/CustomDrive.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace recovery {

class IProgress;
class TCDFSDirectory;

// A volume descriptor found on the medium: its sector and a copy of its first 2008 bytes.
struct TVolDescCopy {
    std::int64_t Sector = 0;
    std::vector<std::uint8_t> Bytes;
};

// A data track as the range dialog lists it.
struct TCDTrackRange {
    std::u16string Name;
    std::int64_t FirstSector = 0;
    std::int64_t SectorCount = 0;
};

class TCDFSDrive : public TCustomDrive {
public:
    static constexpr std::size_t VolDescBytes = 2008;
    static constexpr std::uint32_t DataSectorBytes = 2048;
    static constexpr std::uint32_t AudioSectorBytes = 2352;
    // Sessions the folders are made for (a disc holds at most 99).
    static constexpr std::uint32_t MaxSessions = 99;
    static constexpr std::uint32_t LostDataBlock = 2048;
    // After the primary descriptor, the search ends this many sectors behind the last descriptor found
    // when no terminator comes.
    static constexpr int MaxSectorsWithoutDescriptor = 64;

    TCDFSDrive();
    const char* ClassName() const override { return "TCDFSDRIVE"; }
    // Lines joined by carriage returns: "Hybrid" (data and audio), "CD", the sessions, data and audio
    // tracks; "DVD" and its data tracks; or "Unknown".
    std::u16string GetFileSystemName() const override;
    std::u16string GetInfoHeader() const override;
    // Sector is absolute on the medium.
    bool ReadSec(std::uint32_t Count, std::span<std::uint8_t> Buffer, bool ShowErrors,
                 std::int64_t Sector) override;
    // Count raw CD-DA sectors of 2352 bytes; the sectors the device had to give up as silence are
    // appended to Silenced by LBA.
    bool ReadSecAudio(std::int64_t Start, std::uint32_t Count, bool ShowErrors,
                      std::span<std::uint8_t> Buffer, std::vector<std::int64_t>& Silenced);
    bool MountDrive(bool Quiet) override;
    void CreateRootDirs() override;
    std::vector<TColumnInfo> SetupColumns() const override;
    bool FindLostData(const TLostDataRequest& Request) override;
    // A disc has no deleted or lost folders: its tree shows Root, Other Lost and Searched.
    bool ShowsRoot(int Number) const override { return Number == 1 || Number == 4 || Number == 5; }

    // Fills the session and track folders not filled yet: audio tracks and data tracks with their
    // volume folders. Folders filled before (or read from a session file) are left as they are.
    void ShowTree(IProgress* StatusDialog);
    // The last sector of the track Track of Session that starts at Start: before the next track, at most
    // the session's lead-out - 1 and the medium's last sector; -1 for a track number outside 1-99.
    std::int64_t TrackEnd(std::int64_t Start, int Track, int Session) const;
    void FindISO9660Volumes(TCDFSDirectory& Folder, std::int64_t TrackStart, std::int64_t TrackEnd);
    // Every data track folder (of all sessions, or Root's own).
    std::vector<TCDTrackRange> DataTrackRanges() const;
    std::span<const std::uint8_t> VolDesc(std::int32_t Index) const;

    std::array<std::uint8_t, DataSectorBytes> SecBuf{};
    std::uint32_t DataTracks = 0;
    std::uint32_t AudioTracks = 0;
    std::uint32_t TrackCount = 0;
    std::uint32_t SessionCount = 0;
    std::uint32_t DiscType = 0; // 0 unknown, 1 CD, 2 DVD
    std::vector<TVolDescCopy> VolDescs;
    TCDTocInfo Toc;
    // Where the last FindLostData stopped at an unreadable block (-1 when it did not).
    std::int64_t LostDataStoppedAt = -1;

private:
    void AddTOCFullSessionsToRootDir(IProgress* Progress);
    void AddTOCTracksToRootDir(IProgress* Progress);
    std::u16string TrackFolderName(int Number, bool Data) const;
    // Adds the descriptor read at Sector (or finds the copy made before); its index in VolDescs.
    std::int32_t KeepVolDesc(std::int64_t Sector, std::span<const std::uint8_t> Bytes);
    // After a session load: marks the session and track folders and gives every volume folder its
    // descriptor again (read from DirSector), before any folder is read.
    void RestoreFolderKinds();
    void RestoreVolume(TCDFSDirectory& Folder, const TCDFSDirectory& Track);
};

} // namespace recovery
