#include "core/raw/FileSigDataBase.h"

#include "core/diskio/ByteReader.h"
#include "tests/support/ScriptedInteraction.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace recovery {
namespace {

TFileSig Sig(const std::string& Extension, std::vector<std::uint8_t> Bytes, std::int32_t Offset = 0) {
    TFileSig sig;
    sig.Extension = Extension;
    sig.Pattern[0].Data = std::move(Bytes);
    sig.Pattern[0].Offset = Offset;
    return sig;
}

std::vector<std::uint8_t> Sector(std::vector<std::uint8_t> Start, std::size_t Length = 512) {
    Start.resize(Length, 0);
    return Start;
}

TFileSigDataBase Indexed(const std::vector<TFileSig>& Signatures) {
    TFileSigDataBase base;
    EXPECT_EQ(base.LoadFromBytes(EncodeFileSigDataBase(Signatures)), TFileSigLoadStatus::Loaded);
    base.BuildIndex();
    return base;
}

std::string Found(const TFileSigDataBase& Base, const std::vector<std::uint8_t>& Data) {
    std::int64_t size = -1;
    const TFileSig* sig = Base.FindSignature(Data, size);
    return sig == nullptr ? "" : sig->Extension;
}

TEST(FileSigDataBase, WrittenDatabaseLoadsBackEveryField) {
    TFileSig full = Sig("BMP", {'B', 'M'});
    full.Text2 = "Windows bitmap";
    full.Text5 = "five";
    full.Pattern[1].Data = {0, 0, 0, 0};
    full.Pattern[1].Offset = 6;
    full.Pattern[2].Data = {0x28};
    full.Pattern[2].Offset = 14;
    full.DefaultSize = 4096;
    full.SizeFieldWidth = 4;
    full.SizeFieldOffset = 2;
    full.SizeMultiplier = 3;
    full.SizeAddend = -7;
    TFileSigDataBase base;
    ASSERT_EQ(base.LoadFromBytes(EncodeFileSigDataBase({Sig("JPG", {0xFF, 0xD8, 0xFF}), full})),
              TFileSigLoadStatus::Loaded);
    EXPECT_EQ(base.HeaderLength, 45u);
    EXPECT_EQ(base.Magic, "FILESIGDB");
    ASSERT_EQ(base.Signatures().size(), 2u);
    const TFileSig& back = base.Signatures()[1];
    EXPECT_EQ(back.Extension, "BMP");
    EXPECT_EQ(back.Text2, "Windows bitmap");
    EXPECT_EQ(back.Text5, "five");
    EXPECT_EQ(back.Pattern[1].Data, full.Pattern[1].Data);
    EXPECT_EQ(back.Pattern[2].Offset, 14);
    EXPECT_EQ(back.DefaultSize, 4096);
    EXPECT_EQ(back.SizeFieldWidth, 4);
    EXPECT_EQ(back.SizeFieldOffset, 2);
    EXPECT_EQ(back.SizeMultiplier, 3);
    EXPECT_EQ(back.SizeAddend, -7);
}

// One record written by hand: H = 45 puts it at 49; its length covers 6 bytes more than its fields,
// which are skipped, so the record after it is read from the right place.
TEST(FileSigDataBase, HandWrittenRecordWithSlackBehindItsFields) {
    const TFileSigKeys keys = BuildFileSigKeys();
    std::vector<std::uint8_t> file = {45, 0, 0, 0, 9, 'F', 'I', 'L', 'E', 'S', 'I', 'G', 'D', 'B'};
    file.resize(49, 0);
    const std::vector<std::uint8_t> body = {
        3,    0,    0,    0,    'P', 'N',  'G',           // extension
        0,    0,    0,    0,                              // Text2
        0xFF, 0xFF, 0xFF, 0xFF,                           // Text3: negative length, empty
        0,    0,    0,    0,    0,   0,    0,    0,       // Text4, Text5
        4,    0x89, 'P',  'N',  'G', 0,    0,    0,    0, // Pattern[0] at 0
        0,    0,    0,    0,    0,                        // Pattern[1] absent
        0,    0,    0,    0,    0,                        // Pattern[2] absent
        0x00, 0x10, 0,    0,                              // DefaultSize 4096
        0,    0,    0,    0,    0,   0,    0,    0,    0,    0,    0,
        0,    0,    0,    0,    0,   0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}; // slack
    file.push_back(static_cast<std::uint8_t>(body.size()));
    file.insert(file.end(), {0, 0, 0});
    for (const std::uint8_t b : body) {
        file.push_back(ScrambleSigByte(b, keys));
    }
    const std::vector<std::uint8_t> second = EncodeFileSigDataBase({Sig("GIF", {'G', 'I', 'F'})}, keys);
    file.insert(file.end(), second.begin() + 49, second.end());

    TFileSigDataBase base(keys);
    ASSERT_EQ(base.LoadFromBytes(file), TFileSigLoadStatus::Loaded);
    ASSERT_EQ(base.Signatures().size(), 2u);
    EXPECT_EQ(base.Signatures()[0].Extension, "PNG");
    EXPECT_TRUE(base.Signatures()[0].Text3.empty());
    EXPECT_EQ(base.Signatures()[0].DefaultSize, 4096);
    EXPECT_EQ(base.Signatures()[1].Extension, "GIF");
}

TEST(FileSigDataBase, ScramblingRoundTripsEveryByte) {
    const TFileSigKeys keys = BuildFileSigKeys();
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(UnscrambleSigByte(ScrambleSigByte(static_cast<std::uint8_t>(b), keys), keys), b);
    }
    // The bodies on disk are not plain: the extension's length is not readable as written.
    const std::vector<std::uint8_t> file = EncodeFileSigDataBase({Sig("JPG", {0xFF, 0xD8})}, keys);
    EXPECT_NE(std::vector<std::uint8_t>(file.begin() + 53, file.begin() + 57),
              (std::vector<std::uint8_t>{3, 0, 0, 0}));
}

