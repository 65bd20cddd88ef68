#include "core/model/TreeMerge.h"

#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"

#include <algorithm>

namespace recovery {

bool IsSameOrBelow(const TCustomItem& Item, const TCustomDirectory& Ancestor) {
    const TCustomItem* current = &Item;
    for (int steps = 0; steps <= MaxDirDepth; ++steps) {
        if (current == &Ancestor) {
            return true;
        }
        if (current->Parent == nullptr) {
            return false;
        }
        current = current->Parent;
    }
    return true;
}

bool MergeChildrenInto(TCustomDirectory& From, TCustomDirectory& Into, const char* Caller,
                       const TMergeReplaceHook& OnReplace) {
    if (IsSameOrBelow(Into, From)) {
        LogMsg(Format("%s: merge of %s into %s skipped, the target lies inside the folder merged",
                      {Caller, From.GetName(), Into.GetName()}),
               2);
        return false;
    }
    if (!From.Children) {
        return true;
    }
    TItemList moving = std::move(*From.Children);
    From.Children->clear();
    TItemList& target = Into.EnsureChildren();
    for (std::unique_ptr<TCustomItem>& child : moving) {
        const auto* file = dynamic_cast<const TCustomFile*>(child.get());
        TCustomItem* existing =
            Into.FindChildByName(child->GetName(), child->IsDirectory(), file != nullptr ? file->Size : 0);
        if (existing != nullptr && existing != child.get() && (!OnReplace || OnReplace(*child, *existing))) {
            const auto at = std::find_if(target.begin(), target.end(),
                                         [existing](const auto& Item) { return Item.get() == existing; });
            if (at != target.end()) {
                target.erase(at);
            }
        }
        child->Parent = &Into;
        target.push_back(std::move(child));
    }
    return true;
}

} // namespace recovery
