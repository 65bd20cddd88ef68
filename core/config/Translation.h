// The program's translation: the language files (".lif") of the program folder, the choice of one
// language per run, the string table an English text is looked up in, and the global entry
// TranslateText that every user-visible text passes through. TR marks a translatable literal and
// translates it; TRN only marks one (table entries translated where they are shown).
#pragma once

#include "core/config/HashTable.h"
#include "core/config/WideMemIniFile.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace recovery {

// Translates an English (UTF-8) text with the translation of TProgramContext::Current(). With no
// context or no language loaded it returns the trimmed text itself as UTF-16, the product
// placeholders filled where their values are known.
std::u16string TranslateText(std::string_view EnglishUtf8);

// The "languageinfo" section of a language file.
struct TLanguageInfo {
    static constexpr int MaxFontReplacements = 10;

    int BaseID = 0;
    int MSLangID = 0;
    std::u16string SName = u"English";
    std::u16string DName = u"English";
    std::u16string Charset = u"DEFAULT_CHARSET";
    int CharsetValue = 1; // Charset as a number; unknown names mean 1
    std::u16string DefaultFont = u"Times New Roman";
    std::array<std::u16string, MaxFontReplacements> ReplaceFontFrom;
    std::array<std::u16string, MaxFontReplacements> ReplaceFontTo;
    std::array<int, MaxFontReplacements> ReplaceFontEnlargement{};
    std::array<bool, MaxFontReplacements> DisableBoldFont{};
    // The count of indices whose ReplaceFontFrom is not empty; replacements 0 .. count-1 apply.
    int FontReplacementCount = 0;
    std::u16string HelpPage = u"english\\recovery.htm";
    std::u16string HelpPageDrv = u"english\\userguide.htm#start";
    bool EnableHelp = true;
    bool EnableWizard = true;
    int AppendStringID = 0;
    std::u16string LangNameNative = u"English";
    int FsDateFormat = 1;
    int MinFontSize = 0;
    std::u16string ActLangAbbrev = u"en";
};

// Reads the "languageinfo" section of an opened language file.
TLanguageInfo ReadLanguageInfo(const TWideMemIniFile& File);

struct TExtLanguageInfo {
    std::filesystem::path FileName;
    TLanguageInfo Info;
};

struct TCharsetName {
    const char* Name;
    int Value;
};
extern const std::array<TCharsetName, 19> TCharsetNames;
// The value of a character-set name, 1 (DEFAULT_CHARSET) for an unknown one.
int CharsetValueOf(std::u16string_view Name);

// The OEM values the placeholders "$productnameshort$", "$productnamelong$", "$companyname$",
// "$version$" and "$website$" stand for.
struct TProductTexts {
    std::u16string ProductNameShort;
    std::u16string ProductNameLong;
    std::u16string CompanyName;
    std::u16string Version;
    std::u16string WebSite;
};
// Replaces the five placeholders, in that order and case-sensitively.
void FillProductPlaceholders(std::u16string& Text, const TProductTexts& Values);

// A font as windows describe it to the translation.
struct TFontSpec {
    std::u16string Name;
    int Size = 9;
    bool Bold = false;
    int Charset = 1;
    bool operator==(const TFontSpec&) const = default;
};

// A window or control as TranslateComponent sees it; the desktop side fills it from its widgets and
// writes the results back, so the rules live here without any widget library.
enum class TComponentKind : std::uint8_t {
    Other,
    MenuItem,
    Label,
    GraphicButton,
    PopupButton,
    TabSheet,
    Form,
    CheckBox,
    RadioButton,
    GroupBox,
    FormCaption, // a caption bar with several caption texts, each with its own font
    Tree,
    Header,
};

struct TComponentText {
    std::u16string Text;
    TFontSpec Font;
};

struct TComponentDescription {
    TComponentKind Kind = TComponentKind::Other;
    bool IsControl = true; // menu items and other non-visual components have no hint
    std::u16string Hint;
    std::u16string Caption;
    TFontSpec Font;
    std::vector<TComponentText> CaptionTexts; // FormCaption only
    std::vector<TComponentDescription> Children;
};

