// An image file opened as a CD: an ISO file (2048-byte sectors) or a CUE sheet with its BIN files, read
// as a CD-ROM device (DevType 5, 2048-byte data sectors, raw 2352-byte audio through ReadAudioSectors)
// with a table of contents made from the image, so the CD file system reads it like a disc in a drive.
//
// After OpenCdImage: TotalSec = the image's LBAs; TocData and FullTocData as CdToc.h describes (an ISO
// gives one session per ISO 9660 session found, each a data track; a CUE sheet one session of its tracks,
// LBA 0 = track 1's INDEX 01). ReadSectors reads user data (2048 bytes) of data tracks and fails on audio
// sectors; ReadAudioSectors reads the 2352 bytes of audio tracks; PREGAP/POSTGAP sectors read as zeros.
// In session files it is its own class, "TCDIMAGEDEVICE": the image record (FileName = the .iso or .cue
// path), reopened by OpenCdImage when the session is loaded.
#pragma once

#include "core/diskio/ImageFileDevice.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace recovery {

class TCDImageDevice : public TImageFileDevice {
public:
    static constexpr std::uint16_t DataSectorSize = 2048;
    static constexpr std::uintmax_t MaxCueSheetBytes = 1024 * 1024;
    // How far after a session's end the next session's descriptor set may begin: the lead-out and
    // lead-in of a closed CD-R session (6750 + 4500 sectors), the next track's pregap (150), alignment
    // of the start to 32 sectors and a margin of 150.
    static constexpr std::int64_t SessionSearchSectors = 11582;

    // One run of LBAs with one way of reading them.
    struct TSegment {
        std::int64_t FirstLba = 0;
        std::int64_t Count = 0;
        int FileIndex = -1;                         // into Files; -1: zero sectors (PREGAP, POSTGAP)
        std::int64_t FileOffset = 0;                // byte offset of FirstLba's sector in the file
        std::uint32_t SectorBytes = DataSectorSize; // 2048 or 2352 in the file
        std::uint32_t DataOffset = 0; // user data inside the stored sector: 0, 16 (MODE1/2352), 24 (MODE2)
        bool Audio = false;
    };

    TCDImageDevice();

    bool ReadSectors(std::uint32_t Count, std::span<std::uint8_t> Buffer, std::int64_t Sector) override;
    const char* ClassName() const override { return "TCDIMAGEDEVICE"; }
    bool SupportsAudio() const override { return !Segments.empty(); }

    // Opens an ISO file or (by its .cue extension) a CUE sheet and builds the TOC; false with the reason
    // logged. Questions are never asked: the sector size of a CD image is known.
    bool OpenCdImage(const std::filesystem::path& Path);

    const std::vector<TSegment>& Layout() const { return Segments; }

protected:
    bool ReadAudioRun(std::int64_t StartSec, std::uint32_t Count, std::span<std::uint8_t> Buffer) override;

private:
    bool OpenIso(const std::filesystem::path& Path);
    bool OpenCue(const std::filesystem::path& Path);
    const TSegment* SegmentOf(std::int64_t Lba) const;

    std::vector<TImageFile> Files;
    std::vector<TSegment> Segments;
};

// One ISO 9660 session found in an image: where it starts and its volume space size in sectors.
struct TIsoSession {
    std::int64_t Start = 0;
    std::int64_t Sectors = 0;
    std::uint32_t RootExtent = 0;
};
// The sessions of an ISO file of TotalSec 2048-byte sectors read through ReadSectors (Count sectors from
// Sector into Buffer; false = unreadable):
// the descriptor set at 16, one at 48 (a first session written at 32, the copy of the newest set kept at
// 16), and after each session's end a set within SessionSearchSectors. A set counts only when its primary
// root lies inside its session; a set at 16 that repeats a later session's root is that session's copy.
using TIsoSectorReader =
    std::function<bool(std::int64_t Sector, std::uint32_t Count, std::span<std::uint8_t> Buffer)>;
std::vector<TIsoSession> FindIsoSessions(std::int64_t TotalSec, const TIsoSectorReader& ReadSectors);

enum class TImageKind : std::uint8_t { Auto, Disk, Cd };
// Whether Path names a CUE sheet (by its extension, in any letter case).
bool IsCueSheetName(const std::filesystem::path& Path);
// Whether an image file should open as a CD: a .cue sheet, or an ISO 9660 descriptor at byte 16 x 2048.
bool LooksLikeCdImage(const std::filesystem::path& Path);
// Opens Path as a CD image or as a disk image (the sector-size and partition-table questions of
// TImageFileDevice) as Kind says; Auto decides by LooksLikeCdImage. Null when it cannot be opened.
std::unique_ptr<TImageFileDevice> OpenImageOfKind(const std::filesystem::path& Path, TImageKind Kind,
                                                  const TImageGuesser& Guess);

} // namespace recovery
