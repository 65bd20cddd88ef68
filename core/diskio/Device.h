// The sector device: the one way the program reads a disk. It knows the medium's size and geometry,
// reads and writes runs of sectors, turns read errors into the user's decision (through the interaction
// port), remembers bad sectors so they are not read again, may use the shared read-ahead cache, copies
// itself to and from image files, and stores itself in session files.
#pragma once

#include "core/diskio/DriveInfo.h"
#include "core/diskio/SessionStream.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace recovery {

// Device types (DevType).
enum : std::uint8_t {
    DevTypeUnknown = 0,
    DevTypeFloppy = 1,
    DevTypeRemovable = 2,
    DevTypeFixed = 3,
    DevTypeRemote = 4,
    DevTypeCDROM = 5,
    DevTypeRamDisk = 6,
};

// InfoFlags bits.
enum : std::uint16_t {
    InfoHasPartitionTable = 1,
    InfoIsImageFile = 2,
};

// One known unreadable run of sectors, both ends inclusive.
struct TBadRange {
    std::int64_t FirstSec = 0;
    std::int64_t LastSec = 0;
    bool operator==(const TBadRange&) const = default;
};

// What an image copy did, for callers that must tell a cancelled copy from a failed one.
struct TImageCopyReport {
    bool Refused = false; // nothing was copied: the range, the target or the source was refused
    bool Cancelled = false;
    std::int64_t SectorsDone = 0;
    std::int64_t IgnoredSectors = 0; // sectors that could not be read and were written as filler
    std::string Reason;              // why it failed or was refused, "" on success
};

class TDevice {
public:
    static constexpr std::size_t TocSize = 804;
    static constexpr std::size_t FullTocSize = 1104;
    static constexpr std::uint32_t MaxReadAheadBytes = 1048576;
    // The base record without its bad ranges.
    static constexpr std::size_t BaseRecordSize = 2006;
    static constexpr std::uint8_t FillerByte = 0x20;

    TDevice();
    virtual ~TDevice();
    TDevice(const TDevice&) = delete;
    TDevice& operator=(const TDevice&) = delete;

    // Raw transfers of whole sectors; the buffer holds exactly Count sectors.
    virtual bool ReadSectors(std::uint32_t Count, std::span<std::uint8_t> Buffer, std::int64_t Sector) = 0;
    virtual bool WriteSectors(std::uint32_t Count, std::span<const std::uint8_t> Buffer, std::uint8_t Flag,
                              std::int64_t Sector) = 0;
    // The class name as session files store it ("TLOCALDEVICE", ...).
    virtual const char* ClassName() const { return "TDEVICE"; }
    // The session record; subclasses append their fields.
    virtual void SaveToStream(TSessionWriter& Stream) const;
    // Reads the record. Structural damage is marked on the stream; a value out of range returns false
    // with the reason in Fault (the record is still read to its end).
    virtual bool LoadFromStream(TSessionReader& Stream, std::string& Fault);

    // The read every other part uses: the read-ahead cache when it is active, else ReadSecUncached.
    // Buffer must hold Count x BytesPerSec bytes.
    bool ReadSec(std::uint32_t Count, std::span<std::uint8_t> Buffer, bool ShowErrors, std::int64_t Sector);
    bool ReadSecUncached(std::uint32_t Count, std::span<std::uint8_t> Buffer, bool ShowErrors,
                         std::int64_t Sector);
    bool WriteSec(std::uint32_t Count, std::span<const std::uint8_t> Buffer, std::int64_t Sector,
                  std::uint8_t Flag);
    // Raw CD-DA sectors of 2352 bytes from StartSec into Buffer (Count x 2352 bytes). A run that fails is
    // read again one sector at a time (from then on); each single sector that fails is given up as silence
    // (zeros, its LBA logged and kept in SilencedAudioSectors), and the fifth such failure in a row ends
    // the read with false.
    // False at once on a device without audio (SupportsAudio), for a run outside 0 .. TotalSec - 1 or a
    // buffer too small.
    bool ReadAudioSectors(std::int64_t StartSec, std::uint32_t Count, std::span<std::uint8_t> Buffer);
    // True for devices that read audio sectors: CD/DVD drives of the logical back-end, CD images.
    virtual bool SupportsAudio() const { return false; }
    // Sets CacheEnabled and returns the previous value.
    bool SetCacheEnabled(bool Value);
    // Sets ReadAheadSecs to 1 MiB worth of sectors (0 while the sector size is unknown).
    void ResetReadAhead();
    void ClearBadSecList() { BadSecList.clear(); }

    // Copies sectors FirstSec..LastSec into a new image file.
    bool CreateImageFile(const std::filesystem::path& FileName, std::int64_t FirstSec, std::int64_t LastSec,
                         TImageCopyReport* Report = nullptr);
    // Writes an image file back, its first sector to FirstSec; at most LastSec - FirstSec + 1 sectors.
    bool RestoreImageFile(const std::filesystem::path& FileName, std::int64_t FirstSec, std::int64_t LastSec,
                          TImageCopyReport* Report = nullptr);

    bool CacheEnabled = false;
    std::u16string Name;
    bool AutoDetectDrives = true;
    bool UseBadSecList = true;
    bool Listed = true;
    std::uint8_t DevType = DevTypeUnknown;
    std::uint16_t DevNumber = 0;
    std::uint16_t Attr = 0;
    std::int64_t TotalSec = 0;
    std::uint32_t SecPerTrack = 0;
    std::uint32_t Heads = 0;
    std::uint32_t TracksPerHead = 0;
    std::uint16_t BytesPerSec = 0;
    std::uint16_t InfoFlags = 0;
    bool SlowDevice = false;
    std::uint32_t ReadAheadSecs = 0;
    std::vector<TBadRange> BadSecList;
    std::array<std::uint8_t, TocSize> TocData{};
    std::array<std::uint8_t, FullTocSize> FullTocData{};
    TDiskGeometry Geometry;
    TPartitionInformation DriveInfo;

    // Sectors this device filled with 0x20 instead of data (for the "damaged" report of saving).
    std::int64_t IgnoredSectors = 0;
    // The audio sectors the last ReadAudioSectors gave up as silence, by LBA (not in the session record).
    std::vector<std::int64_t> SilencedAudioSectors;

    static constexpr std::size_t AudioSectorSize = 2352;

protected:
    // One raw audio transfer of Count whole sectors; the device's own way of reading CD-DA.
    virtual bool ReadAudioRun(std::int64_t StartSec, std::uint32_t Count, std::span<std::uint8_t> Buffer);
    // The image path of an image device, the node of a local one: what image creation compares with.
    virtual std::filesystem::path SourcePath() const { return {}; }

private:
    bool CheckTransfer(const char* Operation, std::uint32_t Count, std::size_t BufferSize,
                       std::int64_t Sector);
    void IgnoreSector(std::span<std::uint8_t> SectorBytes, std::int64_t Sector);
    void AddBadSector(std::int64_t Sector);
};

// Creates an empty device of a session class name; nullptr for an unknown name. "TDEVICE" gives a
// device that reads nothing (the abstract class, whose drive is unusable).
std::unique_ptr<TDevice> CreateDeviceOfClass(const std::string& ClassName);

} // namespace recovery
