// What the CD file-system tests share: ISO images made by genisoimage and xorriso (cached in the build
// folder), a CD drive mounted over a device, the tree of a folder as paths (folders read as needed),
// saving one file, and xorriso as the oracle for a file's bytes.
#pragma once

#include "core/cdfs/CDFSDirectory.h"
#include "core/cdfs/CDFSDrive.h"
#include "core/cdfs/CDFSFile.h"
#include "core/diskio/Device.h"
#include "core/model/SaveState.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"
#include "tests/support/ImageBuilder.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScriptedInteraction.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace recovery::test {

// One data session of genisoimage -J -R: a Joliet long name with umlauts, nested folders, a file of
// several sectors and one of 0 bytes.
inline std::filesystem::path JolietIso() {
    return ToolImage("cdfs-joliet.iso", R"(set -e
d=$(mktemp -d); trap 'rm -rf "$d"' EXIT
mkdir -p "$d/docs/sub"
printf 'hello cd\n' > "$d/README.TXT"
seq 1 30000 > "$d/docs/numbers.txt"
head -c 5000 /dev/zero | tr '\0' 'x' > "$d/docs/sub/Lange Übersicht der Dateien.txt"
: > "$d/empty.dat"
genisoimage -quiet -J -R -V CDTEST -o "$1" "$d")");
}

// genisoimage -iso-level 4: an enhanced descriptor (version 2) whose names are 8-bit (UTF-8 here).
inline std::filesystem::path Level4Iso() {
    return ToolImage("cdfs-level4.iso", R"(set -e
d=$(mktemp -d); trap 'rm -rf "$d"' EXIT
printf 'grüße\n' > "$d/Grüße aus Köln.txt"
genisoimage -quiet -iso-level 4 -o "$1" "$d")");
}

// Two sessions written by xorriso on one file (-dev twice): /a in the first, /b added by the second.
inline std::filesystem::path TwoSessionIso() {
    return ToolImage("cdfs-two-sessions.iso", R"(set -e
d=$(mktemp -d); trap 'rm -rf "$d"' EXIT
mkdir -p "$d/a" "$d/b"
seq 1 2000 > "$d/a/first.txt"
seq 5 9000 > "$d/b/second.txt"
xorriso -no_rc -dev "stdio:$1" -joliet on -map "$d/a" /a -commit >/dev/null 2>&1
xorriso -no_rc -dev "stdio:$1" -joliet on -map "$d/b" /b -commit >/dev/null 2>&1)");
}

inline bool HaveIsoTools() {
    return HaveTool("genisoimage") && HaveTool("xorriso");
}

// A test with a program context of its own and a scripted user.
class CDFSTest : public testing::Test {
protected:
    CDFSTest() { Context.Interaction = &Port; }

    std::unique_ptr<TCDFSDrive> Mount(TDevice& Device) {
        auto drive = std::make_unique<TCDFSDrive>();
        drive->Device = &Device;
        drive->PartSectors = Device.TotalSec;
        drive->MountDrive(false);
        return drive;
    }

    bool LogHas(const std::string& Text) const {
        for (const std::string& line : Context.Log.Lines()) {
            if (line.find(Text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    TProgramContext Context;
    TScriptedInteraction Port;
};

// Every item below Directory as "name", "folder/", "folder/name" (folders read when not read yet).
inline void ListTree(TCustomDirectory& Directory, const std::string& Prefix, std::vector<std::string>& Out,
                     int Level = 0) {
    if (!Directory.Children) {
        Directory.ReadDirectory();
    }
    if (!Directory.Children || Level > 64) {
        return;
    }
    for (const auto& child : *Directory.Children) {
        const std::string path = Prefix + ToUtf8(child->GetName());
        if (child->IsDirectory()) {
            Out.push_back(path + "/");
            ListTree(static_cast<TCustomDirectory&>(*child), path + "/", Out, Level + 1);
        } else {
            Out.push_back(path);
        }
    }
}

inline std::vector<std::string> TreeOf(TCustomDirectory& Directory) {
    std::vector<std::string> paths;
    ListTree(Directory, "", paths);
    return paths;
}

// The item at the "/"-separated Path below Directory, or null.
inline TCustomItem* ItemAt(TCustomDirectory& Directory, const std::string& Path) {
    TCustomDirectory* folder = &Directory;
    std::string rest = Path;
    while (true) {
        if (!folder->Children) {
            folder->ReadDirectory();
        }
        const std::size_t slash = rest.find('/');
        const std::string name = rest.substr(0, slash);
        TCustomItem* found = nullptr;
        if (folder->Children) {
            for (const auto& child : *folder->Children) {
                if (ToUtf8(child->GetName()) == name) {
                    found = child.get();
                }
            }
        }
        if (found == nullptr || slash == std::string::npos) {
            return found;
        }
        if (!found->IsDirectory()) {
            return nullptr;
        }
        folder = static_cast<TCustomDirectory*>(found);
        rest = rest.substr(slash + 1);
    }
}

inline bool SaveOne(TCustomItem* Item, const std::filesystem::path& Target, TSaveState* StateOut = nullptr) {
    auto* file = dynamic_cast<TCDFSFile*>(Item);
    if (file == nullptr) {
        return false;
    }
    TSaveState state;
    state.Buffer.resize(TSaveState::DefaultBufferSize);
    state.IgnoreErrors = true;
    const bool saved = file->SaveTo(Target, state);
    if (StateOut != nullptr) {
        *StateOut = state;
    }
    return saved;
}

// The bytes of IsoPath in the image (of the session at Sbsector, 0 for the newest) as xorriso extracts them.
inline std::vector<std::uint8_t> XorrisoExtract(const std::filesystem::path& Image,
                                                const std::string& IsoPath, std::int64_t Sbsector = -1) {
    const std::filesystem::path out =
        MakeTempDir("xorriso") /
        ("xorriso-" + std::to_string(std::hash<std::string>()(IsoPath)) + "-" + std::to_string(Sbsector));
    std::filesystem::remove(out);
    std::vector<std::string> args = {"-no_rc", "-osirrox", "on"};
    if (Sbsector >= 0) {
        args.insert(args.end(), {"-load", "sbsector", std::to_string(Sbsector)});
    }
    args.insert(args.end(), {"-indev", Image.string(), "-extract", IsoPath, out.string()});
    RunProgram("/usr/bin/xorriso", args);
    return ReadBytes(out);
}

} // namespace recovery::test
