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
#include "tests/support/CdFixtures.h"
#include "tests/support/ImageBuilder.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScriptedInteraction.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace recovery::test {

inline bool HaveIsoTools() {
    return HaveTool("genisoimage") && HaveTool("xorriso");
}

// The file and folder paths Sleuth Kit's fls lists for an image (Joliet names where there are), orphans
// left out, folders with a trailing "/".
inline std::vector<std::string> FlsTree(const std::filesystem::path& Image) {
    const TProgramRun run = RunProgram("/usr/bin/fls", {"-r", "-p", Image.string()});
    std::vector<std::string> paths;
    std::size_t at = 0;
    while (at < run.Out.size()) {
        const std::size_t end = std::min(run.Out.find('\n', at), run.Out.size());
        const std::string line = run.Out.substr(at, end - at);
        at = end + 1;
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos || line.find('*') < tab ||
            line.find("$OrphanFiles") != std::string::npos) {
            continue;
        }
        paths.push_back(line.substr(tab + 1) + (line.starts_with("d/d") ? "/" : ""));
    }
    return paths;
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
