// The raw scan engine: fed every scanned sector in ascending order, it looks for a known file
// signature at the sector's start and makes each hit a found file of its type folder. A file without
// a size of its own runs to the next find (or the end of the scan). In a full scan the files go to a
// new raw drive covering the device; in a drive's lost-data search into a folder of that drive.
#pragma once

#include "core/raw/FileSigDataBase.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace recovery {

class TCustomDirectory;
class TCustomDrive;
class TDevice;
class TDriveList;
class TRawdrive;
class TRawFile;

class TRawAnalyser {
public:
    // Base is the loaded, indexed signature database; DriveList (may be null) receives the raw drive
    // of a full scan that found anything.
    TRawAnalyser(const TFileSigDataBase& Base, TDriveList* DriveList);
    ~TRawAnalyser();
    TRawAnalyser(const TRawAnalyser&) = delete;
    TRawAnalyser& operator=(const TRawAnalyser&) = delete;

    // Full-scan mode: a new raw drive over the whole of Device receives the files.
    void AnalyseSecStart(TDevice& Device);
    // Drive-scan mode: the files go into Folder of Drive; sectors are relative to Drive.
    void AnalyseSecStart(TCustomDrive& Drive, TCustomDirectory& Folder);
    // Data holds the sector read at Sector and whatever follows it in the scan buffer (at least one
    // sector's bytes).
    void AnalyseSec(TDevice& Device, std::int64_t Sector, std::span<const std::uint8_t> Data);
    // Closes the open file. With AddDrive, a raw drive that found files joins the drive list (or, with
    // no list, is kept for TakeDrive); one that found nothing is freed.
    void AnalyseSecStop(bool AddDrive);
    // The raw drive of a full scan that AnalyseSecStop kept (no drive list given).
    std::unique_ptr<TRawdrive> TakeDrive();

    std::int64_t DirsFound() const { return DirCount; }
    std::int64_t FilesFound() const { return FileCount; }
    int DrivesAdded = 0;
    // Run the MPEG audio detector even when the options leave it off (recovery-cli carve --types MP3).
    bool ForceMPEGAudio = false;
    bool ForceMPEGVideo = false; // the same for the program-stream detector (--types MPG)
    // Keep the sizes the scan gave (next find, header, default) instead of the ends the formats tell.
    bool SpecSizes = false;
    // The most bytes a format walk reads of one file.
    std::int64_t MaxWalkBytes = 0x1000000;
    // The most bytes of a compound file read to type it.
    std::int64_t OfficeBufferSize = 0x1000000;

private:
    void Reset();
    std::uint32_t BytesPerSector() const;
    void CloseCurrentAt(std::int64_t Sector);
    // The MPEG audio detector on the first sector of Data (frames may run on into the next ones).
    void DetectAudio(std::int64_t Sector, std::span<const std::uint8_t> Data);
    // A found file into TargetDir's folder of its type; it becomes the current file.
    TRawFile* AddFound(std::int64_t Sector, const std::string& Type);
    // The MPEG program-stream detector on the first sector of Data.
    void DetectVideo(std::int64_t Sector, std::span<const std::uint8_t> Data);
    void ResetVideo(std::int64_t Sector, std::int64_t EndPos);
    // Names an MP3 after the title of its ID3v1 tag.
    static void NameFromTitle(TRawFile& File, const std::string& Title);
    // After the scan: each file of a type whose format tells its end gets that end as its size
    // (Condition good); a file whose walk fails keeps its size (Condition poor).
    void FindFormatEnds(int Phase, int Phases);
    // After the scan: ZIP archives are walked for their true size and Office 2007 documents among them
    // move to a folder of their own type. Returns the number of phases it ran.
    int DetectOfficeFiles(int Phases);
    // The phases after the scan share the progress window the scan shows: a phase's texts and total,
    // and per file the refreshed texts; false once the user cancelled.
    static void StartPhase(const std::u16string& Text, int Phase, int Phases, std::int64_t Files);
    static bool NextPhaseFile(const TRawFile& File, std::int64_t Found);
    // Names each type folder "EXT, type name" where the desktop knows the type.
    void AddFileTypeInfo();
    // Moves the files at the given places of Folder to the type folders named with them, renamed.
    void MoveToTypes(TCustomDirectory& Folder, const std::vector<std::pair<std::string, std::size_t>>& Moves);
    // Reads a found file's data from its start sector, up to Limit bytes (and the drive's end).
    std::int64_t WalkLimit(const TRawFile& File, std::int64_t Limit) const;

    const TFileSigDataBase& Base;
    TDriveList* DriveList = nullptr;
    TDevice* Device = nullptr;
    TCustomDrive* Drive = nullptr;
    std::unique_ptr<TRawdrive> OwnDrive; // full-scan mode, until handed on
    std::unique_ptr<TRawdrive> KeptDrive;
    TCustomDirectory* TargetDir = nullptr;
    TRawFile* CurrentFile = nullptr;
    std::int64_t LastSector = 0;
    bool InVideo = false;
    std::int64_t VideoEndSector = -1; // a video of known size ends before this sector
    bool FindAudio = false;
    std::int64_t AudioFrameCount = 0;
    std::int64_t AudioCarry = 0;
    TRawFile* AudioFile = nullptr; // the MP3 the audio detector keeps open
    bool FindVideo = false;
    int VideoState = 0; // 0 searching, 1 inside a stream
    bool VideoMpeg2 = false;
    std::int64_t VideoPacks = 0;
    std::int64_t VideoPackets = 0;
    std::int64_t VideoCarry = 0;
    TRawFile* VideoFile = nullptr; // the MPG the video detector keeps open
    std::int64_t FileCount = 0;
    std::int64_t DirCount = 0;
};

} // namespace recovery
