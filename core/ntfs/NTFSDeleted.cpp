// The Deleted tree of an NTFS drive: every MFT record the MFT bitmap marks unused that still holds a
// file name becomes an item below "Deleted", in the folder path its parent references give; and the
// condition of a deleted file from how many of its clusters the volume has reused.
#include "core/config/HashTable64.h"
#include "core/config/Translation.h"
#include "core/diskio/Device.h"
#include "core/model/TreeMerge.h"
#include "core/ntfs/NTFSDirectory.h"
#include "core/ntfs/NTFSFile.h"
#include "core/ntfs/NTFSdrive.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"
#include "core/startup/Progress.h"
#include "core/startup/UserInteraction.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

namespace recovery {

namespace {

using ntfs::TNTFSAttr;
using ntfs::TNTFSFileName;

constexpr std::uint64_t RootRecord = 5;
constexpr std::int64_t MaxMFTBitmapBytes = 64 * 1024 * 1024;

void ShowError(const std::u16string& Text) {
    TProgramContext* context = TProgramContext::Current();
    if (context != nullptr && context->Interaction != nullptr) {
        context->Interaction->ShowMessage(TMessageKind::Error, std::u16string(), Text);
    }
}

TNTFSDirectory* AsFolder(std::uintptr_t Value) {
    return reinterpret_cast<TNTFSDirectory*>(Value);
}

std::uintptr_t AsValue(TNTFSDirectory* Folder) {
    return reinterpret_cast<std::uintptr_t>(Folder);
}

// Builds the folders that stand for parents of deleted records. The table maps a record number to the
// folder item of the Deleted tree that stands for it.
class TDeletedTreeBuilder {
public:
    TDeletedTreeBuilder(TNTFSdrive& Drive, TNTFSDirectory& DeletedDir)
        : Drive(Drive), DeletedDir(DeletedDir) {}

    TNTFSDirectory* Find(std::uint64_t Record) {
        return AsFolder(Table.Find(static_cast<std::int64_t>(Record)));
    }
    void Put(std::uint64_t Record, TNTFSDirectory* Folder) {
        Table.Put(static_cast<std::int64_t>(Record), AsValue(Folder));
    }
    void Remove(std::uint64_t Record) { Table.Remove(static_cast<std::int64_t>(Record)); }

