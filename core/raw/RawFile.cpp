#include "core/raw/RawFile.h"

namespace recovery {

void TRawFile::Assign(const TCustomItem& Source) {
    TCustomFile::Assign(Source);
    if (const auto* file = dynamic_cast<const TRawFile*>(&Source)) {
        StartSector = file->StartSector;
        Size = file->Size;
    }
}

void TRawFile::SaveToStream(TSessionWriter& Stream) const {
    TCustomFile::SaveToStream(Stream);
    Stream.I64(StartSector);
    Stream.String8(TypeText);
}

void TRawFile::LoadFromStream(TSessionReader& Stream, TItemLoadContext& Context) {
    TCustomFile::LoadFromStream(Stream, Context);
    StartSector = Stream.I64();
    TypeText = Stream.String8();
}

} // namespace recovery