TEST(FileSigDataBase, OneGroupForOneFirstOffset) {
    const TFileSigDataBase base =
        Indexed({Sig("DOC", {0xD0, 0xCF, 0x11, 0xE0}), Sig("JPG", {0xFF, 0xD8, 0xFF})});
    ASSERT_EQ(base.Groups().size(), 1u);
    EXPECT_EQ(base.Groups()[0].KeyOffset, 0);
    EXPECT_EQ(base.Groups()[0].StartIndex, 0);
    EXPECT_EQ(base.Groups()[0].EndIndex, 1);
    EXPECT_EQ(Found(base, Sector({0xFF, 0xD8, 0xFF, 0xE0})), "JPG");
    EXPECT_EQ(Found(base, Sector({0xD0, 0xCF, 0x11, 0xE0})), "DOC");
    EXPECT_EQ(Found(base, Sector({0xFF, 0xD8, 0xFE})), "");
}

// The signature sorted first sits at index 0: the tables store index + 1, so it is still found.
TEST(FileSigDataBase, FirstSortedSignatureIsFound) {
    const TFileSigDataBase base = Indexed({Sig("ZZZ", {0x7F}), Sig("AAA", {0x01, 0x02})});
    EXPECT_EQ(base.Signatures()[0].Extension, "AAA");
    EXPECT_EQ(Found(base, Sector({0x01, 0x02})), "AAA");
    EXPECT_EQ(Found(base, Sector({0x7F})), "ZZZ");
}

TEST(FileSigDataBase, LaterFirstOffsetFormsItsOwnGroupSortedFirst) {
    const TFileSigDataBase base =
        Indexed({Sig("JPG", {0xFF, 0xD8, 0xFF}), Sig("MP4", {'f', 't', 'y', 'p'}, 4)});
    ASSERT_EQ(base.Groups().size(), 2u);
    EXPECT_EQ(base.Groups()[0].KeyOffset, 4);
    EXPECT_EQ(base.Signatures()[0].Extension, "MP4");
    EXPECT_EQ(base.Groups()[1].KeyOffset, 0);
    EXPECT_EQ(Found(base, Sector({0, 0, 0, 0x18, 'f', 't', 'y', 'p'})), "MP4");
}

