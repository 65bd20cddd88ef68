#include "core/config/Translation.h"

#include "core/config/ConfigFile.h"
#include "core/config/IniText.h"
#include "core/config/OEMIni.h"
#include "core/model/DosTime.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/NativeText.h"
#include "core/startup/ProgramContext.h"
#include "core/startup/UserInteraction.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#ifdef _WIN32
#include <windows.h>
#endif

namespace recovery {

namespace {

constexpr std::u16string_view InfoSection = u"languageinfo";
constexpr std::u16string_view ContentSection = u"content";

// Source texts are looked up with every line break written as backslash and "n": CR LF first, then a
// lone CR, then a lone LF.
std::string EscapeLineBreaks(std::string_view Text) {
    std::string out;
    out.reserve(Text.size());
    for (std::size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] == '\r') {
            out += "\\n";
            if (i + 1 < Text.size() && Text[i + 1] == '\n') {
                ++i;
            }
        } else if (Text[i] == '\n') {
            out += "\\n";
        } else {
            out.push_back(Text[i]);
        }
    }
    return out;
}

// In a translation, backslash-"r" and backslash-"n" each become CR LF.
std::u16string UnescapeLineBreaks(std::u16string_view Text) {
    std::u16string out;
    out.reserve(Text.size());
    for (std::size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] == u'\\' && i + 1 < Text.size() && (Text[i + 1] == u'n' || Text[i + 1] == u'r')) {
            out += u"\r\n";
            ++i;
        } else {
            out.push_back(Text[i]);
        }
    }
    return out;
}

void ReplaceAll(std::u16string& Text, std::u16string_view From, std::u16string_view To) {
    if (From.empty()) {
        return;
    }
    std::size_t pos = 0;
    while ((pos = Text.find(From, pos)) != std::u16string::npos) {
        Text.replace(pos, From.size(), To);
        pos += To.size();
    }
}

// The entry number of a "content" key "s<n>" or "d<n>" (n decimal, no leading zeros), or -1.
int ContentIndex(std::u16string_view Name, char16_t Kind) {
    if (Name.size() < 2 || Name.size() > 10 || AsciiUpper(Name[0]) != AsciiUpper(Kind)) {
        return -1;
    }
    if (Name[1] == u'0' && Name.size() > 2) {
        return -1;
    }
    std::int64_t value = 0;
    for (std::size_t i = 1; i < Name.size(); ++i) {
        if (Name[i] < u'0' || Name[i] > u'9') {
            return -1;
        }
        value = value * 10 + (Name[i] - u'0');
    }
    return value > INT32_MAX ? -1 : static_cast<int>(value);
}

std::u16string Numbered(const char16_t* Prefix, int Index, const char16_t* Suffix = u"") {
    const std::u16string number = ToUtf16(std::to_string(Index));
    return std::u16string(Prefix) + number + Suffix;
}

} // namespace

const std::array<TCharsetName, 19> TCharsetNames = {{
    {"ANSI_CHARSET", 0},      {"DEFAULT_CHARSET", 1},    {"SYMBOL_CHARSET", 2},
    {"MAC_CHARSET", 77},      {"SHIFTJIS_CHARSET", 128}, {"HANGEUL_CHARSET", 129},
    {"JOHAB_CHARSET", 130},   {"GB2312_CHARSET", 134},   {"CHINESEBIG5_CHARSET", 136},
    {"GREEK_CHARSET", 161},   {"TURKISH_CHARSET", 162},  {"VIETNAMESE_CHARSET", 163},
    {"HEBREW_CHARSET", 177},  {"ARABIC_CHARSET", 178},   {"BALTIC_CHARSET", 186},
    {"RUSSIAN_CHARSET", 204}, {"THAI_CHARSET", 222},     {"EASTEUROPE_CHARSET", 238},
    {"OEM_CHARSET", 255},
}};

int CharsetValueOf(std::u16string_view Name) {
    const std::string name = ToUtf8(TrimText(Name));
    for (const TCharsetName& row : TCharsetNames) {
        if (SameNameNoCase<char>(name, row.Name)) {
            return row.Value;
        }
    }
    return 1;
}

