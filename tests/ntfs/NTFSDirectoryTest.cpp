// NTFS folders and the Deleted tree on real volumes of the shared corpus, with Sleuth Kit's fls as the
// oracle: what the index walk lists (Windows-written names, names only in the POSIX namespace, hard
// links of one record, folders of several index blocks), how deleted records are put back into their
// folders, and the sort order.
#include "core/ntfs/NTFSDirectory.h"

#include "core/ntfs/NTFSFile.h"
#include "core/ntfs/NTFSdrive.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"
#include "tests/support/FaultyDevice.h"
#include "tests/support/ImageBuilder.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScriptedInteraction.h"

#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>

namespace recovery::test {
namespace {

class NTFSDirectoryTest : public ::testing::Test {
protected:
    NTFSDirectoryTest() { Context.Interaction = &Port; }

    bool Mount(const std::filesystem::path& Image) {
        Device = std::make_unique<TFaultyDevice>(ReadBytes(Image), 512);
        Drive = std::make_unique<TNTFSdrive>();
        Drive->Device = Device.get();
        Drive->PartSectors = Device->TotalSec;
        return Drive->MountDrive(true);
    }

    // Every item below a root by its path; folders end in "/".
    std::map<std::string, TCustomItem*> Tree(TCustomDirectory& Root) {
        std::map<std::string, TCustomItem*> items;
        Collect(Root, "", items, 0);
        return items;
    }

    void Collect(TCustomDirectory& Directory, const std::string& Prefix,
                 std::map<std::string, TCustomItem*>& Items, int Level) {
        ASSERT_LT(Level, 40);
        if (!Directory.Children) {
            Directory.ReadDirectory();
        }
        ASSERT_TRUE(Directory.Children);
        for (const std::unique_ptr<TCustomItem>& child : *Directory.Children) {
            EXPECT_EQ(child->Parent, &Directory);
            const std::string path = Prefix + ToUtf8(child->GetName()) + (child->IsDirectory() ? "/" : "");
            Items[path] = child.get();
            if (child->IsDirectory()) {
                Collect(static_cast<TCustomDirectory&>(*child), path, Items, Level + 1);
            }
        }
    }

    TProgramContext Context;
    TScriptedInteraction Port;
    std::unique_ptr<TFaultyDevice> Device;
    std::unique_ptr<TNTFSdrive> Drive;
};

// The user's files fls lists below the root (system files, streams and orphans aside); folders end in "/".
std::set<std::string> FlsTree(const std::filesystem::path& Image, bool Deleted) {
    const TProgramRun run = RunProgram("/usr/bin/fls", {"-r", "-p", Image.string()});
    std::set<std::string> paths;
    std::istringstream lines(run.Out);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos) {
            continue;
        }
        const std::string meta = line.substr(0, tab);
        const std::string path = line.substr(tab + 1);
        const bool deleted = meta.find(" * ") != std::string::npos;
        if (deleted != Deleted || path.find(':') != std::string::npos || path.starts_with("$") ||
            path.find("/$") != std::string::npos) {
            continue;
        }
        paths.insert(path + (meta.starts_with("d/d") || meta.starts_with("-/d") ? "/" : ""));
    }
    return paths;
}

std::set<std::string> Keys(const std::map<std::string, TCustomItem*>& Items) {
    std::set<std::string> keys;
    for (const auto& [path, item] : Items) {
        keys.insert(path);
    }
    return keys;
}

TEST_F(NTFSDirectoryTest, RootListsWhatFlsListsBelowTheRoot) {
    if (!HaveTool("fls")) {
        GTEST_SKIP() << "fls missing";
    }
    const char* const images[] = {
        "ntfs/dftt07-ntfs-undel.dd",        // written by Windows: Win32 and DOS names
        "ntfs/colinfinck-testfs1.img",      // written through ntfs-3g: POSIX names only, 513 folders
        "ntfs/dfirntfs-ntfs3_attrlist.raw", // 100 hard links of one record, its names in an attribute list
    };
    for (const char* name : images) {
        SCOPED_TRACE(name);
        const std::filesystem::path image = CorpusImage(name);
        if (image.empty()) {
            GTEST_SKIP() << "corpus missing";
        }
        ASSERT_TRUE(Mount(image));
        std::set<std::string> ours = Keys(Tree(*Drive->RootDir));
        std::erase_if(ours, [](const std::string& Path) { return Path.starts_with("$"); });
        EXPECT_EQ(ours, FlsTree(image, false));
    }
}

TEST_F(NTFSDirectoryTest, DeletedRecordsGoBackIntoTheirFoldersOrUnderTheirParentsRecord) {
    const std::filesystem::path image = CorpusImage("ntfs/dftt07-ntfs-undel.dd");
    if (image.empty()) {
        GTEST_SKIP() << "corpus missing";
    }
    ASSERT_TRUE(Mount(image));
    const std::map<std::string, TCustomItem*> deleted = Tree(*Drive->DeletedDir);
    // sing2.dat's parent record 37 was reused by the file res1.dat: its folder is named after the record.
    const std::set<std::string> expected = {
        "frag1.dat",  "frag2.dat",      "sing1.dat",           "mult1.dat", "res1.dat",        "dir1/",
        "dir1/dir2/", "dir1/mult2.dat", "dir1/dir2/frag3.dat", "MFT 37/",   "MFT 37/sing2.dat"};
    EXPECT_EQ(Keys(deleted), expected);
    for (const auto& [path, item] : deleted) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(item->IsDeletedItem());
        if (!item->IsDirectory()) {
            EXPECT_EQ(item->Condition, ConditionGood) << "no cluster of these files was reused";
        }
    }
    const auto* frag3 = dynamic_cast<TNTFSFile*>(deleted.at("dir1/dir2/frag3.dat"));
    ASSERT_NE(frag3, nullptr);
    EXPECT_EQ(frag3->MFTfileRef, 35u);
    EXPECT_EQ(frag3->Size, 2027);
    // The Deleted tree is built once and kept.
    TCustomItem* first = deleted.at("dir1/");
    Drive->ShowTree(nullptr);
    EXPECT_EQ(Tree(*Drive->DeletedDir).at("dir1/"), first);
}

TEST_F(NTFSDirectoryTest, FoldersSortFirstThenByTheChosenColumn) {
    TNTFSDirectory folder;
    TNTFSFile small;
    small.Name = u"b";
    small.Size = 10;
    small.MFTfileRef = 90;
    TNTFSFile large;
    large.Name = u"a";
    large.Size = 20;
    large.MFTfileRef = 40;
    large.ModifiedDate = 1;
    TNTFSDirectory sub;
    sub.Name = u"z";
    EXPECT_LT(folder.CompareItems(sub, small, 1), 0);
    EXPECT_GT(folder.CompareItems(small, sub, 0), 0);
    EXPECT_GT(folder.CompareItems(small, large, 0), 0);
    EXPECT_LT(folder.CompareItems(small, large, 1), 0);
    EXPECT_GT(folder.CompareItems(small, large, 3), 0);
    EXPECT_LT(folder.CompareItems(small, large, 7), 0) << "date created sorts by the modification time";
    EXPECT_EQ(folder.CompareItems(small, large, 9), 0);
}

} // namespace
} // namespace recovery::test
