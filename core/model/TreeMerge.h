// The one way folders of the item tree are merged: the children of one folder move into another, so
// a folder rebuilt from several finds shows everything once. A merge that would move a folder under
// itself or under one of its own descendants is refused, so no merge ever makes a cycle.
#pragma once

#include "core/model/CustomDirectory.h"

#include <functional>

namespace recovery {

// Asked when a moved child meets a child of the target of the same name (and, for files, size): true
// replaces it (it is freed right after), false keeps both.
using TMergeReplaceHook = std::function<bool(TCustomItem& Moved, TCustomItem& Existing)>;

// True when Item is Ancestor or lies below it (by Parent links, at most MaxDirDepth steps; a longer
// or circular chain counts as below, so callers stay on the safe side).
bool IsSameOrBelow(const TCustomItem& Item, const TCustomDirectory& Ancestor);

// Moves every child of From into Into, in order. A child of Into with the moved child's name (a folder
// by name, a file by name and size) is taken out and freed first, unless OnReplace says no. Refused, logged
// with Caller, when Into is From or lies below From; then nothing moves. True when the children moved.
bool MergeChildrenInto(TCustomDirectory& From, TCustomDirectory& Into, const char* Caller,
                       const TMergeReplaceHook& OnReplace = {});

} // namespace recovery
