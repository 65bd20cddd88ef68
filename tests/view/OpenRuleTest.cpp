// Which recovered files may ever reach the desktop's handler.
#include "core/view/OpenRule.h"

#include <gtest/gtest.h>
#include <string>

namespace recovery::view {
namespace {

std::span<const std::uint8_t> Bytes(const std::string& Text) {
    return {reinterpret_cast<const std::uint8_t*>(Text.data()), Text.size()};
}

TEST(OpenRuleTest, ProgramsScriptsEntriesAndShortcutsAreNeverOpened) {
    const struct {
        const char16_t* Name;
        std::string Head;
        TOpenVerdict Verdict;
    } cases[] = {
        {u"photo.jpg", "\xFF\xD8\xFF\xE0", TOpenVerdict::AskFirst},
        {u"letter.pdf", "%PDF-1.4", TOpenVerdict::AskFirst},
        {u"notes.txt", "just text", TOpenVerdict::AskFirst},
        {u"setup.EXE", "", TOpenVerdict::HexOnly},
        {u"run.sh", "echo hi", TOpenVerdict::HexOnly},
        {u"innocent.txt", "#!/bin/sh\nrm -rf ~", TOpenVerdict::HexOnly}, // by content
        {u"innocent.jpg",
         std::string("\x7f"
                     "ELF\x02\x01",
                     6),
         TOpenVerdict::HexOnly},
        {u"readme.doc", "MZ\x90\x00", TOpenVerdict::HexOnly},
        {u"app.desktop", "", TOpenVerdict::HexOnly},
        {u"entry.txt", "# comment\n[Desktop Entry]\nExec=touch x\n", TOpenVerdict::HexOnly},
        {u"link.dat", std::string("\x4C\x00\x00\x00\x01\x14\x02\x00", 8), TOpenVerdict::HexOnly},
        {u"Shortcut.LNK", "", TOpenVerdict::HexOnly},
        {u"site.url", "", TOpenVerdict::HexOnly},
        {u"page.txt", "[InternetShortcut]\nURL=file:///x", TOpenVerdict::HexOnly},
        {u"trick.txt.exe", "", TOpenVerdict::HexOnly},
        {u"trailing.exe. . ", "", TOpenVerdict::HexOnly}, // Windows drops these
        {u"bom.txt", "\xEF\xBB\xBF#!/usr/bin/env python", TOpenVerdict::HexOnly},
        {u"tool.py", "print()", TOpenVerdict::HexOnly},
        {u"Makefile", "all:", TOpenVerdict::AskFirst},
        {u"macho.bin2", "\xCF\xFA\xED\xFE", TOpenVerdict::HexOnly},
        {u"mention.txt", "see [Desktop Entry] inside a line", TOpenVerdict::AskFirst},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Name, c.Name + std::char_traits<char16_t>::length(c.Name)));
        EXPECT_EQ(OpenVerdict(c.Name, Bytes(c.Head)), c.Verdict);
    }
}

} // namespace
} // namespace recovery::view