void FillProductPlaceholders(std::u16string& Text, const TProductTexts& Values) {
    ReplaceAll(Text, u"$productnameshort$", Values.ProductNameShort);
    ReplaceAll(Text, u"$productnamelong$", Values.ProductNameLong);
    ReplaceAll(Text, u"$companyname$", Values.CompanyName);
    ReplaceAll(Text, u"$version$", Values.Version);
    ReplaceAll(Text, u"$website$", Values.WebSite);
}

TLanguageInfo ReadLanguageInfo(const TWideMemIniFile& File) {
    TLanguageInfo info;
    const auto text = [&](std::u16string_view key, const std::u16string& fallback) {
        return File.ReadString(InfoSection, key, fallback);
    };
    info.BaseID = File.ReadInteger(InfoSection, u"baseid", 0);
    info.MSLangID = File.ReadInteger(InfoSection, u"mslangid", 0);
    info.SName = text(u"sname", info.SName);
    info.DName = text(u"dname", info.DName);
    info.Charset = text(u"charset", info.Charset);
    info.CharsetValue = CharsetValueOf(info.Charset);
    info.DefaultFont = text(u"defaultfont", info.DefaultFont);
    for (int i = 0; i < TLanguageInfo::MaxFontReplacements; ++i) {
        const auto index = static_cast<std::size_t>(i);
        info.ReplaceFontFrom[index] = text(Numbered(u"ReplaceFontFrom", i), u"");
        info.ReplaceFontTo[index] = text(Numbered(u"ReplaceFontTo", i), u"");
        info.ReplaceFontEnlargement[index] =
            File.ReadInteger(InfoSection, Numbered(u"ReplaceFont", i, u"Enlargement"), 0);
        info.DisableBoldFont[index] = File.ReadBool(InfoSection, Numbered(u"DisableBoldFont", i), false);
        if (!info.ReplaceFontFrom[index].empty()) {
            ++info.FontReplacementCount;
        }
    }
    info.HelpPage = text(u"helppage", info.HelpPage);
    info.HelpPageDrv = text(u"helppage_drv", info.HelpPageDrv);
    info.EnableHelp = File.ReadBool(InfoSection, u"enableHelp", true);
    info.EnableWizard = File.ReadBool(InfoSection, u"enableWizard", true);
    info.AppendStringID = File.ReadInteger(InfoSection, u"appendstringid", 0);
    info.LangNameNative = text(u"langNameNative", info.LangNameNative);
    info.FsDateFormat = File.ReadInteger(InfoSection, u"fsDateFormat", 1);
    info.MinFontSize = File.ReadInteger(InfoSection, u"minfontsize", 0);
    info.ActLangAbbrev = text(u"actLangAbbrev", info.ActLangAbbrev);
    return info;
}

bool TTranslation::LoadLanguageInfos(const std::filesystem::path& Folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (std::filesystem::directory_iterator it(Folder, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code statError;
        const std::string extension = PathToUtf8(it->path().extension());
        if (SameNameNoCase<char>(extension, ".lif") && it->is_regular_file(statError)) {
            files.push_back(it->path());
        }
    }
    if (error) {
        LogMsg(Format("TTranslation.LoadLanguageInfos: cannot list %s: %s",
                      {PathToUtf8(Folder), error.message()}));
    }
    // Directory order differs between systems; the list is in name order everywhere.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
        return PathToUtf8(a.filename()) < PathToUtf8(b.filename());
    });
    bool found = false;
    for (const std::filesystem::path& file : files) {
        TWideMemIniFile ini;
        if (const Result<void> loaded = ini.LoadFromFile(file); !loaded.Ok()) {
            LogMsg(Format("TTranslation.LoadLanguageInfos: skipped %s", {loaded.Error().Message}));
            continue;
        }
        if (ini.ReadString(InfoSection, u"dname", u"").empty()) {
            LogMsg(Format("TTranslation.LoadLanguageInfos: skipped %s: no dname", {PathToUtf8(file)}));
            continue;
        }
        TExtLanguageInfo entry{file, ReadLanguageInfo(ini)};
        LogMsg(
            Format("TTranslation.LoadLanguageInfos: %s: %s, baseid %d, mslangid %d",
                   {PathToUtf8(file.filename()), entry.Info.DName, entry.Info.BaseID, entry.Info.MSLangID}),
            2);
        Languages.push_back(std::move(entry));
        found = true;
    }
    return found;
}

TLanguageInfo TTranslation::GetLanguageInfo(int Index) const {
    if (Index < 0 || Index >= LanguageCount()) {
        return {};
    }
    return Languages[static_cast<std::size_t>(Index)].Info;
}

