// The program's one signature database: the file the OEM configuration names ("filesigdb", a bare file
// name in the program folder), loaded and indexed on first use and kept in the program context for the
// lost-data searches and scans that feed the raw analyser.
#pragma once

#include <filesystem>

namespace recovery {

class TFileSigDataBase;
class TProgramContext;

std::filesystem::path SignatureDataBasePath(const TProgramContext& Program);
// The loaded, indexed database; null when it is missing or damaged (said once, then logged).
const TFileSigDataBase* ProgramSignatures(TProgramContext& Program);

} // namespace recovery
