// The HTML tokenizer of the viewer: splits a page into tags and text runs in source order, reads a
// tag's name and parameters (ParseTag) and decodes character references in text runs (DecodeEntities).
// It trusts nothing in the page: an unterminated tag or quote ends at the text's end, and the caller's
// event hook runs once per 64 KiB of source instead of once per character.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace recovery::view {

struct THtmlParameter {
    std::string Raw;   // the whole parameter text, such as HREF="x"
    std::string Name;  // the part before the first "="
    std::string Value; // the part after it, without double quotes
};

struct THtmlInfo {
    bool IsTag = false;
    std::string TagName; // a tag's first word in upper case; empty for text runs
    std::string Text;    // a tag's text without the angle brackets, or the decoded text run (UTF-8)
    std::vector<THtmlParameter> Params;
};

class THyperParse {
public:
    // How often Parse hands control to the event hook, in source bytes.
    static constexpr std::size_t EventInterval = 65536;

    explicit THyperParse(std::string_view Source);
    // Fills Elements from the source; Events (when set) runs after every EventInterval bytes.
    void Parse(const std::function<void()>& Events = {});

    std::vector<THtmlInfo> Elements;

private:
    void Finish(THtmlInfo*& Current);

    std::string Source; // UTF-8 (a page that is not valid UTF-8 is read as Windows-1252)
};

// Reads TagName and Params from Tag.Text; a comment ("!--") keeps its text as its one parameter.
void ParseTag(THtmlInfo& Tag);
// Decodes the character references of a text run: the 100 named ones (letter case counts) and numeric
// ones of at most three digits, ended by ";" or a blank.
std::string DecodeEntities(std::string_view Text);

} // namespace recovery::view
