// A plain folder of found files: the type folders of a raw scan and the roots of a raw drive, and the
// "Other Lost" root of FAT drives. Its children exist only in memory or in session files.
#pragma once

#include "core/model/CustomDirectory.h"

namespace recovery {

class TRawDirectory : public TCustomDirectory {
public:
    std::uint32_t KindCode() const override { return KindRawDirectory; }
    std::unique_ptr<TCustomItem> CreateEmpty() const override { return std::make_unique<TRawDirectory>(); }
    // Nothing to read from a volume: the folder holds what a scan or a session put into it.
    bool ReadDirectory() override {
        if (!Children) {
            Children.emplace();
        }
        return true;
    }
    // Name, type and location only.
    void UpdateTreeItem(TItemRow& Row) const override;
    // Folders first; by name (0), size (1), start sector (3, raw files only), condition (4), type (5)
    // or location (8); other columns leave the order.
    int CompareItems(const TCustomItem& A, const TCustomItem& B, int Column) const override;
};

} // namespace recovery
