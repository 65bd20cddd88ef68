#include "core/model/FileListReport.h"

#include "core/config/Translation.h"
#include "core/diskio/Device.h"
#include "core/model/CustomDrive.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"
#include "core/startup/Progress.h"

namespace recovery {

std::u16string ReportRule() {
    return std::u16string(TFileListReport::RuleWidth, u'-');
}

bool TFileListReport::Run(TCustomDrive& Drive, TCustomDirectory& Directory, bool DeletedView,
                          bool Recursive) {
    const auto write = [this](const std::u16string& Line) {
        if (Write) {
            Write(Line);
        }
    };
    // The translation trims the blank after the colon; it is added back here.
    write(TR("File List Report of drive:") + u" \"" + Drive.Name + u"\"");
    write(u"");
    write(Format(TR("( Drive partition offset: %d, Partition sectors: %d, File system: %s, Device: %s )"),
                 {Drive.PartOfs, Drive.PartSectors, Drive.GetFileSystemName(),
                  Drive.Device != nullptr ? Drive.Device->Name : std::u16string()}));
    KeptPath.clear();
    TProgramContext* context = TProgramContext::Current();
    TWalkSwitches saved;
    if (context != nullptr) {
        saved = context->Walk;
        context->Walk = TWalkSwitches{DeletedView, false, Recursive};
    }
    bool cancelled = false;
    Directory.ForEachChild([&](TCustomItem& Item) {
        const std::u16string path = Item.GetPath(nullptr);
        if (path != KeptPath) {
            const std::size_t count =
                Item.Parent != nullptr && Item.Parent->Children ? Item.Parent->Children->size() : 0;
            write(u"");
            write(u"");
            write(Format(TR("File content of directory: \"%s\" on %s  ( %u item(s) )"), {path, Now, count}));
            write(ReportRule());
            write(Drive.GetInfoHeader());
            write(ReportRule());
            KeptPath = path;
        }
        write(Item.GetInfoLine());
        if (Progress != nullptr) {
            if (Progress->UpdateDue()) {
                Progress->SetStatusTexts(TR("Generating file list - Please wait..."), path);
            }
            cancelled = Progress->Cancelled();
        }
        return !cancelled;
    });
    if (context != nullptr) {
        context->Walk = saved;
    }
    if (cancelled) {
        return false;
    }
    write(u"");
    write(ReportRule());
    write(TR("Made by the data recovery program, which recovers deleted and lost files from disks, memory "
             "cards and images"));
    write(u"");
    write(u"");
    return true;
}

} // namespace recovery
