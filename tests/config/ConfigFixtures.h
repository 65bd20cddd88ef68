// What the configuration tests share: language files and enciphered OEM configurations written into a
// temporary program folder, a process port that records what would have been started, and a clock
// the test moves by hand.
#pragma once

#include "core/config/ProcessStarter.h"
#include "core/startup/Clock.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace recovery::test {

enum class TLifEncoding { Utf16LeBom, Utf8Bom, Utf16LeNoBom, Utf16BeBom };

// A language file: the given "languageinfo" lines ("baseid=3000"), then "content" with s<n>/d<n> for
// each pair (appendstringid is set to the pair count unless the info lines give one).
void WriteLif(const std::filesystem::path& File, const std::vector<std::string>& InfoLines,
              const std::vector<std::pair<std::string, std::string>>& Pairs,
              TLifEncoding Encoding = TLifEncoding::Utf16LeBom);

// "oemconfig.ini" in Folder, enciphered with this build's keys.
void WriteOemConfig(const std::filesystem::path& Folder, const std::string& PlainText);

class TRecordingProcessStarter final : public IProcessStarter {
public:
    Result<void> StartProcess(const std::vector<std::string>& Arguments, bool Hidden) override;
    Result<void> OpenDocument(const std::string& Target) override;

    std::vector<std::vector<std::string>> Started;
    std::vector<bool> StartedHidden;
    std::vector<std::string> Opened;
    bool Fail = false;
};

class TManualClock final : public IClock {
public:
    std::int64_t TickMs() override { return Tick; }
    TLocalTime Now() override { return TLocalTime{2007, 3, 9, 14, 5, 0, 0}; }
    std::int64_t Tick = 100000;
};

// The path of a file the build produced below the build folder.
std::filesystem::path BuildPath(const std::string& Relative);

} // namespace recovery::test