    // The folder that stands for Name's parent. Chain holds the records already on the way up, so that
    // parents naming each other end in a placeholder instead of a loop.
    TNTFSDirectory* CreateNewParent(const TNTFSFileName& Name, int Depth,
                                    std::unordered_set<std::uint64_t>& Chain) {
        const std::uint64_t p = Name.ParentRef;
        TRecordBuf record = Drive.NewRecordBuf();
        std::optional<TNTFSFileName> parent;
        if (p <= 0xFFFFFFFFull && Drive.ReadFileRecord(static_cast<std::uint32_t>(p), record)) {
            parent = Drive.FindAttributeFileName(record);
        }
        if (Depth > TNTFSdrive::MaxParentDepth - 1) {
            LogMsg("TNTFSdrive.FindDeleted.CreateNewParent: Canceled: max. recursion level reached");
        } else if (parent && parent->IsDirectory()) {
            if (p == RootRecord) {
                return &DeletedDir;
            }
            if (!Chain.insert(p).second) {
                LogMsg(Format("TNTFSdrive.FindDeleted.CreateNewParent: record %d is its own ancestor", {p}));
            } else {
                TNTFSDirectory* grand = Find(parent->ParentRef);
                if (grand == nullptr) {
                    grand = CreateNewParent(*parent, Depth + 1, Chain);
                }
                const std::size_t before = grand->EnsureChildren().size();
                grand->AddNTFSfile(*parent, false, {}, p);
                auto* added = grand->Children->size() > before
                                  ? dynamic_cast<TNTFSDirectory*>(grand->Children->back().get())
                                  : nullptr;
                if (added != nullptr) {
                    added->Children.emplace();
                    Put(p, added);
                    return added;
                }
            }
        }
        auto placeholder = std::make_unique<TNTFSDirectory>();
        placeholder->MFTfileRef = p;
        placeholder->Name =
            p == RootRecord ? u"(" + TR("Root") + u") MFT 5" : u"MFT " + ToUtf16(std::to_string(p));
        placeholder->ItemFlags = ItemDeleted;
        placeholder->Children.emplace();
        return static_cast<TNTFSDirectory*>(DeletedDir.AddChild(std::move(placeholder)));
    }

private:
    TNTFSdrive& Drive;
    TNTFSDirectory& DeletedDir;
    THashTable64 Table;
};

} // namespace

std::uint32_t TNTFSdrive::GetCondition(const std::optional<TNTFSAttr>& DataAttr) const {
    if (ClusBitmap.empty() || !DataAttr) {
        return ConditionUnknown;
    }
    if (!DataAttr->NonResident) {
        return ConditionGood;
    }
    std::uint64_t used = 0;
    std::uint64_t free = 0;
    ntfs::TRunCursor cursor;
    ntfs::TNTFSRun run;
    while (ntfs::DecodeRun(DataAttr->RunList(), cursor, run)) {
        if (run.LCN < 0) {
            free += run.Count;
            continue;
        }
        // A run outside the volume ends the walk; the clusters are counted up to the volume's end.
        if (run.LCN >= CountOfClusters) {
            break;
        }
        const std::uint64_t count =
            std::min<std::uint64_t>(run.Count, static_cast<std::uint64_t>(CountOfClusters - run.LCN));
        for (std::uint64_t c = 0; c < count; ++c) {
            if (IsClusterInUse(run.LCN + static_cast<std::int64_t>(c))) {
                ++used;
            } else {
                ++free;
            }
        }
        if (count < run.Count) {
            break;
        }
    }
    if (used == 0) {
        return ConditionGood;
    }
    if (static_cast<double>(used) > std::round(0.05 * static_cast<double>(used + free))) {
        return ConditionPoor;
    }
    return ConditionFair;
}

void TNTFSdrive::ShowTree(IProgress* StatusDialog) {
    for (int index = 1; index <= RootCount; ++index) {
        if (TCustomDirectory* root = Root(index)) {
            root->SetTreeFilled(false, true);
        }
    }
    if (DeletedDir && !DeletedDir->Children && (DriveFlags & DriveUnusable) == 0) {
        DeletedDir->Children.emplace();
        try {
            FindDeleted(StatusDialog);
        } catch (const std::exception& e) {
            LogMsg(Format("TNTFSdrive.ShowTree: EXCEPTION occured %s at address: %p", {e.what(), nullptr}));
        }
    }
}

void TNTFSdrive::FindDeleted(IProgress* StatusDialog) {
    LogMsg("");
    LogMsgTimed("TNTFSdrive.FindDeleted: entered, finding and building drive tree of deleted items...");
    auto* deletedDir = dynamic_cast<TNTFSDirectory*>(DeletedDir.get());
    if (deletedDir == nullptr || BytesPerFileRecord == 0) {
        return;
    }
    deletedDir->EnsureChildren();
    const bool cacheBefore = Device != nullptr && Device->SetCacheEnabled(true);
    TRecordBuf other = NewRecordBuf();
    std::vector<std::uint8_t> bitmap;
    const std::optional<TNTFSAttr> bitmapAttr = FindAttribute(MFTRecord, ntfs::AttrBitmap, 0, 0, other);
    if (!bitmapAttr) {
        LogMsg("TNTFSdrive.FindDeleted: error: AttributeBitmap not found");
        ShowError(TR("NTFS file system error: cannot locate system file ($MFT:Bitmap)."));
    } else {
        const std::int64_t size = std::min(bitmapAttr->AttrAllocSize(), MaxMFTBitmapBytes);
        LogMsg(Format("TNTFSdrive.FindDeleted: AttributeBitmap size: %d bytes", {size}));
        bitmap.assign(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)), 0);
        if (!ReadAttribute(MFTRecord, *bitmapAttr, 0, bitmap)) {
            LogMsg("TNTFSdrive.FindDeleted: error: could not read AttributeBitmap");
            ShowError(TR("NTFS file system error: cannot read system file ($MFT:Bitmap)."));
            std::fill(bitmap.begin(), bitmap.end(), 0);
        }
        bitmap.resize(static_cast<std::size_t>(std::min<std::int64_t>(bitmapAttr->AttrDataSize(), size)));
    }
    const std::optional<TNTFSAttr> mftData = FindAttributeSimple(MFTRecord, ntfs::AttrData);
    const std::uint64_t entries =
        mftData ? static_cast<std::uint64_t>(mftData->AttrDataSize()) / BytesPerFileRecord : 0;
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(entries, 0xFFFFFFFFull));
    LogMsg(Format("TNTFSdrive.FindDeleted: MFT entries: %d", {n}));
    if (n == 0) {
        ShowError(TR("NTFS file system error: system file ($MFT:Data) has incorrect size."));
        if (Device != nullptr) {
            Device->SetCacheEnabled(cacheBefore);
        }
        return;
    }
    // Records past the bitmap's end are not judged: the walk stops there.
    const std::uint32_t last = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, bitmap.size() * 8ull));
    auto inUse = [&](std::uint32_t i) { return (bitmap[i / 8] & (1u << (i % 8))) != 0; };
    std::int64_t unused = 0;
    for (std::uint32_t i = 0; i < last; ++i) {
        unused += inUse(i) ? 0 : 1;
    }
    LogMsg(Format("TNTFSdrive.FindDeleted: MFT entries not used: %d", {unused}));
    if (StatusDialog != nullptr) {
        StatusDialog->SetTotal(unused);
        StatusDialog->SetStepSize(1);
        StatusDialog->SetUpdateInterval(500);
    }
    TDeletedTreeBuilder builder(*this, *deletedDir);
    TRecordBuf record = NewRecordBuf();
    for (std::uint32_t i = 0; i < last; ++i) {
        if (StatusDialog != nullptr && StatusDialog->Cancelled()) {
            break;
        }
        if (inUse(i)) {
            continue;
        }
        if (StatusDialog != nullptr) {
            StatusDialog->StepIt();
        }
        if (i < 16) {
            continue;
        }
        try {
            if (!ReadFileRecord(i, record)) {
                continue;
            }
            const std::optional<TNTFSFileName> name = FindAttributeFileName(record);
            if (!name) {
                continue;
            }
            TNTFSDirectory* folder = builder.Find(name->ParentRef);
            TNTFSDirectory* placeholder = builder.Find(i);
            if (folder == nullptr) {
                std::unordered_set<std::uint64_t> chain{i};
                folder = builder.CreateNewParent(*name, 0, chain);
                builder.Put(name->ParentRef, folder);
            }
            const std::size_t before = folder->EnsureChildren().size();
            folder->AddNTFSfile(*name, true, record, i);
            if (folder->Children->size() == before) {
                continue; // the item could not be made (logged)
            }
            auto* added = folder->Children->back().get();
            auto* addedFolder = dynamic_cast<TNTFSDirectory*>(added);
            if (placeholder != nullptr) {
                builder.Remove(i);
            }
            if (addedFolder != nullptr) {
                addedFolder->Children.emplace();
                builder.Put(i, addedFolder);
            }
            // A folder met after some of its children takes over their placeholder. When it was filed below
            // that placeholder (folders naming each other as parent) it first moves up into the
            // placeholder's place, so the merge never puts a folder under itself.
            TCustomDirectory* holder = placeholder != nullptr ? placeholder->Parent : nullptr;
            if (addedFolder != nullptr && holder != nullptr && holder->Children && placeholder->Children) {
                if (IsSameOrBelow(*addedFolder, *placeholder)) {
                    LogMsg(Format(
                        "TNTFSdrive.FindDeleted: record %d lies below its own placeholder, moved up", {i}));
                    std::unique_ptr<TCustomItem> moved = std::move(folder->Children->back());
                    folder->Children->pop_back();
                    moved->Parent = holder;
                    holder->Children->push_back(std::move(moved));
                }
                // The new folder is empty: every child of the placeholder moves, namesakes kept.
                if (MergeChildrenInto(*placeholder, *addedFolder, "TNTFSdrive.FindDeleted",
                                      [](TCustomItem&, TCustomItem&) { return false; })) {
                    std::erase_if(*holder->Children, [&](const std::unique_ptr<TCustomItem>& Item) {
                        return Item.get() == placeholder;
                    });
                }
            }
        } catch (const std::exception& e) {
            LogMsg(Format("TNTFSdrive.FindDeleted: EXCEPTION occured: %s at address: %p (in main loop)",
                          {e.what(), nullptr}));
        }
    }
    if (Device != nullptr) {
        Device->SetCacheEnabled(cacheBefore);
    }
    LogMsgTimed("TNTFSdrive.FindDeleted: done......................................");
    LogMsg("");
}

} // namespace recovery
