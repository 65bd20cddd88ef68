#include "core/raw/ProgramSignatures.h"

#include "core/config/OEMIni.h"
#include "core/model/SaveFiles.h"
#include "core/raw/FileSigDataBase.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/NativeText.h"
#include "core/startup/ProgramContext.h"

namespace recovery {

std::filesystem::path SignatureDataBasePath(const TProgramContext& Program) {
    std::string name = Program.OEMIni != nullptr ? Program.OEMIni->FileSigDB : std::string();
    if (name.empty()) {
        name = "filesigs.db";
    }
    // The OEM setting names a file in the program folder, never a path elsewhere.
    return Program.ProgramDir / PathFromUtf8(SafeLeafName(ToUtf16(name), false));
}

const TFileSigDataBase* ProgramSignatures(TProgramContext& Program) {
    if (Program.Signatures) {
        return Program.Signatures.get();
    }
    if (Program.SignaturesTried) {
        return nullptr;
    }
    Program.SignaturesTried = true;
    const std::filesystem::path path = SignatureDataBasePath(Program);
    LogMsgTimed(Format("Loading file signature database %s...", {PathToUtf16(path)}));
    auto base = std::make_unique<TFileSigDataBase>();
    if (base->Load(path, Program.Interaction) != TFileSigLoadStatus::Loaded) {
        LogMsg("ProgramSignatures: no signature database, the raw scan does not run");
        return nullptr;
    }
    LogMsg("Sorting file signature database...");
    base->BuildIndex();
    Program.Signatures = std::move(base);
    return Program.Signatures.get();
}

} // namespace recovery