bool TTranslation::SwitchToLanguage(int BaseID) {
    if (LanguageActive() || BaseID <= 0) {
        return false;
    }
    const auto entry = std::find_if(Languages.begin(), Languages.end(),
                                    [&](const TExtLanguageInfo& e) { return e.Info.BaseID == BaseID; });
    if (entry == Languages.end()) {
        return false;
    }
    TWideMemIniFile file;
    if (const Result<void> loaded = file.LoadFromFile(entry->FileName); !loaded.Ok()) {
        LogMsg(Format("TTranslation.SwitchToLanguage: %s", {loaded.Error().Message}));
        return false;
    }
    CurrentFile = std::move(file);
    CurrentBaseID = BaseID;
    Current = entry->Info;
    Table.Clear();
    Translations.clear();

    // One pass over the "content" lines finds every "s<n>" and "d<n>" (the first line of a name wins, as
    // a lookup by name would); the entries below appendstringid then go in by ascending n. The walk is
    // bounded by the lines the file really has, whatever appendstringid claims.
    std::map<int, std::u16string_view> sources;
    std::map<int, std::u16string_view> targets;
    if (const auto* lines = CurrentFile.SectionLines(ContentSection); lines != nullptr) {
        for (const std::u16string& line : *lines) {
            const std::size_t equals = line.find(u'=');
            if (equals == std::u16string::npos) {
                continue;
            }
            const std::u16string_view name = std::u16string_view(line).substr(0, equals);
            const std::u16string_view value = std::u16string_view(line).substr(equals + 1);
            if (const int s = ContentIndex(name, u's'); s >= 0 && s < Current.AppendStringID) {
                sources.emplace(s, value);
            } else if (const int d = ContentIndex(name, u'd'); d >= 0 && d < Current.AppendStringID) {
                targets.emplace(d, value);
            }
        }
    }
    for (const auto& [index, source] : sources) {
        try {
            const auto target = targets.find(index);
            if (source.empty() || target == targets.end()) {
                continue;
            }
            const std::string utf8 = ToUtf8(source);
            const std::string_view key = CutUtf8(utf8, MaxSourceBytes);
            TStringNode* node = nullptr;
            if (!Table.Find(key, node)) {
                Translations.emplace_back(target->second);
                Table.Add(key, Translations.size());
            }
        } catch (const std::exception& error) {
            LogMsg(Format("TTranslation.SwitchToLanguage: entry %d skipped: %s", {index, error.what()}));
        }
    }
    LogMsg(Format("TTranslation.SwitchToLanguage: %s active, %u texts",
                  {Current.DName, static_cast<unsigned>(Translations.size())}));
    return true;
}

bool TTranslation::SwitchToLanguageIndex(int Index) {
    if (Index < 0 || Index >= LanguageCount()) {
        return false;
    }
    return SwitchToLanguage(Languages[static_cast<std::size_t>(Index)].Info.BaseID);
}

bool TTranslation::SelectLanguageByLangID(int LangID, bool Exact) {
    const int mask = Exact ? 0xFFFF : 0x3FF;
    for (const TExtLanguageInfo& entry : Languages) {
        if ((entry.Info.MSLangID & mask) == (LangID & mask)) {
            return SwitchToLanguage(entry.Info.BaseID);
        }
    }
    return false;
}

std::string TTranslation::GetLanguageCode() const {
    if (CurrentBaseID == 7000) {
        return "ja";
    }
    if (CurrentBaseID == 3000) {
        return "ge";
    }
    return "en";
}

std::u16string TTranslation::Translate(std::string_view EnglishUtf8) {
    const std::string_view trimmed = TrimText(EnglishUtf8);
    std::u16string result = ToUtf16(trimmed);
    if (!trimmed.empty() && LanguageActive()) {
        const std::string escaped = EscapeLineBreaks(trimmed);
        TStringNode* node = nullptr;
        if (Table.Find(CutUtf8(escaped, MaxSourceBytes), node) && node->Value >= 1 &&
            node->Value <= Translations.size()) {
            result = UnescapeLineBreaks(Translations[node->Value - 1]);
        } else if (TestFlag) {
            TProgramContext* program = TProgramContext::Current();
            if (program != nullptr && program->Interaction != nullptr) {
                program->Interaction->ShowMessage(
                    TMessageKind::Error, u"Translation ERROR!",
                    Format(u"translation string not found (check lif-file): %s", {trimmed}));
            }
        }
    }
    // Filled also while no language is active, so titles never show a raw placeholder.
    FillProductPlaceholders(result, Products);
    return result;
}

