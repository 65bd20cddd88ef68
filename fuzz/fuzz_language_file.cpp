// Fuzzes the language-file reader: any bytes as a ".lif" file are listed or skipped, switched to and
// looked up in (appendstringid, keys, encodings, line breaks) without crashing, looping or unbounded work.
#include "core/config/Translation.h"
#include "core/startup/ProgramContext.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// The process's own folder for the input file, removed when the process ends.
struct TInputFolder {
    TInputFolder() : Path(std::filesystem::temp_directory_path() / ("fuzz-lif-" + std::to_string(getpid()))) {
        std::filesystem::create_directories(Path);
    }
    ~TInputFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(Path, ignored);
    }
    TInputFolder(const TInputFolder&) = delete;
    TInputFolder& operator=(const TInputFolder&) = delete;
    std::filesystem::path Path;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    static const TInputFolder input;
    const std::filesystem::path& folder = input.Path;
    {
        std::ofstream out(folder / "input.lif", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(Data), static_cast<std::streamsize>(Size));
    }
    recovery::TProgramContext context;
    context.DebugLevel = 0;
    context.Translation = std::make_unique<recovery::TTranslation>();
    recovery::TTranslation& translation = *context.Translation;
    if (translation.LoadLanguageInfos(folder) && translation.SwitchToLanguageIndex(0)) {
        recovery::TranslateText("Size");
        recovery::TranslateText("Line one\r\nLine two");
        recovery::TFontSpec font{u"Arial", 9, true, 0};
        translation.AdjustFont(font);
        translation.FormatDosDateTime(0xFFFF, 0xFFFF);
    }
    return 0;
}
