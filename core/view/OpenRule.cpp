#include "core/view/OpenRule.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace recovery::view {

namespace {

constexpr std::array<std::u16string_view, 62> RunnableExtensions = {
    u"exe",  u"com",      u"bat",     u"cmd",    u"scr",         u"pif",       u"msi",  u"msp",  u"mst",
    u"cpl",  u"dll",      u"sys",     u"drv",    u"ocx",         u"vbs",       u"vbe",  u"js",   u"jse",
    u"mjs",  u"wsf",      u"wsh",     u"ws",     u"ps1",         u"psm1",      u"psd1", u"hta",  u"reg",
    u"inf",  u"scf",      u"msc",     u"gadget", u"application", u"appref-ms", u"jar",  u"jnlp", u"sh",
    u"bash", u"csh",      u"ksh",     u"zsh",    u"fish",        u"command",   u"py",   u"pyw",  u"pyc",
    u"pl",   u"pm",       u"rb",      u"php",    u"lua",         u"tcl",       u"run",  u"bin",  u"elf",
    u"so",   u"appimage", u"desktop", u"lnk",    u"url",         u"webloc",    u"deb",  u"rpm"};

bool StartsWith(std::span<const std::uint8_t> Head, std::string_view Prefix) {
    return Head.size() >= Prefix.size() &&
           std::equal(Prefix.begin(), Prefix.end(), Head.begin(),
                      [](char A, auto B) { return static_cast<std::uint8_t>(A) == B; });
}

// A line of Head (after blanks) that begins with Marker.
bool HasLine(std::span<const std::uint8_t> Head, std::string_view Marker) {
    const std::string_view text(reinterpret_cast<const char*>(Head.data()), Head.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t start = pos;
        while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) {
            ++start;
        }
        if (text.substr(start, Marker.size()) == Marker) {
            return true;
        }
        const std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            break;
        }
        pos = end + 1;
    }
    return false;
}

} // namespace

bool HasRunnableName(const std::u16string& Name) {
    std::u16string name = Name;
    while (!name.empty() && (name.back() == u'.' || name.back() == u' ')) {
        name.pop_back();
    }
    const std::size_t dot = name.rfind(u'.');
    if (dot == std::u16string::npos) {
        return false;
    }
    std::u16string ext = name.substr(dot + 1);
    for (char16_t& c : ext) {
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
    }
    return std::find(RunnableExtensions.begin(), RunnableExtensions.end(), ext) != RunnableExtensions.end();
}

bool HasRunnableContent(std::span<const std::uint8_t> Head) {
    std::span<const std::uint8_t> head = Head;
    // A UTF-8 byte order mark before a script line or a desktop entry changes nothing.
    if (StartsWith(head, "\xEF\xBB\xBF")) {
        head = head.subspan(3);
    }
    constexpr std::array<std::string_view, 9> magics = {
        std::string_view("\x7f"
                         "ELF",
                         4),
        std::string_view("MZ", 2), std::string_view("#!", 2), std::string_view("\xFE\xED\xFA\xCE", 4),
        std::string_view("\xFE\xED\xFA\xCF", 4), std::string_view("\xCE\xFA\xED\xFE", 4),
        std::string_view("\xCF\xFA\xED\xFE", 4), std::string_view("\xCA\xFE\xBA\xBE", 4),
        // A Windows shortcut: header size 0x4C and the shell link class identifier.
        std::string_view("\x4C\x00\x00\x00\x01\x14\x02\x00", 8)};
    for (const std::string_view magic : magics) {
        if (StartsWith(head, magic)) {
            return true;
        }
    }
    return HasLine(head, "[Desktop Entry]") || HasLine(head, "[InternetShortcut]") ||
           HasLine(head, "[Desktop Action");
}

TOpenVerdict OpenVerdict(const std::u16string& Name, std::span<const std::uint8_t> Head) {
    if (HasRunnableName(Name) || HasRunnableContent(Head.first(std::min(Head.size(), OpenRuleHeadBytes)))) {
        return TOpenVerdict::HexOnly;
    }
    return TOpenVerdict::AskFirst;
}

} // namespace recovery::view
