#include "core/model/CustomDirectory.h"

#include "core/model/CustomDrive.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"

#include <algorithm>

namespace recovery {

namespace {

// The smallest child on the stream: a kind code and an item record with two empty strings.
constexpr std::size_t MinChildRecordBytes = 4 + 4 + 4 + 4 + 12 + 8;

bool WalkRecursive() {
    const TProgramContext* context = TProgramContext::Current();
    return context != nullptr && context->Walk.Recursive;
}

} // namespace

void TCustomDirectory::Assign(const TCustomItem& Source) {
    TCustomItem::Assign(Source);
}

TItemList& TCustomDirectory::EnsureChildren() {
    if (!Children) {
        Children.emplace();
    }
    return *Children;
}

TCustomItem* TCustomDirectory::AddChild(std::unique_ptr<TCustomItem> Item) {
    Item->Parent = this;
    Item->Drive = Drive;
    EnsureChildren().push_back(std::move(Item));
    return Children->back().get();
}

void TCustomDirectory::SaveToStream(TSessionWriter& Stream) const {
    SaveItemRecord(Stream);
    Stream.Bool(TreeFilled);
    const std::size_t count = Children ? Children->size() : 0;
    Stream.I32(static_cast<std::int32_t>(count));
    if (!Children) {
        return;
    }
    for (const std::unique_ptr<TCustomItem>& child : *Children) {
        Stream.U32(child->KindCode());
        child->SaveToStream(Stream);
    }
}

void TCustomDirectory::LoadFromStream(TSessionReader& Stream, TItemLoadContext& Context) {
    LoadItemRecord(Stream);
    TreeFilled = Stream.Bool();
    const std::int32_t count = Stream.I32();
    if (!Stream.Ok() || count < 1) {
        return;
    }
    if (static_cast<std::size_t>(count) > Stream.Remaining() / MinChildRecordBytes) {
        Stream.Damage(Format("directory claims %d children, more than the %u bytes left hold",
                             {count, Stream.Remaining()}));
        return;
    }
    if (Context.Depth >= MaxDirDepth) {
        Stream.Damage(Format("item records nested deeper than %d levels", {MaxDirDepth}));
        return;
    }
    ++Context.Depth;
    for (std::int32_t i = 0; i < count && Stream.Ok() && !Context.Stopped(); ++i) {
        const std::size_t at = Stream.Pos();
        const std::uint32_t kind = Stream.U32();
        if (!Stream.Ok()) {
            break;
        }
        std::unique_ptr<TCustomItem> child = Context.CreateItem ? Context.CreateItem(kind) : nullptr;
        if (!child) {
            // The record of an unknown class cannot be skipped: what follows cannot be read.
            Context.Fault = Format("item kind %u at byte %u cannot be read", {kind, at});
            break;
        }
        EnsureChildren();
        child->Drive = Drive;
        child->Parent = this;
        child->LoadFromStream(Stream, Context);
        Children->push_back(std::move(child));
    }
    --Context.Depth;
}

bool TCustomDirectory::ForEachChild(const TItemCallback& Callback) {
    const bool readHere = !Children;
    if (readHere && !ReadDirectory()) {
        return true;
    }
    const bool result = WalkChildren(Callback, WalkRecursive(), 0);
    if (readHere) {
        ClearChildren();
    }
    return result;
}

bool TCustomDirectory::WalkChildren(const TItemCallback& Callback, bool Recursive, int Level) {
    if (!Children) {
        return true;
    }
    bool result = true;
    for (const std::unique_ptr<TCustomItem>& child : *Children) {
        result = Callback(*child);
        if (!result) {
            return false;
        }
    }
    if (!Recursive || Level >= MaxDirDepth) {
        return result;
    }
    for (const std::unique_ptr<TCustomItem>& child : *Children) {
        if (!child->IsDirectory()) {
            continue;
        }
        auto& directory = static_cast<TCustomDirectory&>(*child);
        const bool readHere = !directory.Children;
        if (readHere && !directory.ReadDirectory()) {
            continue;
        }
        result = directory.WalkChildren(Callback, Recursive, Level + 1);
        if (readHere) {
            directory.ClearChildren();
        }
        if (!result) {
            return false;
        }
    }
    return result;
}

int TCustomDirectory::CompareItems(const TCustomItem& A, const TCustomItem& B, int Column) const {
    if (A.IsDirectory() != B.IsDirectory()) {
        return A.IsDirectory() ? -1 : 1;
    }
    auto compare = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    switch (Column) {
    case 1: {
        const auto* fa = dynamic_cast<const TCustomFile*>(&A);
        const auto* fb = dynamic_cast<const TCustomFile*>(&B);
        if (fa != nullptr && fb != nullptr && fa->Size != fb->Size) {
            return compare(fa->Size, fb->Size);
        }
        break;
    }
    case 2: {
        const std::uint32_t ta = (static_cast<std::uint32_t>(A.ModifiedDate) << 16) | A.ModifiedTime;
        const std::uint32_t tb = (static_cast<std::uint32_t>(B.ModifiedDate) << 16) | B.ModifiedTime;
        if (ta != tb) {
            return compare(ta, tb);
        }
        break;
    }
    default:
        break;
    }
    return compare(A.GetName(), B.GetName());
}

void TCustomDirectory::AddToSubDirectory(const std::u16string& DirName, std::unique_ptr<TCustomItem> Item) {
    auto* target = static_cast<TCustomDirectory*>(FindChildByName(DirName, true, 0));
    if (target == nullptr) {
        std::unique_ptr<TCustomItem> created = CreateEmpty();
        auto* directory = static_cast<TCustomDirectory*>(created.get());
        directory->Name = DirName;
        directory->Children.emplace();
        target = static_cast<TCustomDirectory*>(AddChild(std::move(created)));
    }
    target->AddChild(std::move(Item));
}

bool TCustomDirectory::HasSubDirectories() const {
    return Children && std::any_of(Children->begin(), Children->end(),
                                   [](const std::unique_ptr<TCustomItem>& c) { return c->IsDirectory(); });
}

void TCustomDirectory::SetTreeFilled(bool Value, bool Recursive) {
    // An explicit stack instead of recursion: a damaged tree may be deep.
    std::vector<std::pair<TCustomDirectory*, int>> pending{{this, 0}};
    while (!pending.empty()) {
        auto [directory, level] = pending.back();
        pending.pop_back();
        directory->TreeFilled = Value;
        if (!Recursive || !directory->Children || level >= MaxDirDepth) {
            continue;
        }
        for (const std::unique_ptr<TCustomItem>& child : *directory->Children) {
            if (child->IsDirectory()) {
                pending.emplace_back(static_cast<TCustomDirectory*>(child.get()), level + 1);
            }
        }
    }
}

void TCustomDirectory::clone(TCustomDirectory* DestParent, bool Recursive, bool SetLocation) const {
    CloneInto(DestParent, Recursive, SetLocation, 0);
}

void TCustomDirectory::CloneInto(TCustomDirectory* DestParent, bool Recursive, bool SetLocation,
                                 int Level) const {
    if (Level > MaxDirDepth) {
        LogMsg("TCustomDirectory.clone: error! reclevel > maxdirdepth (invalid directory tree)");
        return;
    }
    if (DestParent == nullptr) {
        return;
    }
    DestParent->EnsureChildren();
    std::unique_ptr<TCustomItem> created = CreateEmpty();
    auto* copy = static_cast<TCustomDirectory*>(created.get());
    AssignTo(*copy);
    if (SetLocation) {
        copy->Location = GetPath(nullptr);
    }
    DestParent->Children->push_back(std::move(created));
    copy->Parent = DestParent;
    if (!Children || !Recursive) {
        return;
    }
    copy->Children.emplace();
    for (const std::unique_ptr<TCustomItem>& child : *Children) {
        if (child->IsDirectory()) {
            static_cast<const TCustomDirectory&>(*child).CloneInto(copy, Recursive, SetLocation, Level + 1);
        } else {
            std::unique_ptr<TCustomItem> file = child->CreateEmpty();
            child->AssignTo(*file);
            file->Parent = copy;
            if (SetLocation) {
                file->Location = GetPath(nullptr);
            }
            copy->Children->push_back(std::move(file));
        }
    }
}

void TCustomDirectory::DebugOutputChildren(bool Recursive) const {
    DebugOutputLevel(Recursive, 0);
}

void TCustomDirectory::DebugOutputLevel(bool Recursive, int Level) const {
    if (!Children || Level > MaxDirDepth) {
        return;
    }
    for (const std::unique_ptr<TCustomItem>& child : *Children) {
        if (!child->IsDirectory()) {
            LogMsg(Format("TCustomDirectory.DebugOutputChildren: %s %s",
                          {child->GetName(), child->GetLocation()}));
        }
    }
    if (!Recursive) {
        return;
    }
    for (const std::unique_ptr<TCustomItem>& child : *Children) {
        if (child->IsDirectory()) {
            static_cast<const TCustomDirectory&>(*child).DebugOutputLevel(Recursive, Level + 1);
        }
    }
}

bool TCustomDirectory::IsDeleted() const {
    const TCustomDirectory* current = this;
    for (int steps = 0; steps <= MaxDirDepth; ++steps) {
        if (current->IsDeletedItem()) {
            return true;
        }
        if (current->Parent == nullptr) {
            return Drive != nullptr && current == Drive->DeletedDir.get();
        }
        current = current->Parent;
    }
    return false;
}

bool TCustomDirectory::SameChildren(const TCustomDirectory& Other) const {
    if (!Children && !Other.Children) {
        return true;
    }
    if (!Children || !Other.Children || Children->size() != Other.Children->size()) {
        return false;
    }
    for (std::size_t i = 0; i < Children->size(); ++i) {
        const TCustomItem* a = (*Children)[i].get();
        const TCustomItem* b = (*Other.Children)[i].get();
        if (a == nullptr || b == nullptr) {
            if (a != b) {
                return false;
            }
            continue;
        }
        if (a->IsDirectory() != b->IsDirectory() || a->GetName() != b->GetName()) {
            return false;
        }
    }
    return true;
}

TCustomItem* TCustomDirectory::FindChildByName(const std::u16string& ChildName, bool IsDirectory,
                                               std::int64_t Size) const {
    if (!Children) {
        return nullptr;
    }
    for (const std::unique_ptr<TCustomItem>& child : *Children) {
        if (!child || child->Name != ChildName || child->IsDirectory() != IsDirectory) {
            continue;
        }
        if (IsDirectory) {
            return child.get();
        }
        const auto* file = dynamic_cast<const TCustomFile*>(child.get());
        if (file != nullptr && file->Size == Size) {
            return child.get();
        }
    }
    return nullptr;
}

void TCustomDirectory::CountItems(std::int64_t& DirCount, std::int64_t& FileCount, bool Recursive) const {
    DirCount = 0;
    FileCount = 0;
    CountLevel(DirCount, FileCount, Recursive, 0);
}

void TCustomDirectory::CountLevel(std::int64_t& DirCount, std::int64_t& FileCount, bool Recursive,
                                  int Level) const {
    if (!Children || Level >= MaxDirDepth) {
        return;
    }
    for (const std::unique_ptr<TCustomItem>& child : *Children) {
        if (child->IsDirectory()) {
            ++DirCount;
            if (Recursive) {
                static_cast<const TCustomDirectory&>(*child).CountLevel(DirCount, FileCount, Recursive,
                                                                        Level + 1);
            }
        } else {
            ++FileCount;
        }
    }
}

void TCustomDirectory::SortChildren(bool Ascending, int Column) {
    if (!Children || Children->size() < 2) {
        return;
    }
    // A merge sort: a file system's CompareItems that is not a strict order cannot make it run off the list.
    std::stable_sort(Children->begin(), Children->end(),
                     [&](const std::unique_ptr<TCustomItem>& a, const std::unique_ptr<TCustomItem>& b) {
                         if (!a || !b) {
                             return false;
                         }
                         const int order = CompareItems(*a, *b, Column);
                         return Ascending ? order < 0 : order > 0;
                     });
}

void CopyFileItem(const TCustomFile& Item, TCustomDirectory* Target, bool SetLocation) {
    if (Target == nullptr) {
        return;
    }
    std::unique_ptr<TCustomItem> copy = Item.CreateEmpty();
    Item.AssignTo(*copy);
    copy->Parent = Target;
    if (SetLocation) {
        copy->Location = Item.GetPath(nullptr);
    }
    Target->EnsureChildren().push_back(std::move(copy));
}

} // namespace recovery
