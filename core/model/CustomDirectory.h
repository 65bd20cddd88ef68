// A folder of the item tree: it owns its children (none until it has been read, an empty list when it
// was read and held nothing), walks them under the program's walk switches, clones, sorts, counts and
// searches them, and stores them in its session record behind their kind codes.
#pragma once

#include "core/model/CustomItem.h"

#include <functional>
#include <optional>
#include <vector>

namespace recovery {

using TItemList = std::vector<std::unique_ptr<TCustomItem>>;
// A walk callback: false stops the walk.
using TItemCallback = std::function<bool(TCustomItem& Item)>;

class TCustomDirectory : public TCustomItem {
public:
    bool IsDirectory() const override { return true; }
    void Assign(const TCustomItem& Source) override;
    void SaveToStream(TSessionWriter& Stream) const override;
    void LoadFromStream(TSessionReader& Stream, TItemLoadContext& Context) override;

    // Reads the children from the volume and sets Children.
    virtual bool ReadDirectory() = 0;
    // Calls Callback for each child in order, then (with the Recursive walk switch) walks each child
    // directory. A directory that was not read is read first and its children freed after the walk.
    virtual bool ForEachChild(const TItemCallback& Callback);
    // -1, 0 or 1 for sorting by a list column; directories come before files.
    virtual int CompareItems(const TCustomItem& A, const TCustomItem& B, int Column) const;
    // Finds or creates the child directory Name (of this class) and moves Item into it.
    virtual void AddToSubDirectory(const std::u16string& DirName, std::unique_ptr<TCustomItem> Item);

    void ClearChildren() { Children.reset(); }
    TItemList& EnsureChildren();
    // Appends Item, making this directory its parent and giving it this directory's drive.
    TCustomItem* AddChild(std::unique_ptr<TCustomItem> Item);
    bool HasSubDirectories() const;
    void SetTreeFilled(bool Value, bool Recursive);
    // Copies this directory (and with Recursive its tree) into DestParent; with SetLocation each copy's
    // Location becomes the original's path.
    void clone(TCustomDirectory* DestParent, bool Recursive, bool SetLocation) const;
    void DebugOutputChildren(bool Recursive) const;
    // True when this directory or an ancestor is deleted, or the topmost ancestor is the Deleted root.
    bool IsDeleted() const;
    bool SameChildren(const TCustomDirectory& Other) const;
    TCustomItem* FindChildByName(const std::u16string& ChildName, bool IsDirectory, std::int64_t Size) const;
    void CountItems(std::int64_t& DirCount, std::int64_t& FileCount, bool Recursive) const;
    void SortChildren(bool Ascending, int Column);

    std::optional<TItemList> Children;
    bool TreeFilled = false;

private:
    void CloneInto(TCustomDirectory* DestParent, bool Recursive, bool SetLocation, int Level) const;
    void CountLevel(std::int64_t& DirCount, std::int64_t& FileCount, bool Recursive, int Level) const;
    bool WalkChildren(const TItemCallback& Callback, bool Recursive, int Level);
    void DebugOutputLevel(bool Recursive, int Level) const;
};

// Copies one file item into Target (the find dialog's Searched root); nothing for a null target.
void CopyFileItem(const TCustomFile& Item, TCustomDirectory* Target, bool SetLocation);

} // namespace recovery
