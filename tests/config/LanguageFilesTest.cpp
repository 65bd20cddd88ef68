// The shipped language files against the program: every literal marked TR("...") or TRN("...") in
// core/, cli/, ui/ and plugin/, trimmed and with its line breaks written as TranslateText looks them up,
// is an entry of both the English and the German file; English translates every text to itself, German
// keeps each text's placeholders, and the files the build staged translate every text without a miss.
#include "core/config/IniText.h"
#include "core/config/Translation.h"
#include "core/config/WideMemIniFile.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"
#include "tests/support/ScriptedInteraction.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace recovery {
namespace {

namespace fs = std::filesystem;

struct TMarked {
    std::string Text; // trimmed, line breaks as backslash and "n"
    std::string Where;
};

bool IsIdentifierChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Reads one C string literal at Pos (at its opening quote) with its escapes; false when malformed.
bool ReadLiteral(const std::string& Source, std::size_t& Pos, std::string& Out) {
    ++Pos;
    while (Pos < Source.size() && Source[Pos] != '"') {
        char c = Source[Pos++];
        if (c == '\n') {
            return false;
        }
        if (c == '\\' && Pos < Source.size()) {
            const char e = Source[Pos++];
            switch (e) {
            case 'n':
                c = '\n';
                break;
            case 'r':
                c = '\r';
                break;
            case 't':
                c = '\t';
                break;
            case '0':
                c = '\0';
                break;
            case 'x': {
                int value = 0;
                while (Pos < Source.size() && std::isxdigit(static_cast<unsigned char>(Source[Pos])) != 0) {
                    value = value * 16 + std::stoi(std::string(1, Source[Pos++]), nullptr, 16);
                }
                c = static_cast<char>(value);
                break;
            }
            default:
                c = e;
                break;
            }
        }
        Out.push_back(c);
    }
    if (Pos >= Source.size()) {
        return false;
    }
    ++Pos;
    return true;
}

std::string LookupForm(std::string_view Text) {
    const std::string_view trimmed = TrimText(Text);
    std::string out;
    for (std::size_t i = 0; i < trimmed.size(); ++i) {
        if (trimmed[i] == '\r' && i + 1 < trimmed.size() && trimmed[i + 1] == '\n') {
            continue;
        }
        if (trimmed[i] == '\r' || trimmed[i] == '\n') {
            out += "\\n";
        } else {
            out.push_back(trimmed[i]);
        }
    }
    return out;
}

// Every marked literal of one source file. Comments, character literals and other strings are skipped,
// so a TR( inside them does not count; TR(name) without a literal (the macro itself) is not a text.
void ScanSource(const fs::path& File, std::vector<TMarked>& Found) {
    std::ifstream in(File, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string s = buffer.str();
    std::size_t pos = 0;
    while (pos < s.size()) {
        if (s.compare(pos, 2, "//") == 0) {
            pos = s.find('\n', pos);
            pos = pos == std::string::npos ? s.size() : pos;
        } else if (s.compare(pos, 2, "/*") == 0) {
            pos = s.find("*/", pos + 2);
            pos = pos == std::string::npos ? s.size() : pos + 2;
        } else if (s[pos] == '"') {
            std::string ignored;
            if (!ReadLiteral(s, pos, ignored)) {
                ++pos;
            }
        } else if (s[pos] == '\'') {
            pos = s.find('\'', pos + (s.compare(pos, 2, "'\\") == 0 ? 3 : 2));
            pos = pos == std::string::npos ? s.size() : pos + 1;
        } else if (IsIdentifierChar(s[pos])) {
            std::size_t end = pos;
            while (end < s.size() && IsIdentifierChar(s[end])) {
                ++end;
            }
            const std::string word = s.substr(pos, end - pos);
            pos = end;
            if (word != "TR" && word != "TRN") {
                continue;
            }
            std::size_t at = s.find_first_not_of(" \t\r\n", pos);
            if (at == std::string::npos || s[at] != '(') {
                continue;
            }
            at = s.find_first_not_of(" \t\r\n", at + 1);
            std::string text;
            bool literal = at != std::string::npos && s[at] == '"';
            while (literal && at < s.size() && s[at] == '"') {
                literal = ReadLiteral(s, at, text);
                at = s.find_first_not_of(" \t\r\n", at);
            }
            if (literal && at != std::string::npos && s[at] == ')') {
                const auto line =
                    std::count(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(pos), '\n') + 1;
                Found.push_back({LookupForm(text), File.string() + ":" + std::to_string(line)});
                pos = at + 1;
            }
        } else {
            ++pos;
        }
    }
}

std::vector<TMarked> MarkedTexts() {
    std::vector<TMarked> found;
    for (const char* folder : {"core", "cli", "ui", "plugin"}) {
        const fs::path root = fs::path(RECOVERY_TEST_SOURCE_DIR) / folder;
        if (!fs::exists(root)) {
            continue;
        }
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const std::string extension = entry.path().extension().string();
            if (entry.is_regular_file() && (extension == ".cpp" || extension == ".h")) {
                ScanSource(entry.path(), found);
            }
        }
    }
    return found;
}

struct TLanguageFile {
    std::map<std::string, std::string> Entries; // source -> translation, first source wins
    int AppendStringID = 0;
    int Pairs = 0;
};

TLanguageFile ReadLanguageFile(const fs::path& File) {
    TWideMemIniFile ini;
    EXPECT_TRUE(ini.LoadFromFile(File).Ok()) << File;
    TLanguageFile result;
    result.AppendStringID = ini.ReadInteger(u"languageinfo", u"appendstringid", 0);
    for (int n = 0;; ++n) {
        const std::u16string number = ToUtf16(std::to_string(n));
        const std::u16string none = u"\x1F";
        const std::u16string source = ini.ReadString(u"content", u"s" + number, none);
        const std::u16string target = ini.ReadString(u"content", u"d" + number, none);
        if (source == none || target == none) {
            break;
        }
        result.Entries.emplace(ToUtf8(source), ToUtf8(target));
        ++result.Pairs;
    }
    return result;
}

std::multiset<std::string> Placeholders(const std::string& Text) {
    static const std::regex pattern(R"(%[-0-9.:*]*[A-Za-z]|\$[a-z]+\$)");
    std::multiset<std::string> found;
    for (auto it = std::sregex_iterator(Text.begin(), Text.end(), pattern); it != std::sregex_iterator();
         ++it) {
        found.insert(it->str());
    }
    return found;
}

TEST(LanguageFilesTest, TheScannerFindsMarkedLiteralsOnly) {
    // The test process works in a folder of its own.
    const fs::path file = fs::current_path() / "scan.cpp";
    std::ofstream(file)
        << "// TR(\"in a comment\")\n/* TRN(\"in a block\") */\n"
           "auto a = TR(\"  Two\\r\\nlines \"); auto b = TRN(\"joined \" \"literal\");\n"
           "auto c = \"TR(\\\"in a string\\\")\"; auto d = TR(name); auto e = XTR(\"other macro\");\n"
           "#define TR(text) call(text)\nauto f = TR (\n  \"spaced\"  );\n";
    std::vector<TMarked> found;
    ScanSource(file, found);
    fs::remove(file);
    std::vector<std::string> texts;
    for (const TMarked& marked : found) {
        texts.push_back(marked.Text);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Two\\nlines", "joined literal", "spaced"}));
}

TEST(LanguageFilesTest, EveryMarkedTextIsInTheEnglishAndTheGermanFile) {
    const std::vector<TMarked> marked = MarkedTexts();
    ASSERT_GT(marked.size(), 20u);
    const fs::path lif = fs::path(RECOVERY_TEST_SOURCE_DIR) / "data" / "lif";
    const TLanguageFile english = ReadLanguageFile(lif / "english.lif");
    const TLanguageFile german = ReadLanguageFile(lif / "german.lif");
    // Every pair is loaded: appendstringid covers them all.
    EXPECT_EQ(english.AppendStringID, english.Pairs);
    EXPECT_EQ(german.AppendStringID, german.Pairs);

    std::string missing;
    for (const TMarked& text : marked) {
        const auto inEnglish = english.Entries.find(text.Text);
        const auto inGerman = german.Entries.find(text.Text);
        if (inEnglish == english.Entries.end()) {
            missing += "english.lif lacks \"" + text.Text + "\" (" + text.Where + ")\n";
        } else if (inEnglish->second != text.Text) {
            missing += "english.lif translates \"" + text.Text + "\" to \"" + inEnglish->second + "\"\n";
        }
        if (inGerman == german.Entries.end()) {
            missing += "german.lif lacks \"" + text.Text + "\" (" + text.Where + ")\n";
        } else if (Placeholders(inGerman->second) != Placeholders(text.Text)) {
            missing += "german.lif changes the placeholders of \"" + text.Text + "\"\n";
        }
    }
    EXPECT_TRUE(missing.empty()) << missing;
    // Both files list the same texts.
    std::set<std::string> englishSources, germanSources;
    for (const auto& [source, target] : english.Entries) {
        englishSources.insert(source);
    }
    for (const auto& [source, target] : german.Entries) {
        germanSources.insert(source);
    }
    EXPECT_EQ(englishSources, germanSources);
}

TEST(LanguageFilesTest, TheStagedFilesTranslateEveryMarkedText) {
    const std::vector<TMarked> marked = MarkedTexts();
    for (const int baseID : {1000, 3000}) {
        SCOPED_TRACE(baseID);
        TProgramContext program;
        test::TScriptedInteraction interaction;
        program.Interaction = &interaction;
        program.Translation = std::make_unique<TTranslation>();
        ASSERT_TRUE(program.Translation->LoadLanguageInfos(fs::path(RECOVERY_TEST_PROGRAM_DIR) / "lif"));
        ASSERT_TRUE(program.Translation->SwitchToLanguage(baseID));
        program.Translation->TestFlag = true;
        for (const TMarked& text : marked) {
            std::string source = text.Text;
            for (std::size_t at = source.find("\\n"); at != std::string::npos;
                 at = source.find("\\n", at + 2)) {
                source.replace(at, 2, "\r\n");
            }
            const std::u16string translated = TranslateText(source);
            if (baseID == 1000) {
                // The product placeholders are filled in, as in every translated text.
                std::u16string expected = ToUtf16(source);
                FillProductPlaceholders(expected, program.Translation->ProductTexts());
                EXPECT_EQ(ToUtf8(translated), ToUtf8(expected)) << text.Where;
            }
        }
        EXPECT_TRUE(interaction.Questions.empty()) << interaction.Questions.front();
    }
}

} // namespace
} // namespace recovery