TFontSpec& TTranslation::AdjustFont(TFontSpec& Font) const {
    Font.Charset = Current.CharsetValue;
    for (int i = 0; i < Current.FontReplacementCount && i < TLanguageInfo::MaxFontReplacements; ++i) {
        const auto index = static_cast<std::size_t>(i);
        if (Font.Name == Current.ReplaceFontFrom[index]) {
            Font.Name =
                Current.ReplaceFontTo[index].empty() ? Current.DefaultFont : Current.ReplaceFontTo[index];
            Font.Size += Current.ReplaceFontEnlargement[index];
            if (Current.DisableBoldFont[index]) {
                Font.Bold = false;
            }
        }
    }
    if (Current.MinFontSize > 0 && Font.Size < Current.MinFontSize) {
        Font.Size = Current.MinFontSize;
    }
    return Font;
}

void TTranslation::TranslateComponent(TComponentDescription& Component) {
    const auto translate = [this](std::u16string& text) { text = Translate(ToUtf8(text)); };
    // Windows nest a few levels deep; the bound only keeps a faulty description from recursing forever.
    const std::function<void(TComponentDescription&, int)> walk = [&](TComponentDescription& item,
                                                                      int depth) {
        if (depth > 256) {
            return;
        }
        if (item.IsControl) {
            translate(item.Hint);
        }
        switch (item.Kind) {
        case TComponentKind::MenuItem:
            if (item.Caption != u"-") {
                translate(item.Caption);
            }
            break;
        case TComponentKind::Label:
        case TComponentKind::GraphicButton:
        case TComponentKind::PopupButton:
        case TComponentKind::TabSheet:
        case TComponentKind::Form:
        case TComponentKind::CheckBox:
        case TComponentKind::RadioButton:
        case TComponentKind::GroupBox:
            AdjustFont(item.Font);
            translate(item.Caption);
            break;
        case TComponentKind::FormCaption:
            for (TComponentText& text : item.CaptionTexts) {
                AdjustFont(text.Font);
                translate(text.Text);
            }
            break;
        case TComponentKind::Tree:
        case TComponentKind::Header:
            AdjustFont(item.Font);
            break;
        case TComponentKind::Other:
            break;
        }
        for (TComponentDescription& child : item.Children) {
            walk(child, depth + 1);
        }
    };
    walk(Component, 0);
}

std::u16string TTranslation::FormatDosDateTime(std::uint16_t Time, std::uint16_t Date) const {
    if (Current.FsDateFormat != 1 && Current.FsDateFormat != 2) {
        return {};
    }
    return recovery::FormatDosDateTime(Date, Time, Current.FsDateFormat);
}

std::u16string TTranslation::FormatDosDate(std::uint16_t Date) const {
    if (Current.FsDateFormat != 1 && Current.FsDateFormat != 2) {
        return {};
    }
    return recovery::FormatDosDate(Date, Current.FsDateFormat);
}

