#include "core/ntfs/NTFSDirectory.h"

#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"

namespace recovery {

void TNTFSDirectory::Assign(const TCustomItem& Source) {
    TCustomDirectory::Assign(Source);
    if (const auto* directory = dynamic_cast<const TNTFSDirectory*>(&Source)) {
        Attributes = directory->Attributes;
        ModifiedTime = directory->ModifiedTime;
        ModifiedDate = directory->ModifiedDate;
        MFTfileRef = directory->MFTfileRef;
        MFTsec = directory->MFTsec;
    }
}

void TNTFSDirectory::SaveToStream(TSessionWriter& Stream) const {
    Stream.U32(Attributes);
    Stream.U64(MFTfileRef);
    Stream.I64(MFTsec);
    TCustomDirectory::SaveToStream(Stream);
}

void TNTFSDirectory::LoadFromStream(TSessionReader& Stream, TItemLoadContext& Context) {
    Attributes = Stream.U32();
    MFTfileRef = Stream.U64();
    MFTsec = Stream.I64();
    TCustomDirectory::LoadFromStream(Stream, Context);
}

bool TNTFSDirectory::ReadDirectory() {
    LogMsg(Format("TNTFSDirectory.ReadDirectory: %s (MFT record %u): the MFT is not read in this version",
                  {GetName(), MFTfileRef}));
    Children.emplace();
    return true;
}

} // namespace recovery