class TTranslation {
public:
    // Longest source text kept in the string table, in bytes of UTF-8.
    static constexpr std::size_t MaxSourceBytes = 2048;

    TTranslation() = default;
    TTranslation(const TTranslation&) = delete;
    TTranslation& operator=(const TTranslation&) = delete;

    // Lists the "*.lif" files of Folder (in name order) whose dname is not empty; true when one was found.
    bool LoadLanguageInfos(const std::filesystem::path& Folder);
    int LanguageCount() const { return static_cast<int>(Languages.size()); }
    // A copy of one entry's info; the default info for an index outside the list.
    TLanguageInfo GetLanguageInfo(int Index) const;
    const std::vector<TExtLanguageInfo>& LanguageList() const { return Languages; }

    // Each returns true when the language became active. Once a language is active, every switch
    // returns false: the language is set once per run.
    bool SwitchToLanguage(int BaseID);
    bool SwitchToLanguageIndex(int Index);
    bool SelectLanguageByLangID(int LangID, bool Exact);

    bool LanguageActive() const { return CurrentBaseID != 0; }
    int CurrentLanguageBaseID() const { return CurrentBaseID; }
    const TLanguageInfo& CurrentInfo() const { return Current; }
    // "en"; "ja" for baseid 7000, "ge" for 3000 (the mail viewer's "-lang" argument).
    std::string GetLanguageCode() const;

    // TranslateText with this translation (the global entry calls it).
    std::u16string Translate(std::string_view EnglishUtf8);

    void SetProductTexts(TProductTexts Values) { Products = std::move(Values); }
    const TProductTexts& ProductTexts() const { return Products; }

    // TRANSLTEST: a text without translation is reported in a message box, once per call.
    bool TestFlag = false;

    // The language's character set, font replacements and minimum size applied to Font.
    TFontSpec& AdjustFont(TFontSpec& Font) const;
    // Hints, captions and fonts of a component and everything it owns, by the rules of each kind.
    void TranslateComponent(TComponentDescription& Component);

    // DOS date and time words in the current language's fsDateFormat: 1 "dd.mm.yyyy hh:mm", 2
    // "yyyy.mm.dd hh:mm" (seconds are not shown); any other format gives "".
    std::u16string FormatDosDateTime(std::uint16_t Time, std::uint16_t Date) const;
    std::u16string FormatDosDate(std::uint16_t Date) const;

    // The number of translations in the string table (tests, log lines).
    std::size_t TranslationCount() const { return Translations.size(); }

private:
    std::vector<TExtLanguageInfo> Languages;
    int CurrentBaseID = 0;
    TLanguageInfo Current;
    TWideMemIniFile CurrentFile;
    TStringTable Table;
    std::vector<std::u16string> Translations; // table value = index + 1
    TProductTexts Products;
};

// The user's default language id from LC_ALL, LC_MESSAGES and LANG (the first that is set and not
// empty); "C", "POSIX" and unknown names give 1033.
int UserDefaultLangID();
// The language id of one locale name ("de_CH.UTF-8" -> 2055, "de" -> 1031), 1033 when unknown.
int LangIDFromLocaleName(std::string_view Locale);

// What the start-up language choice works from.
struct TLanguageChoiceSettings {
    int DefaultLanguageBaseID = 0;  // OEM "defaultlanguagebaseid"
    bool UseSystemLanguage = false; // OEM "UseMSUserDefaultLangID"
    int OptionLanguageBaseID = 0;   // the option LanguageBaseID
    int SystemLangID = 1033;        // the user's default language id
};

// The start-up choice of the language (logged step by step). AskUser shows the language dialog and
// returns the chosen index in the language list, or nothing when cancelled; an empty function stands
// for a dialog that cannot be shown. Returns the chosen baseid, or 0 when no language became active.
int ChooseStartLanguage(TTranslation& Translation, const TLanguageChoiceSettings& Settings,
                        const std::function<std::optional<int>(const TTranslation&)>& AskUser);

} // namespace recovery

// TR("text") marks a literal for the language files and translates it where it stands.
#define TR(text) ::recovery::TranslateText(text)
// TRN("text") only marks a literal (for tables whose entries are translated where they are shown).
#define TRN(text) text
