// The branding plug-in "brandset": the product-specific operations the program calls after loading
// it (Init, the hook after the language is set, the product's update). It links nothing of the program
// and reaches the configuration, the log, the translation and process starting only through the table
// the program hands it in SetOemIniClass.
#include "core/config/CommandWords.h"
#include "plugin/BrandsetApi.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifndef BRANDSET_FILE_VERSION
#error "BRANDSET_FILE_VERSION (the plug-in's four-part version) comes from the build"
#endif

namespace {

const BrandsetConfigTable* gConfig = nullptr;

struct TOemLib {
    std::string Version; // handed over by the program after its version check
    bool Initialised = false;
};
TOemLib gLib;

bool HasConfig() {
    return gConfig != nullptr;
}

std::string BrandsetTranslate(const char* Text) {
    if (!HasConfig() || gConfig->Translate == nullptr) {
        return Text;
    }
    std::vector<char> buffer(1024);
    std::size_t length = gConfig->Translate(gConfig->Context, Text, buffer.data(), buffer.size());
    if (length >= buffer.size()) {
        buffer.resize(length + 1);
        length = gConfig->Translate(gConfig->Context, Text, buffer.data(), buffer.size());
    }
    return std::string(buffer.data());
}

// Translatable texts of the plug-in go through the program's translation, like the program's own.
#define TR(text) BrandsetTranslate(text)

void Log(const std::string& Line) {
    if (HasConfig() && gConfig->DebugBoxAddLine != nullptr) {
        gConfig->DebugBoxAddLine(gConfig->Context, Line.c_str());
    }
}

void ShowError(const std::string& Text) {
    if (HasConfig() && gConfig->ShowError != nullptr) {
        gConfig->ShowError(gConfig->Context, Text.c_str());
    }
}

// The placeholders of a pattern ("%s", "%d") filled with Values in order; the values are not searched.
std::string Fill(const std::string& Pattern, const std::vector<std::string>& Values) {
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < Pattern.size(); ++i) {
        if (Pattern[i] == '%' && i + 1 < Pattern.size() && (Pattern[i + 1] == 's' || Pattern[i + 1] == 'd')) {
            out += next < Values.size() ? Values[next] : std::string();
            ++next;
            ++i;
        } else {
            out.push_back(Pattern[i]);
        }
    }
    return out;
}

std::string ReadString(const char* Section, const char* Key) {
    if (!HasConfig() || gConfig->ReadString == nullptr) {
        return {};
    }
    const char* value = gConfig->ReadString(gConfig->Context, Section, Key, "");
    return value != nullptr ? std::string(value) : std::string();
}

bool ReadBool(const char* Section, const char* Key, bool Default) {
    if (!HasConfig() || gConfig->ReadBool == nullptr) {
        return Default;
    }
    return gConfig->ReadBool(gConfig->Context, Section, Key, Default ? 1 : 0) != 0;
}

std::string Folder(int Which) {
    if (!HasConfig() || gConfig->KnownFolder == nullptr) {
        return {};
    }
    char buffer[4096];
    const std::size_t length = gConfig->KnownFolder(gConfig->Context, Which, buffer, sizeof buffer);
    return length > 0 && length < sizeof buffer ? std::string(buffer, length) : std::string();
}

// The update command's placeholders, filled inside one word each so a value never splits into several.
std::string ExpandPlaceholders(const std::string& Word) {
    std::string text = Word;
    if (text.find('%') == std::string::npos) {
        return text;
    }
    const std::string program = Folder(BRANDSET_FOLDER_PROGRAM);
    const char* code =
        HasConfig() && gConfig->LanguageCode != nullptr ? gConfig->LanguageCode(gConfig->Context) : "en";
    const std::string drive = program.size() >= 2 && program[1] == ':' ? program.substr(0, 2) : std::string();
    text = recovery::ReplaceAllText(text, "%langcode%", code != nullptr ? code : "en");
    text = recovery::ReplaceAllText(text, "%appdrive%", drive);
    text = recovery::ReplaceAllText(text, "%apppath%", program);
    text = recovery::ReplaceAllText(text, "%personal%", Folder(BRANDSET_FOLDER_DOCUMENTS));
    text = recovery::ReplaceAllText(text, "%desktopdirectory%", Folder(BRANDSET_FOLDER_DESKTOP));
    return text;
}

