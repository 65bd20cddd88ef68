#include "core/fat/FATDirectory.h"

#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"

namespace recovery {

void TFATDirectory::Assign(const TCustomItem& Source) {
    TCustomDirectory::Assign(Source);
    if (const auto* directory = dynamic_cast<const TFATDirectory*>(&Source)) {
        ModifiedTime = directory->ModifiedTime;
        ModifiedDate = directory->ModifiedDate;
        FirstSector = directory->FirstSector;
        FirstCluster = directory->FirstCluster;
    }
}

// FirstSector (4) and FirstCluster (4) come first, then the base directory record.
void TFATDirectory::SaveToStream(TSessionWriter& Stream) const {
    Stream.U32(FirstSector);
    Stream.U32(FirstCluster);
    TCustomDirectory::SaveToStream(Stream);
}

void TFATDirectory::LoadFromStream(TSessionReader& Stream, TItemLoadContext& Context) {
    FirstSector = Stream.U32();
    FirstCluster = Stream.U32();
    TCustomDirectory::LoadFromStream(Stream, Context);
}

bool TFATDirectory::ReadDirectory() {
    LogMsg(Format(
        "TFATDirectory.ReadDirectory: %s (cluster %u, sector %u): FAT directories are not read in this "
        "version",
        {GetName(), FirstCluster, FirstSector}));
    Children.emplace();
    return true;
}

} // namespace recovery
