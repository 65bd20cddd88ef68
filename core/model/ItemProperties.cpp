#include "core/model/ItemProperties.h"

#include "core/diskio/Device.h"
#include "core/fat/FATDirectory.h"
#include "core/fat/FATFile.h"
#include "core/fat/FATdrive.h"
#include "core/model/CustomDirectory.h"
#include "core/model/CustomDrive.h"
#include "core/ntfs/NTFSDirectory.h"
#include "core/ntfs/NTFSFile.h"
#include "core/ntfs/NTFSdrive.h"
#include "core/raw/RawFile.h"

#include <limits>

namespace recovery {

namespace {

constexpr std::int64_t NoLimit = std::numeric_limits<std::int64_t>::max();

// The last sector of the item's partition; NoLimit when the drive does not know it.
std::int64_t LastSector(const TCustomItem& Item) {
    return Item.Drive != nullptr && Item.Drive->PartSectors > 0 ? Item.Drive->PartSectors - 1 : NoLimit;
}

// A FAT cluster: 0 (none) or 2 .. CountOfClusters + 1; an NTFS cluster: 0 .. CountOfClusters - 1.
bool ClusterFits(const TCustomItem& Item, std::int64_t Cluster) {
    if (const auto* fat = dynamic_cast<const TFATdrive*>(Item.Drive)) {
        const std::int64_t last = fat->CountOfClusters > 0
                                      ? static_cast<std::int64_t>(fat->CountOfClusters) + 1
                                      : std::numeric_limits<std::uint32_t>::max();
        return Cluster != 1 && Cluster <= last;
    }
    if (const auto* ntfs = dynamic_cast<const TNTFSdrive*>(Item.Drive)) {
        return ntfs->CountOfClusters <= 0 || Cluster < ntfs->CountOfClusters;
    }
    return Cluster <= std::numeric_limits<std::uint32_t>::max();
}

} // namespace

TItemProperties ReadItemProperties(const TCustomItem& Item) {
    TItemProperties values;
    values.Name = Item.GetName();
    if (const auto* file = dynamic_cast<const TCustomFile*>(&Item)) {
        values.Size = file->Size;
        values.SizeWritable = true;
    }
    if (const auto* raw = dynamic_cast<const TRawFile*>(&Item)) {
        values.HasRawSector = true;
        values.RawSector = raw->StartSector;
    } else if (const auto* fatFile = dynamic_cast<const TFATFile*>(&Item)) {
        values.HasCluster = values.ClusterWritable = true;
        values.Cluster = fatFile->FirstCluster;
    } else if (const auto* ntfsFile = dynamic_cast<const TNTFSFile*>(&Item)) {
        values.HasCluster = values.ClusterWritable = true;
        values.Cluster = ntfsFile->RawClus;
        values.HasMFTEntry = values.HasMFTEntrySector = true;
        values.MFTEntry = static_cast<std::int64_t>(ntfsFile->MFTfileRef);
        values.MFTEntrySector = ntfsFile->MFTsec;
    } else if (const auto* fatDirectory = dynamic_cast<const TFATDirectory*>(&Item)) {
        values.HasCluster = values.ClusterWritable = true;
        values.Cluster = fatDirectory->FirstCluster;
    } else if (const auto* ntfsDirectory = dynamic_cast<const TNTFSDirectory*>(&Item)) {
        values.HasCluster = true; // shown as 0, not written back
        values.HasMFTEntry = values.HasMFTEntrySector = true;
        values.MFTEntry = static_cast<std::int64_t>(ntfsDirectory->MFTfileRef);
        values.MFTEntrySector = ntfsDirectory->MFTsec;
    }
    return values;
}

TPropertiesResult WriteItemProperties(TCustomItem& Item, const TItemProperties& Values) {
    const TItemProperties shown = ReadItemProperties(Item);
    TPropertiesResult result;
    const auto refuse = [&](TPropertiesField Field, TCellEdit Why) {
        result.Field = Field;
        result.NumberCheck = Why;
        return result;
    };
    const TRenameCheck name = CheckRename(Item, Values.Name);
    if (name != TRenameCheck::Ok && name != TRenameCheck::Unchanged) {
        result.Field = TPropertiesField::Name;
        result.NameCheck = name;
        return result;
    }
    const auto number = [](std::int64_t Value, std::int64_t Last) {
        return Value < 0 ? TCellEdit::Negative : (Value > Last ? TCellEdit::BeyondVolume : TCellEdit::Stored);
    };
    if (shown.SizeWritable) {
        const std::int64_t last =
            Item.Drive != nullptr && Item.Drive->Device != nullptr && LastSector(Item) != NoLimit
                ? Item.Drive->PartSectors * static_cast<std::int64_t>(Item.Drive->Device->BytesPerSec)
                : NoLimit;
        if (const TCellEdit why = number(Values.Size, last); why != TCellEdit::Stored) {
            return refuse(TPropertiesField::Size, why);
        }
    }
    if (shown.ClusterWritable) {
        if (Values.Cluster < 0) {
            return refuse(TPropertiesField::Cluster, TCellEdit::Negative);
        }
        if (!ClusterFits(Item, Values.Cluster)) {
            return refuse(TPropertiesField::Cluster, TCellEdit::BeyondVolume);
        }
    }
    if (shown.HasMFTEntrySector) {
        if (const TCellEdit why = number(Values.MFTEntrySector, LastSector(Item)); why != TCellEdit::Stored) {
            return refuse(TPropertiesField::MFTEntrySector, why);
        }
    }
    if (shown.HasRawSector) {
        if (const TCellEdit why = number(Values.RawSector, LastSector(Item)); why != TCellEdit::Stored) {
            return refuse(TPropertiesField::RawSector, why);
        }
    }
    // Every check passed: write the fields of the item's class.
    if (name == TRenameCheck::Ok) {
        Item.Rename(Values.Name);
    }
    if (auto* file = dynamic_cast<TCustomFile*>(&Item)) {
        file->Size = Values.Size;
    }
    if (auto* raw = dynamic_cast<TRawFile*>(&Item)) {
        raw->StartSector = Values.RawSector;
    } else if (auto* fatFile = dynamic_cast<TFATFile*>(&Item)) {
        fatFile->FirstCluster = static_cast<std::uint32_t>(Values.Cluster);
    } else if (auto* ntfsFile = dynamic_cast<TNTFSFile*>(&Item)) {
        ntfsFile->RawClus = Values.Cluster;
        ntfsFile->MFTsec = Values.MFTEntrySector;
    } else if (auto* fatDirectory = dynamic_cast<TFATDirectory*>(&Item)) {
        fatDirectory->FirstCluster = static_cast<std::uint32_t>(Values.Cluster);
    } else if (auto* ntfsDirectory = dynamic_cast<TNTFSDirectory*>(&Item)) {
        ntfsDirectory->MFTsec = Values.MFTEntrySector;
    }
    result.Stored = true;
    return result;
}

} // namespace recovery
