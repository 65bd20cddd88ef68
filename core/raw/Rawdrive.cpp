#include "core/raw/Rawdrive.h"

#include "core/config/Translation.h"
#include "core/diskio/Device.h"
#include "core/raw/RawDirectory.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"
#include "core/startup/UserInteraction.h"

namespace recovery {

bool TRawdrive::MountDrive(bool Quiet) {
    (void)Quiet;
    CreateRootDirs();
    return true;
}

void TRawdrive::CreateRootDirs() {
    auto make = [this](std::unique_ptr<TCustomDirectory>& Slot, const char* Title, bool WithList) {
        if (Slot) {
            return;
        }
        auto directory = std::make_unique<TRawDirectory>();
        directory->Name = TranslateText(Title);
        directory->Drive = this;
        if (WithList) {
            directory->Children.emplace();
        }
        Slot = std::move(directory);
    };
    make(RootDir, TRN("Root"), false);
    make(DeletedDir, TRN("Deleted"), false);
    make(LostDir, TRN("Lost"), true);
    make(OtherLostDir, TRN("Other Lost"), true);
    make(SearchedDir, TRN("Searched"), true);
}

std::vector<TColumnInfo> TRawdrive::SetupColumns() const {
    using K = TColumnInfo::TKind;
    return {
        {TR("Name"), 150, K::Text, true},
        {TR("Size"), 60, K::Number, true},
        {u"", 1, K::Text, false},
        {TR("Sector"), 60, K::Number, true},
        {TR("Condition"), 60, K::Text, true},
        {TR("Type"), 100, K::Text, true},
        {u"", 100, K::Text, false},
        {u"", 100, K::Text, false},
        {TR("Location"), 400, K::Text, true},
    };
}

std::u16string TRawdrive::GetInfoHeader() const {
    return Format(u"%-20.20s  %10.10s     %15s  %-20.20s",
                  {TR("Name"), TR("Size"), TR("Sector"), TR("Type")});
}

bool TRawdrive::FindLostData(const TLostDataRequest&) {
    const TProgramContext* context = TProgramContext::Current();
    if (context != nullptr && context->Interaction != nullptr) {
        context->Interaction->ShowMessage(TMessageKind::Information, u"",
                                          TR("This feature is not supported by the selected \"Raw file "
                                             "system\" since the files have already "
                                             "been found by a drive scan.\\nPlease perform a scan on another "
                                             "physical drive to find more lost "
                                             "files."));
    }
    return false;
}

} // namespace recovery
