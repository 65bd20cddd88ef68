#include "core/model/ItemEdit.h"

#include "core/diskio/Device.h"
#include "core/fat/FATDirectory.h"
#include "core/fat/FATFile.h"
#include "core/fat/FATdrive.h"
#include "core/model/CustomDirectory.h"
#include "core/model/CustomDrive.h"
#include "core/model/ItemRow.h"
#include "core/model/SaveFiles.h"
#include "core/ntfs/NTFSDirectory.h"
#include "core/ntfs/NTFSFile.h"
#include "core/raw/RawFile.h"
#include "core/startup/Format.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace recovery {

namespace {

// Upper case of ASCII and Latin-1 letters, as the save targets that ignore case fold them at least.
char16_t Fold(char16_t C) {
    if ((C >= u'a' && C <= u'z') || (C >= 0xE0 && C <= 0xFE && C != 0xF7)) {
        return static_cast<char16_t>(C - 0x20);
    }
    return C == 0xFF ? char16_t{0x178} : C;
}

bool SameIgnoringCase(const std::u16string& A, const std::u16string& B) {
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(),
                                              [](char16_t X, char16_t Y) { return Fold(X) == Fold(Y); });
}

// The bytes of the volume Item lies on; none when its drive or device is not known.
std::int64_t VolumeBytes(const TCustomItem& Item) {
    if (Item.Drive == nullptr || Item.Drive->Device == nullptr || Item.Drive->PartSectors <= 0) {
        return std::numeric_limits<std::int64_t>::max();
    }
    const std::int64_t sectorSize = Item.Drive->Device->BytesPerSec;
    if (sectorSize <= 0 || Item.Drive->PartSectors > std::numeric_limits<std::int64_t>::max() / sectorSize) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return Item.Drive->PartSectors * sectorSize;
}

} // namespace

TRenameCheck CheckRename(const TCustomItem& Item, const std::u16string& NewName) {
    if (NewName.empty()) {
        return TRenameCheck::Empty;
    }
    if (NewName == Item.GetName()) {
        return TRenameCheck::Unchanged;
    }
    // The strictest form (a FAT or NTFS target): trailing dots and blanks, reserved device names.
    if (ToUtf16(SafeLeafName(NewName, true)) != NewName) {
        return TRenameCheck::UnsafeName;
    }
    if (Item.Parent != nullptr && Item.Parent->Children) {
        for (const std::unique_ptr<TCustomItem>& sibling : *Item.Parent->Children) {
            if (sibling.get() != &Item && SameIgnoringCase(sibling->GetName(), NewName)) {
                return TRenameCheck::SiblingHasName;
            }
        }
    }
    return TRenameCheck::Ok;
}

TCellEdit EditNumberCell(TCustomItem& Item, int Column, const std::u16string& Text) {
    auto* fatFile = dynamic_cast<TFATFile*>(&Item);
    auto* fatDirectory = dynamic_cast<TFATDirectory*>(&Item);
    auto* rawFile = dynamic_cast<TRawFile*>(&Item);
    auto* file = dynamic_cast<TCustomFile*>(&Item);
    const bool isNtfs =
        dynamic_cast<TNTFSFile*>(&Item) != nullptr || dynamic_cast<TNTFSDirectory*>(&Item) != nullptr;
    if (Column == ColumnNumber && isNtfs) {
        return TCellEdit::ReadOnly;
    }
    const bool editable =
        (Column == ColumnSize && file != nullptr) ||
        (Column == ColumnNumber && (fatFile != nullptr || fatDirectory != nullptr || rawFile != nullptr));
    if (!editable) {
        return TCellEdit::NotEditable;
    }
    const std::string digits = ToUtf8(Text);
    std::int64_t value = 0;
    const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || parsed.ec != std::errc() || parsed.ptr != digits.data() + digits.size()) {
        // A number beyond 64 bits is beyond every volume.
        return parsed.ec == std::errc::result_out_of_range ? TCellEdit::BeyondVolume : TCellEdit::NotANumber;
    }
    if (value < 0) {
        return TCellEdit::Negative;
    }
    if (Column == ColumnSize) {
        if (value > VolumeBytes(Item)) {
            return TCellEdit::BeyondVolume;
        }
        file->Size = value;
        return TCellEdit::Stored;
    }
    if (rawFile != nullptr) {
        if (Item.Drive != nullptr && Item.Drive->PartSectors > 0 && value >= Item.Drive->PartSectors) {
            return TCellEdit::BeyondVolume;
        }
        rawFile->StartSector = value;
        return TCellEdit::Stored;
    }
    // FAT clusters are numbered 2 .. CountOfClusters + 1; 0 marks an empty file.
    const auto* drive = dynamic_cast<const TFATdrive*>(Item.Drive);
    const std::int64_t last = drive != nullptr && drive->CountOfClusters > 0
                                  ? static_cast<std::int64_t>(drive->CountOfClusters) + 1
                                  : std::numeric_limits<std::uint32_t>::max();
    if (value == 1 || value > last) {
        return TCellEdit::BeyondVolume;
    }
    const auto cluster = static_cast<std::uint32_t>(value);
    if (fatFile != nullptr) {
        fatFile->FirstCluster = cluster;
    } else {
        fatDirectory->FirstCluster = cluster;
    }
    return TCellEdit::Stored;
}

bool CellEditable(const TCustomItem& Item, int Column) {
    switch (Column) {
    case ColumnName:
        return true;
    case ColumnSize:
        return dynamic_cast<const TCustomFile*>(&Item) != nullptr;
    case ColumnNumber:
        return dynamic_cast<const TFATFile*>(&Item) != nullptr ||
               dynamic_cast<const TFATDirectory*>(&Item) != nullptr ||
               dynamic_cast<const TRawFile*>(&Item) != nullptr;
    default:
        return false;
    }
}

bool ViewAsksFirst(std::int64_t Size, TViewKind Kind) {
    return Kind != TViewKind::Hex && Size > ViewSizeLimit;
}

} // namespace recovery
