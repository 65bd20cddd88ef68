// One search of the find dialog over a drive: it empties the drive's Searched root, walks Deleted, Lost,
// Other Lost and Root under the walk switches, and copies every hit there (files as items, folders as
// whole trees with their locations), keeping the hit count and the last nine hit names.
#pragma once

#include "core/model/FindCriteria.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace recovery {

class TCustomDrive;
class TCustomDirectory;
class TCustomItem;

class TFindRun {
public:
    static constexpr std::size_t ShownHits = 9;

    TFindRun(TCustomDrive& Drive, TFindCriteria Criteria);

    // Called before each item is examined, with the item's folder path for the "Scanning:" text; false
    // stops the search (the dialog's cancel flag). The walk processes pending events only through it.
    std::function<bool(const TCustomItem& Item, const std::u16string& Path)> OnVisit;
    // Called once the Searched root was emptied, before the walks (windows drop what they showed of it).
    std::function<void()> OnCleared;
    // Called after each hit, when HitCount and LastHits already count it.
    std::function<void(const TCustomItem& Hit)> OnHit;

    // Runs the search; false when OnVisit stopped it (what was found so far stays in Searched).
    bool Run();

    std::int64_t HitCount = 0;
    // The names of the last ShownHits hits, oldest first.
    std::deque<std::u16string> LastHits;

private:
    bool Visit(TCustomItem& Item, bool DeletedWalk);
    bool WalkRoot(TCustomDirectory* Root, bool DeletedWalk);
    bool InsideCopiedTree(const TCustomItem& Item) const;
    void AddHit(const TCustomItem& Item);

    TCustomDrive& Drive;
    TFindCriteria Criteria;
    std::u16string Mask;
    bool Stopped = false;
    // Folders already copied whole, by address and path: a folder hit below one is counted only. The
    // path guards against an address a freed folder left and a later one took.
    std::vector<std::pair<const TCustomItem*, std::u16string>> CopiedTrees;
};

// Whether the find dialog offers (and searches) the Deleted tree of Drive: not on a CD or DVD.
bool FindSearchesDeleted(const TCustomDrive& Drive);

} // namespace recovery