int LangIDFromLocaleName(std::string_view Locale) {
    struct TRow {
        const char* Name;
        int LangID;
    };
    // Language and territory first, then the language alone (its usual id).
    static const TRow rows[] = {
        {"en_US", 1033}, {"en_GB", 2057}, {"en_AU", 3081}, {"en_CA", 4105}, {"en_NZ", 5129}, {"en_IE", 6153},
        {"en", 1033},    {"de_DE", 1031}, {"de_CH", 2055}, {"de_AT", 3079}, {"de_LU", 4103}, {"de_LI", 5127},
        {"de", 1031},    {"fr_FR", 1036}, {"fr_BE", 2060}, {"fr_CA", 3084}, {"fr_CH", 4108}, {"fr_LU", 5132},
        {"fr", 1036},    {"it_IT", 1040}, {"it_CH", 2064}, {"it", 1040},    {"es_ES", 3082}, {"es_MX", 2058},
        {"es", 3082},    {"pt_BR", 1046}, {"pt_PT", 2070}, {"pt", 2070},    {"nl_NL", 1043}, {"nl_BE", 2067},
        {"nl", 1043},    {"ja", 1041},    {"zh_CN", 2052}, {"zh_TW", 1028}, {"zh_HK", 3076}, {"zh", 2052},
        {"ko", 1042},    {"ru", 1049},    {"pl", 1045},    {"cs", 1029},    {"sk", 1051},    {"hu", 1038},
        {"sv", 1053},    {"da", 1030},    {"nb", 1044},    {"no", 1044},    {"fi", 1035},    {"tr", 1055},
        {"el", 1032},    {"he", 1037},    {"ar", 1025},    {"th", 1054},    {"uk", 1058},    {"ro", 1048},
        {"bg", 1026},    {"hr", 1050},    {"sl", 1060},    {"et", 1061},    {"lv", 1062},    {"lt", 1063},
        {"vi", 1066},
    };
    std::string_view name = Locale.substr(0, Locale.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") {
        return 1033;
    }
    const std::size_t underscore = name.find('_');
    const std::string_view language = name.substr(0, underscore);
    const std::string_view territory =
        underscore == std::string_view::npos ? std::string_view() : name.substr(underscore + 1);
    for (const TRow& row : rows) {
        const std::string_view rowName = row.Name;
        const std::size_t rowUnderscore = rowName.find('_');
        if (!SameNameNoCase<char>(rowName.substr(0, rowUnderscore), language)) {
            continue;
        }
        if (rowUnderscore == std::string_view::npos ||
            SameNameNoCase<char>(rowName.substr(rowUnderscore + 1), territory)) {
            return row.LangID;
        }
    }
    return 1033;
}

int UserDefaultLangID() {
#ifdef _WIN32
    return static_cast<int>(GetUserDefaultLangID());
#else
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            return LangIDFromLocaleName(value);
        }
    }
    return 1033;
#endif
}

int ChooseStartLanguage(TTranslation& Translation, const TLanguageChoiceSettings& Settings,
                        const std::function<std::optional<int>(const TTranslation&)>& AskUser) {
    const int sys = Settings.SystemLangID;
    const auto selectBySystem = [&] {
        if (Translation.SelectLanguageByLangID(sys, true)) {
            return true;
        }
        LogMsg("failed.. ignoring sublanguage...");
        return Translation.SelectLanguageByLangID(sys, false);
    };
    bool switched = false;
    if (Settings.DefaultLanguageBaseID >= 1) {
        switched = Translation.SwitchToLanguage(Settings.DefaultLanguageBaseID);
    } else if (Settings.UseSystemLanguage) {
        LogMsg(Format("Setting language via oemconfig UseMSUserDefaultLangID, system language id=%d", {sys}));
        switched = selectBySystem();
    } else if (Settings.OptionLanguageBaseID != 0) {
        LogMsg(Format("Setting language via registry languagebaseid=%d", {Settings.OptionLanguageBaseID}));
        switched = Translation.SwitchToLanguage(Settings.OptionLanguageBaseID);
    } else if (Translation.LanguageCount() < 2) {
        LogMsg("Only one language file found. Setting as default language...");
        switched = Translation.SwitchToLanguageIndex(0);
    } else {
        LogMsg("Setting language via user selection dialog");
        const std::optional<int> choice = AskUser ? AskUser(Translation) : std::nullopt;
        if (choice) {
            switched = Translation.SwitchToLanguageIndex(*choice);
        } else {
            LogMsg(Format("Setting language via system language id=%d", {sys}));
            switched = selectBySystem();
        }
    }
    const TLanguageInfo& info = Translation.CurrentInfo();
    if (switched) {
        LogMsg(Format("Language setting successful, selected: %s, id=%d", {info.DName, info.BaseID}));
        return info.BaseID;
    }
    LogMsg(Format("Language setting failed, selected: %s, id=%d",
                  {info.DName, Translation.CurrentLanguageBaseID()}));
    return 0;
}

std::u16string TranslateText(std::string_view EnglishUtf8) {
    TProgramContext* program = TProgramContext::Current();
    if (program != nullptr && program->Translation != nullptr) {
        return program->Translation->Translate(EnglishUtf8);
    }
    std::u16string result = ToUtf16(TrimText(EnglishUtf8));
    if (program != nullptr && program->OEMIni != nullptr) {
        FillProductPlaceholders(result, program->OEMIni->ProductTexts());
    }
    return result;
}

} // namespace recovery
