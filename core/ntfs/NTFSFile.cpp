#include "core/ntfs/NTFSFile.h"

namespace recovery {

void TNTFSFile::Assign(const TCustomItem& Source) {
    TCustomFile::Assign(Source);
    if (const auto* file = dynamic_cast<const TNTFSFile*>(&Source)) {
        Attributes = file->Attributes;
        MFTfileRef = file->MFTfileRef;
        MFTsec = file->MFTsec;
        RawClus = file->RawClus;
        ModifiedTime = file->ModifiedTime;
        ModifiedDate = file->ModifiedDate;
        Size = file->Size;
    }
}

void TNTFSFile::SaveToStream(TSessionWriter& Stream) const {
    TCustomFile::SaveToStream(Stream);
    Stream.U32(Attributes);
    Stream.U64(MFTfileRef);
    Stream.I64(MFTsec);
    Stream.I64(RawClus);
}

void TNTFSFile::LoadFromStream(TSessionReader& Stream, TItemLoadContext& Context) {
    TCustomFile::LoadFromStream(Stream, Context);
    Attributes = Stream.U32();
    MFTfileRef = Stream.U64();
    MFTsec = Stream.I64();
    RawClus = Stream.I64();
}

} // namespace recovery