// Signatures with the same patterns keep their file order (a stable sort): the earlier one wins.
TEST(FileSigDataBase, EqualSignaturesKeepFileOrder) {
    const TFileSigDataBase base = Indexed({Sig("ONE", {0x42, 0x43}), Sig("TWO", {0x42, 0x43})});
    EXPECT_EQ(Found(base, Sector({0x42, 0x43})), "ONE");
}

TEST(FileSigDataBase, ShorterPrefixWins) {
    const TFileSigDataBase base =
        Indexed({Sig("CR2", {'I', 'I', '*', 0, 0x10, 0, 0, 0, 'C', 'R'}), Sig("TIF", {'I', 'I', '*', 0})});
    EXPECT_EQ(Found(base, Sector({'I', 'I', '*', 0, 0x10, 0, 0, 0, 'C', 'R'})), "TIF");
}

TEST(FileSigDataBase, SizeFields) {
    struct TCase {
        const char* Name;
        std::int32_t Width, Offset, Multiplier, Addend;
        std::vector<std::uint8_t> Data;
        std::int64_t Size;
    };
    const std::vector<TCase> cases = {
        {"no field", 0, 2, 1, 5, {'S', 'Z', 1, 2, 3, 4}, 0},
        {"byte", 1, 2, 2, 1, {'S', 'Z', 200}, 401},
        {"16-bit", 2, 2, 1, 0, {'S', 'Z', 0x34, 0x12}, 0x1234},
        {"32-bit", 4, 2, 1, 8, {'S', 'Z', 0x00, 0x00, 0x10, 0x00}, 0x100008},
        {"32-bit with the top bit counts as 0", 4, 2, 1, 77, {'S', 'Z', 0, 0, 0, 0x80}, 77},
        {"64-bit arithmetic", 4, 2, 512, 0, {'S', 'Z', 0xFF, 0xFF, 0xFF, 0x7F}, 0x7FFFFFFFll * 512},
        {"width 3 gives 0", 3, 2, 1, 9, {'S', 'Z', 1, 1, 1, 1}, 0},
        {"field beyond the data", 4, 510, 1, 9, {'S', 'Z'}, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFileSig sig = Sig("SIZ", {'S', 'Z'});
        sig.SizeFieldWidth = c.Width;
        sig.SizeFieldOffset = c.Offset;
        sig.SizeMultiplier = c.Multiplier;
        sig.SizeAddend = c.Addend;
        const TFileSigDataBase base = Indexed({sig});
        std::vector<std::uint8_t> data = c.Data;
        if (c.Offset < 500) {
            data.resize(512, 0);
        }
        std::int64_t size = -1;
        ASSERT_NE(base.FindSignature(data, size), nullptr);
        EXPECT_EQ(size, c.Size);
    }
}

TEST(FileSigDataBase, PatternsBeyondTheDataNeverMatch) {
    TFileSig late = Sig("LAT", {0xAB, 0xCD}, 600);
    TFileSig two = Sig("TWO", {0x11});
    two.Pattern[1].Data = {0x22, 0x33};
    two.Pattern[1].Offset = 510;
    const TFileSigDataBase base = Indexed({late, two});
    std::vector<std::uint8_t> data(512, 0);
    data[0] = 0x11;
    data[510] = 0x22;
    data[511] = 0x33;
    EXPECT_EQ(Found(base, data), "TWO");
    data.resize(511);
    EXPECT_EQ(Found(base, data), "");
    std::vector<std::uint8_t> longer(1024, 0);
    longer[600] = 0xAB;
    longer[601] = 0xCD;
    EXPECT_EQ(Found(base, longer), "LAT");
    longer.resize(601);
    EXPECT_EQ(Found(base, longer), "");
    EXPECT_EQ(Found(base, {}), "");
}

// No limit of 512 groups: every one of 700 distinct first offsets finds its signature.
TEST(FileSigDataBase, ManyGroups) {
    std::vector<TFileSig> signatures;
    for (std::int32_t offset = 0; offset < 700; ++offset) {
        signatures.push_back(
            Sig("G" + std::to_string(offset), {0x5A, static_cast<std::uint8_t>(offset)}, offset));
    }
    const TFileSigDataBase base = Indexed(signatures);
    EXPECT_EQ(base.Groups().size(), 700u);
    for (const std::int32_t offset : {0, 1, 511, 512, 699}) {
        std::vector<std::uint8_t> data(1024, 0);
        data[static_cast<std::size_t>(offset)] = 0x5A;
        data[static_cast<std::size_t>(offset) + 1] = static_cast<std::uint8_t>(offset);
        EXPECT_EQ(Found(base, data), "G" + std::to_string(offset));
    }
}

std::vector<std::uint8_t> TwoRecords() {
    return EncodeFileSigDataBase({Sig("AAA", {0x01}), Sig("BBB", {0x02})});
}

// Where the second record starts in TwoRecords().
std::size_t SecondRecord(const std::vector<std::uint8_t>& File) {
    return 49u + 4u + File[49] + 256u * File[50];
}

TEST(FileSigDataBase, DamageEndsLoadingAndKeepsWhatWasRead) {
    struct TCase {
        const char* Name;
        void (*Damage)(std::vector<std::uint8_t>&);
    };
    const std::vector<TCase> cases = {
        {"length 0", [](std::vector<std::uint8_t>& f) { PutLE32(f, SecondRecord(f), 0); }},
        {"negative length", [](std::vector<std::uint8_t>& f) { PutLE32(f, SecondRecord(f), 0xFFFFFFF0u); }},
        {"length over 64 KiB",
         [](std::vector<std::uint8_t>& f) {
             PutLE32(f, SecondRecord(f), 65537);
             f.resize(f.size() + 70000, 0);
         }},
        {"length past the end", [](std::vector<std::uint8_t>& f) { f.pop_back(); }},
        {"fields longer than the record",
         [](std::vector<std::uint8_t>& f) {
             const std::size_t at = SecondRecord(f);
             PutLE32(f, at, 10);
             f.resize(at + 14);
         }},
        {"a lone length byte", [](std::vector<std::uint8_t>& f) { f.resize(SecondRecord(f) + 3); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::uint8_t> file = TwoRecords();
        c.Damage(file);
        TFileSigDataBase base;
        EXPECT_EQ(base.LoadFromBytes(file), TFileSigLoadStatus::Loaded);
        ASSERT_EQ(base.Signatures().size(), 1u);
        EXPECT_EQ(base.Signatures()[0].Extension, "AAA");
    }
}

TEST(FileSigDataBase, PatternsOutOfRangeDropOnlyTheirSignature) {
    struct TCase {
        const char* Name;
        std::int32_t Offset;
        std::size_t Length;
        bool Kept;
    };
    const std::vector<TCase> cases = {
        {"negative offset", -1, 2, false},
        {"ends at 64 KiB", 65534, 2, true},
        {"ends past 64 KiB", 65535, 2, false},
        {"huge offset", 0x7FFFFFFF, 1, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFileSig odd = Sig("ODD", {0x01});
        odd.Pattern[1].Data.assign(c.Length, 0x55);
        odd.Pattern[1].Offset = c.Offset;
        TFileSigDataBase base;
        base.LoadFromBytes(EncodeFileSigDataBase({odd, Sig("NXT", {0x02})}));
        std::vector<std::string> names;
        for (const TFileSig& sig : base.Signatures()) {
            names.push_back(sig.Extension);
        }
        EXPECT_EQ(names,
                  c.Kept ? std::vector<std::string>({"ODD", "NXT"}) : std::vector<std::string>({"NXT"}));
    }
}

TEST(FileSigDataBase, RefusedFiles) {
    struct TCase {
        const char* Name;
        void (*Damage)(std::vector<std::uint8_t>&);
    };
    const std::vector<TCase> cases = {
        {"magic length 8", [](std::vector<std::uint8_t>& f) { f[4] = 8; }},
        {"magic text", [](std::vector<std::uint8_t>& f) { f[5] = 'f'; }},
        {"shorter than the header", [](std::vector<std::uint8_t>& f) { f.resize(48); }},
        {"over 16 MiB", [](std::vector<std::uint8_t>& f) { f.resize((16u << 20) + 1, 0); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::uint8_t> file = TwoRecords();
        c.Damage(file);
        TFileSigDataBase base;
        EXPECT_EQ(base.LoadFromBytes(file), TFileSigLoadStatus::BadFormat);
        EXPECT_TRUE(base.Signatures().empty());
    }
}

TEST(FileSigDataBase, HeaderLengthPastTheFileLoadsNothing) {
    std::vector<std::uint8_t> file = TwoRecords();
    PutLE32(file, 0, 0xFFFFFFFFu);
    TFileSigDataBase base;
    EXPECT_EQ(base.LoadFromBytes(file), TFileSigLoadStatus::Loaded);
    EXPECT_TRUE(base.Signatures().empty());
}

TEST(FileSigDataBase, LoadTellsTheUserAboutMissingAndDamagedFiles) {
    const std::filesystem::path dir = test::MakeTempDir("sigdb");
    test::TScriptedInteraction interaction;
    TFileSigDataBase base;
    EXPECT_EQ(base.Load(dir / "none.db", &interaction), TFileSigLoadStatus::Missing);
    ASSERT_EQ(interaction.Questions.size(), 1u);
    EXPECT_EQ(interaction.Questions[0],
              "message: Cannot find signature database " + (dir / "none.db").string() + "!");

    std::vector<std::uint8_t> bad = TwoRecords();
    bad[5] = 'X';
    std::ofstream(dir / "bad.db", std::ios::binary)
        .write(reinterpret_cast<const char*>(bad.data()), static_cast<std::streamsize>(bad.size()));
    EXPECT_EQ(base.Load(dir / "bad.db", &interaction), TFileSigLoadStatus::BadFormat);
    ASSERT_EQ(interaction.Questions.size(), 2u);
    EXPECT_EQ(interaction.Questions[1],
              "message: Signature database " + (dir / "bad.db").string() + " has bad format!");

    const std::vector<std::uint8_t> good = TwoRecords();
    std::ofstream(dir / "bad.db", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(good.data()), static_cast<std::streamsize>(good.size()));
    EXPECT_EQ(base.Reload(&interaction), TFileSigLoadStatus::Loaded);
    EXPECT_EQ(base.Signatures().size(), 2u);
    EXPECT_EQ(base.Reload(&interaction), TFileSigLoadStatus::Loaded);
    EXPECT_EQ(base.Signatures().size(), 2u);
}

// The database the build compiled from data/signatures.txt.
TEST(FileSigDataBase, ShippedDatabaseFindsCommonFormats) {
    TFileSigDataBase base;
    ASSERT_EQ(base.Load(std::filesystem::path(RECOVERY_TEST_PROGRAM_DIR) / "filesigs.db"),
              TFileSigLoadStatus::Loaded);
    base.BuildIndex();
    EXPECT_EQ(Found(base, Sector({0xFF, 0xD8, 0xFF, 0xE0})), "JPG");
    EXPECT_EQ(Found(base, Sector({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})), "PNG");
    EXPECT_EQ(Found(base, Sector({'I', 'I', '*', 0})), "TIF");
    EXPECT_EQ(Found(base, Sector({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1})), "MOF");
    EXPECT_EQ(Found(base, Sector({'R', 'I', 'F', 'F', 0x24, 0, 0, 0, 'W', 'A', 'V', 'E'})), "WAV");
    EXPECT_EQ(Found(base, Sector({'R', 'I', 'F', 'F', 0x24, 0, 0, 0, 'A', 'V', 'I', ' '})), "AVI");
    EXPECT_EQ(Found(base, Sector({0, 0, 0, 0x20, 'f', 't', 'y', 'p'})), "MP4");
    std::int64_t size = 0;
    const std::vector<std::uint8_t> wave = Sector({'R', 'I', 'F', 'F', 0x24, 0x10, 0, 0, 'W', 'A', 'V', 'E'});
    ASSERT_NE(base.FindSignature(wave, size), nullptr);
    EXPECT_EQ(size, 0x1024 + 8);
    EXPECT_EQ(Found(base, Sector({0x12, 0x34})), "");
}

} // namespace
} // namespace recovery
