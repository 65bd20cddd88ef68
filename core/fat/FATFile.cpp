#include "core/fat/FATFile.h"

namespace recovery {

void TFATFile::Assign(const TCustomItem& Source) {
    TCustomFile::Assign(Source);
    if (const auto* file = dynamic_cast<const TFATFile*>(&Source)) {
        Attr = file->Attr;
        FirstCluster = file->FirstCluster;
        ModifiedTime = file->ModifiedTime;
        ModifiedDate = file->ModifiedDate;
        Size = file->Size;
    }
}

// The base file record, then Attr (1), FirstSector (4), FirstCluster (4).
void TFATFile::SaveToStream(TSessionWriter& Stream) const {
    TCustomFile::SaveToStream(Stream);
    Stream.U8(Attr);
    Stream.U32(FirstSector);
    Stream.U32(FirstCluster);
}

void TFATFile::LoadFromStream(TSessionReader& Stream, TItemLoadContext& Context) {
    TCustomFile::LoadFromStream(Stream, Context);
    Attr = Stream.U8();
    FirstSector = Stream.U32();
    FirstCluster = Stream.U32();
}

} // namespace recovery
