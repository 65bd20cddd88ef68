#include "core/model/FindRun.h"

#include "core/diskio/Device.h"
#include "core/model/CustomDrive.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"

#include <algorithm>

namespace recovery {

namespace {

std::u16string FullPath(const TCustomItem& Item) {
    const std::u16string folder = Item.GetPath(nullptr);
    return folder.empty() ? Item.GetName() : folder + u"\\" + Item.GetName();
}

} // namespace

TFindRun::TFindRun(TCustomDrive& Drive, TFindCriteria Criteria)
    : Drive(Drive), Criteria(std::move(Criteria)) {
    Mask = this->Criteria.EffectiveMask();
}

bool TFindRun::Run() {
    HitCount = 0;
    LastHits.clear();
    CopiedTrees.clear();
    Stopped = false;
    LogMsg(Format("TFindDlg.Startfinding: Finding files on drive %s...", {Drive.Name}));
    if (Drive.SearchedDir) {
        // Read and empty: the hits are its only children, nothing is read from the volume for it.
        Drive.SearchedDir->ClearChildren();
        Drive.SearchedDir->EnsureChildren();
    }
    if (OnCleared) {
        OnCleared();
    }
    TProgramContext* context = TProgramContext::Current();
    TWalkSwitches saved;
    if (context != nullptr) {
        saved = context->Walk;
        context->Walk = TWalkSwitches{true, true, true};
    }
    const bool deleted = Criteria.SearchDeleted && FindSearchesDeleted(Drive);
    if (deleted) {
        WalkRoot(Drive.DeletedDir.get(), true);
    }
    if (Criteria.SearchLost) {
        WalkRoot(Drive.LostDir.get(), true);
        WalkRoot(Drive.OtherLostDir.get(), true);
    }
    if (context != nullptr) {
        context->Walk.DeletedView = false;
    }
    if (Criteria.SearchRoot) {
        if (context != nullptr) {
            context->Walk.DeletedOnly = false;
        }
        WalkRoot(Drive.RootDir.get(), false);
    }
    if (context != nullptr) {
        context->Walk = saved;
    }
    return !Stopped;
}

bool TFindRun::WalkRoot(TCustomDirectory* Root, bool DeletedWalk) {
    // A root not read yet is read for the walk and freed after it; an empty one walks nothing.
    if (Stopped || Root == nullptr || (Root->Children && Root->Children->empty())) {
        return !Stopped;
    }
    Root->ForEachChild([this, DeletedWalk](TCustomItem& Item) { return Visit(Item, DeletedWalk); });
    return !Stopped;
}

bool TFindRun::Visit(TCustomItem& Item, bool DeletedWalk) {
    if (OnVisit && !OnVisit(Item, Item.GetPath(nullptr))) {
        Stopped = true;
        return false;
    }
    if (!Item.IsDirectory()) {
        if (Criteria.Matches(Item)) {
            CopyFileItem(static_cast<const TCustomFile&>(Item), Drive.SearchedDir.get(), true);
            AddHit(Item);
        }
        return true;
    }
    // In the Deleted and Lost walks only folders that are deleted themselves count as hits.
    if (DeletedWalk && !Item.IsDeletedItem()) {
        return true;
    }
    if (!Criteria.Matches(Item)) {
        return true;
    }
    if (!InsideCopiedTree(Item)) {
        static_cast<const TCustomDirectory&>(Item).clone(Drive.SearchedDir.get(), true, true);
        CopiedTrees.emplace_back(&Item, FullPath(Item));
    }
    AddHit(Item);
    return true;
}

bool TFindRun::InsideCopiedTree(const TCustomItem& Item) const {
    for (const TCustomItem* up = Item.Parent; up != nullptr; up = up->Parent) {
        for (const auto& [copied, path] : CopiedTrees) {
            if (copied == up && path == FullPath(*up)) {
                return true;
            }
        }
    }
    return false;
}

void TFindRun::AddHit(const TCustomItem& Item) {
    LastHits.push_back(Item.GetName());
    if (LastHits.size() > ShownHits) {
        LastHits.pop_front();
    }
    ++HitCount;
    if (OnHit) {
        OnHit(Item);
    }
}

bool FindSearchesDeleted(const TCustomDrive& Drive) {
    return Drive.Device == nullptr || Drive.Device->DevType != DevTypeCDROM;
}

} // namespace recovery