std::int32_t StartWords(const std::vector<std::string>& Words, bool Hidden) {
    if (!HasConfig() || gConfig->StartProcess == nullptr) {
        return -1;
    }
    std::vector<const char*> arguments;
    for (const std::string& word : Words) {
        arguments.push_back(word.c_str());
    }
    return gConfig->StartProcess(gConfig->Context, arguments.data(), arguments.size(), Hidden ? 1 : 0);
}

std::int32_t BRANDSET_CALL Init(void*) {
    gLib.Initialised = true;
    Log("TOemLib.Init: brandset " + std::string(BRANDSET_FILE_VERSION) + " ready");
    return 0;
}

std::int32_t BRANDSET_CALL RunAfterLanguageIsSet(void*) {
    return 0;
}

std::int32_t BRANDSET_CALL RunUpdate(void*) {
    const std::string command = ReadString("libspecific", "updateurl");
    const bool hidden = ReadBool("libspecific", "runUpdateURLAsHiddenProcess", false);
    if (recovery::SplitCommandWords(command).empty()) {
        Log("TOemLib.RunUpdate: no updateurl configured");
        return 0;
    }
    std::string upper = command;
    for (char& c : upper) {
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    // An address is opened as a whole, without placeholders or splitting.
    const bool address = upper.find("HTTP") != std::string::npos;
    std::vector<std::string> words;
    if (address) {
        words.push_back(command);
    } else {
        for (const std::string& word : recovery::SplitCommandWords(command)) {
            words.push_back(ExpandPlaceholders(word));
        }
    }
    std::string parameters;
    for (std::size_t i = 1; i < words.size(); ++i) {
        parameters += (i > 1 ? " " : "") + words[i];
    }
    Log("TOemLib.RunUpdate: starting " + words.front());
    if (!hidden) {
        std::int32_t error = 0;
        if (address) {
            error = HasConfig() && gConfig->OpenDocument != nullptr
                        ? gConfig->OpenDocument(gConfig->Context, command.c_str())
                        : -1;
        } else {
            error = StartWords(words, false);
        }
        if (error != 0) {
            ShowError(
                Fill(TR("TOemLib.RunUpdate: Error launching %s param=%s"), {words.front(), parameters}));
            return 0;
        }
        return 33;
    }
    const std::int32_t error = StartWords(words, true);
    if (error != 0) {
        ShowError(Fill(TR("TOemLib.RunUpdate: error in runprocess: %d, %s"),
                       {std::to_string(error), error > 0 ? std::strerror(error) : "no process port"}));
        return 0;
    }
    return 33;
}

void BRANDSET_CALL SetVersion(void*, const char* Version) {
    gLib.Version = Version != nullptr ? Version : "";
}

const BrandsetLibTable gTable = {
    sizeof(BrandsetLibTable), BRANDSET_LIB_VERSION, &gLib, Init, RunAfterLanguageIsSet, RunUpdate, SetVersion,
};

} // namespace

extern "C" {

BRANDSET_EXPORT const BrandsetConfigTable* BRANDSET_CALL SetOemIniClass(const BrandsetConfigTable* Config) {
    // A table older than ours lacks functions we would call: it is not taken.
    if (Config != nullptr && Config->Version >= BRANDSET_CONFIG_VERSION &&
        Config->Size >= sizeof(BrandsetConfigTable)) {
        gConfig = Config;
    }
    return Config;
}

BRANDSET_EXPORT const BrandsetLibTable* BRANDSET_CALL GetOemLib(void) {
    return &gTable;
}

BRANDSET_EXPORT std::int32_t BRANDSET_CALL GetOemLibVersion(char* Buffer, std::size_t BufferSize) {
    const std::size_t length = std::strlen(BRANDSET_FILE_VERSION);
    if (Buffer == nullptr || BufferSize <= length) {
        return 0;
    }
    std::memcpy(Buffer, BRANDSET_FILE_VERSION, length + 1);
    return 1;
}

} // extern "C"
