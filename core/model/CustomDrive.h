// One mounted volume: the device it lies on (not owned), its position there, its origin and state
// flags, and the five root folders it owns ("Root", "Deleted", "Lost", "Other Lost", "Searched"). Each
// file system derives its drive class; the drive list creates, stores and frees them.
#pragma once

#include "core/diskio/SessionStream.h"
#include "core/model/CustomDirectory.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace recovery {

class TDevice;

// DriveFlags bits.
enum : std::uint32_t {
    DriveLost = 1,
    DriveRebuilt = 2,
    DriveFromScan = 4,
    DriveNormal = 8,
    DriveFromSession = 0x10,
    DriveUnusable = 0x20,
};

// A list column as the windows show it (Qt-free): title, width, kind of value, whether it can be edited.
struct TColumnInfo {
    std::u16string Title;
    int Width = 100;
    enum class TKind : std::uint8_t { Text, Number, DateTime } Kind = TKind::Text;
    bool TitleEditable = false;
};

// What a lost-data search covers: the whole volume, the clusters a caller names (clamped to the
// volume), or a range the user chooses through the interaction port.
struct TLostDataRequest {
    bool AskRange = false;
    bool HasRange = false;
    std::int64_t FirstCluster = 0;
    std::int64_t LastCluster = 0;
    // A sector range (CD and DVD drives, whose search runs over sectors).
    bool HasSectorRange = false;
    std::int64_t FirstSector = 0;
    std::int64_t LastSector = 0;
};

class TCustomDrive {
public:
    static constexpr int RootCount = 5;

    TCustomDrive() = default;
    TCustomDrive(const TCustomDrive&) = delete;
    TCustomDrive& operator=(const TCustomDrive&) = delete;
    virtual ~TCustomDrive();

    // The class name as session files store it ("TFATDRIVE", ...).
    virtual const char* ClassName() const = 0;
    virtual std::u16string GetFileSystemName() const { return {}; }
    std::u16string GetDisplayName() const;
    // Reads Count sectors at the volume-relative Sector through the device, adding PartOfs; refuses
    // when the drive is unusable.
    virtual bool ReadSec(std::uint32_t Count, std::span<std::uint8_t> Buffer, bool ShowErrors,
                         std::int64_t Sector);
    virtual bool MountDrive(bool Quiet) = 0;
    // Creates each missing root with its translated name.
    virtual void CreateRootDirs() = 0;
    // Remounts a drive read from a session: by default as found on the disk.
    virtual bool RemountFromSession() { return MountDrive(false); }
    virtual std::vector<TColumnInfo> SetupColumns() const;
    // The header line of the file list report.
    virtual std::u16string GetInfoHeader() const;
    // Copies the position, name, flags and the references to the roots (not their ownership).
    virtual void Assign(const TCustomDrive& Source);

    // The drive header record (Name, device class and record, flags, sectors); subclasses append.
    virtual void SaveToStream(TSessionWriter& Stream) const;
    // Reads the header and creates the stored device into LoadedDevice. Structural damage is marked on
    // the stream; a semantic fault (unknown device class, values out of range) goes into Fault.
    virtual void LoadFromStream(TSessionReader& Stream, std::string& Fault);
    void SaveRootItems(TSessionWriter& Stream) const;
    void LoadRootItems(TSessionReader& Stream, TItemLoadContext& Context);

    // Root 1..5 in their fixed order; null for other indexes.
    TCustomDirectory* Root(int Index) const;
    std::unique_ptr<TCustomDirectory>& RootSlot(int Index);

    // Searches the volume for data its directory tree no longer reaches and puts it under "Lost"
    // (and, with a raw scan, "Other Lost"). False when nothing was searched: no search for this file
    // system, an empty or reversed range, or the range question cancelled.
    virtual bool FindLostData(const TLostDataRequest& Request);
    // Whether the window's left-hand tree shows root Number (1..5) of this drive; every root unless the
    // file system has nothing to put under some of them.
    virtual bool ShowsRoot(int Number) const { return Number >= 1 && Number <= RootCount; }

    // Steps ahead after read errors by round(e^N).
    static bool MoveToReadableArea(std::int64_t& Pos, int N, std::int64_t Limit);
    static bool MoveToReadableArea32(std::uint32_t& Pos, std::uint32_t Limit, int N);

    TDevice* Device = nullptr;
    std::u16string Name;
    std::uint32_t DriveFlags = DriveNormal;
    std::int64_t PosBootSec = 0;
    std::int64_t PartOfs = 0;
    std::int64_t PartSectors = 0;
    // Where the partition table named the volume: the MBR type byte ("0x0C") or the GPT type, and the
    // GPT entry's name. Not part of session records (a reloaded drive shows them empty).
    std::string PartType;
    std::u16string PartName;
    std::unique_ptr<TCustomDirectory> RootDir;
    std::unique_ptr<TCustomDirectory> DeletedDir;
    std::unique_ptr<TCustomDirectory> LostDir;
    std::unique_ptr<TCustomDirectory> OtherLostDir;
    std::unique_ptr<TCustomDirectory> SearchedDir;
    std::uint32_t FilesWiped = 0;
    std::uint32_t FoldersWiped = 0;

    // The device record read with the drive from a session, until the drive list assigns a device.
    std::unique_ptr<TDevice> LoadedDevice;

protected:
    // False when LoadFromStream stopped before the end of the header (its device class is unknown):
    // subclasses then read none of their own fields.
    bool HeaderComplete = true;
};

// The English root names, by index 1..5 ("Root", ..., "Searched").
const char* RootName(int Index);

} // namespace recovery
