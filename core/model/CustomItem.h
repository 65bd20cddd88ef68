// The common base of every file and folder a file system presents: name, location text, six DOS time
// words, flags, condition, the drive it belongs to and its parent folder, and its session record. Each
// file system derives one file and one directory class and gives each a session kind code.
#pragma once

#include "core/diskio/SessionStream.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace recovery {

class TCustomDrive;
class TCustomDirectory;
class TCustomItem;
class TFileStream;
struct TItemRow;
struct TSaveState;

// ItemFlags bits.
enum : std::uint32_t { ItemDeleted = 1, ItemLost = 2, ItemAudioTrack = 4 };
// Condition values; any other value shows as unknown.
enum : std::uint32_t { ConditionGood = 1, ConditionPoor = 2, ConditionFair = 4, ConditionUnknown = 8 };

// Session kind codes of the item classes.
enum : std::uint32_t {
    KindNTFSFile = 1,
    KindNTFSDirectory = 2,
    KindFATFile = 3,
    KindFATDirectory = 4,
    KindCDFSFile = 5,
    KindCDFSDirectory = 6,
    KindRawFile = 7,
    KindRawDirectory = 8,
    // Added with exFAT; files written before hold none of them, so they still load.
    KindExFATFile = 9,
    KindExFATDirectory = 10,
};

// Directory trees deeper than this are cut (paths, clones, counts, session records).
constexpr int MaxDirDepth = 256;

// What reading item records needs: a maker of items by kind code, the nesting depth, and the first
// semantic fault (an item class this program cannot read), which makes the drive unusable.
struct TItemLoadContext {
    std::function<std::unique_ptr<TCustomItem>(std::uint32_t Kind)> CreateItem;
    int Depth = 0;
    std::string Fault;
    bool Stopped() const { return !Fault.empty(); }
};

class TCustomItem {
public:
    TCustomItem() = default;
    TCustomItem(const TCustomItem&) = delete;
    TCustomItem& operator=(const TCustomItem&) = delete;
    virtual ~TCustomItem() = default;

    virtual std::u16string GetName() const { return Name; }
    virtual void SetName(const std::u16string& Value) { Name = Value; }
    virtual std::u16string GetLocation() const { return Location; }
    virtual void SetLocation(const std::u16string& Value) { Location = Value; }
    // Copies the base fields (names, times, drive, flags, parent, condition); subclasses add theirs.
    virtual void Assign(const TCustomItem& Source);
    void AssignTo(TCustomItem& Dest) const { Dest.Assign(*this); }
    // The user's new name; the name read from the volume stays beside it (ReadName).
    virtual bool Rename(const std::u16string& NewName) {
        if (ReadName.empty()) {
            ReadName = Name;
        }
        SetName(NewName);
        return true;
    }
    // The name as the volume holds it, whatever the user renamed the item to: the wipe finds it by it.
    const std::u16string& NameAsRead() const { return ReadName.empty() ? Name : ReadName; }
    // The folder path of the item ("Root\a\b"), without its own name, up to (not including) StopAt.
    std::u16string GetPath(const TCustomDirectory* StopAt) const;

    virtual void SaveToStream(TSessionWriter& Stream) const;
    virtual void LoadFromStream(TSessionReader& Stream, TItemLoadContext& Context);

    virtual std::uint32_t KindCode() const = 0;
    // A new item of exactly this class with default fields.
    virtual std::unique_ptr<TCustomItem> CreateEmpty() const = 0;
    virtual bool IsDirectory() const { return false; }
    bool IsDeletedItem() const { return (ItemFlags & ItemDeleted) != 0; }
    // Fills Row afresh with this item's cells in the list's column order. Reads nothing from the disk:
    // the condition shows as judged before. This base form shows name, times, condition (a folder's
    // only when it is deleted), type and location; each file system gives its own.
    virtual void UpdateTreeItem(TItemRow& Row) const;
    // The item's line of the file list report, in the columns of its drive's GetInfoHeader. This base
    // form leaves the number column empty; it may judge a file's condition first (hence not const).
    virtual std::u16string GetInfoLine();

    std::uint16_t CreatedTime = 0;
    std::uint16_t CreatedDate = 0;
    std::uint16_t ModifiedTime = 0;
    std::uint16_t ModifiedDate = 0;
    std::uint16_t AccessedTime = 0;
    std::uint16_t AccessedDate = 0;
    TCustomDrive* Drive = nullptr; // not owned, not stored
    std::uint32_t ItemFlags = 0;
    TCustomDirectory* Parent = nullptr; // null for the five roots of a drive
    std::uint32_t Condition = ConditionUnknown;
    std::u16string Name;
    std::u16string Location;
    std::u16string ReadName; // empty until the item is renamed

protected:
    // Starts Row afresh with what every file system shows alike: the item, its name and the type the
    // platform completes (a file's or a folder's, by the name). The location, last, is each class's.
    void FillRowBase(TItemRow& Row) const;
    // The item record: tag, Name, Location, six time words, ItemFlags, Condition.
    void SaveItemRecord(TSessionWriter& Stream) const;
    void LoadItemRecord(TSessionReader& Stream);
};

class TCustomFile : public TCustomItem {
public:
    // Size of a lost item is kept within the options' lost-size limits.
    virtual void SetSize(std::int64_t Value);
    void Assign(const TCustomItem& Source) override;
    void SaveToStream(TSessionWriter& Stream) const override;
    void LoadFromStream(TSessionReader& Stream, TItemLoadContext& Context) override;
    // Writes the file's data into the new file Target (the save driver chose and checked its name);
    // true only when every byte was read and written. State.LastError says why it failed.
    virtual bool SaveTo(const std::filesystem::path& Target, TSaveState& State) {
        (void)Target;
        (void)State;
        return false;
    }
    // The file's data for reading in place (the viewer); nullptr when it cannot be read. A FAT file whose
    // chain looks damaged may ask which FAT copy to follow first.
    virtual std::unique_ptr<TFileStream> OpenStream();

    // Judges the file's condition when it is still unknown (ConditionUnknown); file systems that can tell
    // how intact a file's data is override it. Called when a file's row is first shown, before filtering.
    virtual void CalcCondition() {}
    // The base cells and the size in bytes.
    void UpdateTreeItem(TItemRow& Row) const override;
    // The base line with the size in KB, rounded up.
    std::u16string GetInfoLine() override;

    std::int64_t Size = 0;
};

// The condition word as the list shows it ("good", "poor", "fair", "unknown"), in English.
const char* ConditionWord(std::uint32_t Condition);

} // namespace recovery
