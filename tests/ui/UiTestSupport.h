// What the window tests share: one QApplication per test process on the offscreen platform, a fresh
// program context whose program folder is the build's (pictures, language files), and small in-memory
// item trees that the model tests walk without any disk.
#pragma once

#include "core/diskio/Device.h"
#include "core/model/CustomDrive.h"
#include "core/startup/ProgramContext.h"

#include <QApplication>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>

// How failed expectations print Qt strings.
inline void PrintTo(const QString& Text, std::ostream* Out) {
    *Out << '"' << Text.toStdString() << '"';
}
inline void PrintTo(const QStringList& Texts, std::ostream* Out) {
    *Out << '[' << Texts.join(QStringLiteral(", ")).toStdString() << ']';
}

namespace recovery::test {

inline QApplication& TestApplication() {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    static int argc = 1;
    static char name[] = "test_ui";
    static char* argv[] = {name, nullptr};
    // Never destroyed: widgets of static objects and Qt's own clean-up at exit must not outlive it.
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

// A file of the in-memory tree.
class TMemoryFile : public TCustomFile {
public:
    std::uint32_t KindCode() const override { return KindRawFile; }
    std::unique_ptr<TCustomItem> CreateEmpty() const override { return std::make_unique<TMemoryFile>(); }
};

// A folder of the in-memory tree: "reading" it creates the children its Plan names (a folder whose
// plan is empty reads as empty); ReadCount tells how often the core was asked to read.
class TMemoryDirectory : public TCustomDirectory {
public:
    std::uint32_t KindCode() const override { return KindRawDirectory; }
    std::unique_ptr<TCustomItem> CreateEmpty() const override { return std::make_unique<TMemoryDirectory>(); }
    bool ReadDirectory() override {
        ++ReadCount;
        EnsureChildren();
        for (int i = 0; i < PlannedFolders; ++i) {
            auto folder = std::make_unique<TMemoryDirectory>();
            folder->Name = Name + u"-dir" + static_cast<char16_t>(u'0' + i);
            folder->PlannedFolders = PlannedFolders > 0 ? PlannedFolders - 1 : 0;
            AddChild(std::move(folder));
        }
        for (int i = 0; i < PlannedFiles; ++i) {
            auto file = std::make_unique<TMemoryFile>();
            file->Name = u"file" + std::u16string(1, static_cast<char16_t>(u'a' + i)) + u".txt";
            file->Size = 1000 * (i + 1);
            file->Condition = i % 2 == 0 ? ConditionGood : ConditionPoor;
            AddChild(std::move(file));
        }
        return true;
    }
    int PlannedFolders = 0;
    int PlannedFiles = 0;
    int ReadCount = 0;
};

class TMemoryDrive : public TCustomDrive {
public:
    const char* ClassName() const override { return "TMEMORYDRIVE"; }
    bool MountDrive(bool) override { return true; }
    void CreateRootDirs() override {
        for (int index = 1; index <= RootCount; ++index) {
            auto root = std::make_unique<TMemoryDirectory>();
            root->Name = ToUtf16Name(RootName(index));
            root->Drive = this;
            RootSlot(index) = std::move(root);
        }
    }
    TMemoryDirectory& MemoryRoot(int Index) { return static_cast<TMemoryDirectory&>(*Root(Index)); }

private:
    static std::u16string ToUtf16Name(const char* Text) {
        return std::u16string(Text, Text + std::char_traits<char>::length(Text));
    }
};

} // namespace recovery::test
