#include "core/raw/Storage.h"

#include "tests/support/CompoundFileWriter.h"

#include <gtest/gtest.h>

namespace recovery {
namespace {

using test::CompoundFile;
using test::TCompoundElement;

std::vector<std::u16string> Names(const std::vector<std::uint8_t>& File) {
    TStorage storage;
    std::vector<std::u16string> names;
    if (storage.Open(File)) {
        storage.EnumElements([&](const TStorageElement& Element) {
            names.push_back(Element.Name);
            return true;
        });
    }
    return names;
}

TEST(Storage, ListsTheRootsElementsInOrder) {
    for (const int shift : {9, 12}) {
        SCOPED_TRACE(shift);
        std::vector<TCompoundElement> elements;
        std::vector<std::u16string> expected;
        for (int i = 0; i < 9; ++i) {
            const std::u16string name = u"E" + std::u16string(1, static_cast<char16_t>(u'a' + i));
            elements.push_back(
                {name, i % 3 == 0 ? 1 : 2, std::vector<std::uint8_t>(static_cast<std::size_t>(100 * i), 7)});
            expected.push_back(name);
        }
        EXPECT_EQ(Names(CompoundFile(elements, shift)), expected);
    }
}

TEST(Storage, OfficeTypes) {
    struct TCase {
        const char* Name;
        std::vector<TCompoundElement> Elements;
        const char* Type; // "" for none
    };
    const std::vector<TCase> cases = {
        {"workbook first", {{u"Workbook", 2, {1}}, {u"WordDocument", 2, {1}}}, "XLS"},
        {"a storage does not count", {{u"WordDocument", 1, {}}, {u"PowerPoint Document", 2, {1}}}, "PPT"},
        {"names are exact", {{u"worddocument", 2, {1}}, {u"Contents", 2, {1}}}, "PPF"},
        {"nothing known", {{u"Data", 2, {1}}, {u"Ole", 2, {1}}}, ""},
        {"word", {{u"\x01CompObj", 2, {1}}, {u"1Table", 2, {1}}, {u"WordDocument", 2, {1}}}, "DOC"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string type;
        EXPECT_EQ(DetectOfficeType(CompoundFile(c.Elements), type), std::string(c.Type) != "");
        EXPECT_EQ(type, c.Type);
    }
}

TEST(Storage, DamageEndsTheListing) {
    const std::vector<std::uint8_t> good = CompoundFile({{u"A", 2, {1}}, {u"B", 2, {1}}, {u"C", 2, {1}}});
    struct TCase {
        const char* Name;
        void (*Damage)(std::vector<std::uint8_t>&);
        bool Opens;
    };
    const std::vector<TCase> cases = {
        {"signature", [](std::vector<std::uint8_t>& f) { f[0] = 0; }, false},
        {"sector shift 10", [](std::vector<std::uint8_t>& f) { f[30] = 10; }, false},
        {"byte order", [](std::vector<std::uint8_t>& f) { f[28] = 0; }, false},
        {"FAT sector beyond the data", [](std::vector<std::uint8_t>& f) { f[76] = 200; }, false},
        {"directory chain loops",
         [](std::vector<std::uint8_t>& f) {
             // FAT entry of the directory's sector (1) points at itself.
             f[512 + 4] = 1, f[512 + 5] = 0, f[512 + 6] = 0, f[512 + 7] = 0;
         },
         false},
        {"cut to the header", [](std::vector<std::uint8_t>& f) { f.resize(512); }, false},
        {"a tree that loops",
         [](std::vector<std::uint8_t>& f) {
             // Entry 1 ("A", the left child of the middle entry) names the middle entry as its right.
             const std::size_t entryA = 2 * 512 + 128;
             f[entryA + 72] = 2, f[entryA + 73] = 0, f[entryA + 74] = 0, f[entryA + 75] = 0;
         },
         true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::uint8_t> file = good;
        c.Damage(file);
        TStorage storage;
        EXPECT_EQ(storage.Open(file), c.Opens);
        std::size_t listed = 0;
        storage.EnumElements([&](const TStorageElement&) {
            ++listed;
            return true;
        });
        EXPECT_LE(listed, 3u);
    }
}

} // namespace
} // namespace recovery
