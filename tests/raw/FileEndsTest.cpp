#include "core/raw/FileEnds.h"

#include "core/raw/ImageDetection.h"
#include "core/raw/ZipFile.h"
#include "tests/support/CarveFixture.h"
#include "tests/support/ImageBuilder.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <random>

namespace recovery {
namespace {

TFileReader Over(const std::vector<std::uint8_t>& Bytes) {
    return [&Bytes](std::int64_t Offset, std::span<std::uint8_t> Buffer) -> std::size_t {
        if (Offset < 0 || static_cast<std::size_t>(Offset) >= Bytes.size()) {
            return 0;
        }
        const std::size_t n = std::min(Buffer.size(), Bytes.size() - static_cast<std::size_t>(Offset));
        std::memcpy(Buffer.data(), Bytes.data() + Offset, n);
        return n;
    };
}

std::vector<std::uint8_t> Garbage(std::size_t N, unsigned Seed) {
    std::mt19937 random(Seed);
    std::vector<std::uint8_t> bytes(N);
    for (std::uint8_t& b : bytes) {
        b = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

std::vector<std::uint8_t> Original(const std::string& Name) {
    return test::ReadBytes(test::CarveFixture() / "files" / Name);
}

// Each walker on a real file followed by random bytes finds the file's own length; cut or damaged, it
// finds nothing (the scan then keeps its size).
TEST(FileEnds, RealFilesWithAGarbageTail) {
    if (test::CarveFixture().empty()) {
        GTEST_SKIP() << "ImageMagick (/usr/bin/convert) is needed for the fixture files";
    }
    struct TCase {
        const char* Type;
        const char* Name;
        std::size_t DamageAt; // from the end
    };
    const std::vector<TCase> cases = {
        {"JPG", "photo.jpg", 2},    {"JPG", "progressive.jpg", 2}, {"JPG", "exif.jpg", 2},
        {"PNG", "picture.png", 10}, {"GIF", "anim.gif", 1},        {"BMP", "image.bmp", 0},
        {"WAV", "sound.wav", 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<std::uint8_t> original = Original(c.Name);
        ASSERT_FALSE(original.empty());
        std::vector<std::uint8_t> data = original;
        const std::vector<std::uint8_t> tail = Garbage(200000, 3);
        data.insert(data.end(), tail.begin(), tail.end());
        const auto end = FindFileEnd(c.Type, Over(data), 1 << 24);
        ASSERT_TRUE(end.has_value());
        EXPECT_EQ(*end, static_cast<std::int64_t>(original.size()));
        // Cut in the middle: no end.
        const std::vector<std::uint8_t> cut(
            original.begin(), original.begin() + static_cast<std::ptrdiff_t>(original.size() / 2));
        EXPECT_FALSE(FindFileEnd(c.Type, Over(cut), 1 << 24).has_value());
        // The end beyond the walk's limit: no end.
        EXPECT_FALSE(
            FindFileEnd(c.Type, Over(data), static_cast<std::int64_t>(original.size()) - 1).has_value());
    }
}

TEST(FileEnds, DamagedFilesHaveNoEnd) {
    if (test::CarveFixture().empty()) {
        GTEST_SKIP() << "ImageMagick (/usr/bin/convert) is needed for the fixture files";
    }
    std::vector<std::uint8_t> png = Original("picture.png");
    png[40] ^= 0x5A; // inside the first chunk after IHDR: its CRC no longer holds
    EXPECT_FALSE(FindFileEnd("PNG", Over(png), 1 << 24).has_value());
    std::vector<std::uint8_t> jpeg = Original("photo.jpg");
    jpeg[2] = 0x00; // no marker after SOI
    EXPECT_FALSE(FindFileEnd("JPG", Over(jpeg), 1 << 24).has_value());
    std::vector<std::uint8_t> gif = Original("anim.gif");
    gif.back() = 0x00; // no trailer
    gif.push_back(0x99);
    EXPECT_FALSE(FindFileEnd("GIF", Over(gif), 1 << 24).has_value());
}

// The RIFF size wins when the chunks end there; a RIFF size that disagrees gives the walked end.
TEST(FileEnds, WaveByRiffSizeOrChunks) {
    std::vector<std::uint8_t> wav = {'R', 'I', 'F', 'F', 36 + 8, 0,   0,  0, 'W', 'A',
                                     'V', 'E', 'f', 'm', 't',    ' ', 16, 0, 0,   0};
    wav.resize(wav.size() + 16, 1);
    const std::vector<std::uint8_t> data = {'d', 'a', 't', 'a', 8, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    wav.insert(wav.end(), data.begin(), data.end());
    std::vector<std::uint8_t> padded = wav;
    padded.resize(4096, 0x77);
    EXPECT_EQ(FindFileEnd("WAV", Over(padded), 1 << 20), 52);
    padded[4] = 200; // RIFF size says more than the chunks hold: the walk ends after data
    EXPECT_EQ(FindFileEnd("WAV", Over(padded), 1 << 20).value_or(-1) >= 52, true);
}

TEST(FileEnds, PdfEndsAtTheLastVerifiedEofAcrossIncrementalUpdates) {
    std::string pdf = "%PDF-1.4\n1 0 obj\n<<>>\nendobj\n";
    const std::size_t xref1 = pdf.size();
    pdf += "xref\n0 1\n0000000000 65535 f \ntrailer\n<<>>\nstartxref\n" + std::to_string(xref1) + "\n%%EOF\n";
    const std::size_t firstEnd = pdf.size();
    pdf += "2 0 obj\n<<>>\nendobj\n";
    const std::size_t xref2 = pdf.size();
    pdf += "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Prev " + std::to_string(xref1) + " >>\nstartxref\n" +
           std::to_string(xref2) + "\n%%EOF\r\n";
    const std::size_t secondEnd = pdf.size();
    // A stray %%EOF in the garbage behind, whose startxref points at nothing.
    std::string data = pdf + "garbage startxref\n12\n%%EOF\n" + std::string(3000, 'x');
    std::vector<std::uint8_t> bytes(data.begin(), data.end());
    EXPECT_EQ(FindFileEnd("PDF", Over(bytes), 1 << 20), static_cast<std::int64_t>(secondEnd));
    // The next PDF's header ends the search: its own end does not extend this one.
    std::string two = pdf.substr(0, firstEnd) + "%PDF-1.4\n" + pdf.substr(9);
    std::vector<std::uint8_t> twoBytes(two.begin(), two.end());
    EXPECT_EQ(FindFileEnd("PDF", Over(twoBytes), 1 << 20), static_cast<std::int64_t>(firstEnd));
}

// A minimal ZIP written here: one stored entry per name, a central directory and the end record.
std::vector<std::uint8_t> Zip(const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& Entries,
                              const std::string& Comment = "") {
    std::vector<std::uint8_t> out;
    const auto u16 = [&](std::vector<std::uint8_t>& v, std::uint32_t x) {
        v.push_back(static_cast<std::uint8_t>(x));
        v.push_back(static_cast<std::uint8_t>(x >> 8));
    };
    const auto u32 = [&](std::vector<std::uint8_t>& v, std::uint32_t x) {
        u16(v, x & 0xFFFF);
        u16(v, x >> 16);
    };
    std::vector<std::uint8_t> central;
    for (const auto& [name, data] : Entries) {
        const auto offset = static_cast<std::uint32_t>(out.size());
        u32(out, 0x04034B50);
        for (int i = 0; i < 5; ++i) {
            u16(out, 0);
        }
        u32(out, 0);
        u32(out, static_cast<std::uint32_t>(data.size()));
        u32(out, static_cast<std::uint32_t>(data.size()));
        u16(out, static_cast<std::uint32_t>(name.size()));
        u16(out, 0);
        out.insert(out.end(), name.begin(), name.end());
        out.insert(out.end(), data.begin(), data.end());
        u32(central, 0x02014B50);
        for (int i = 0; i < 6; ++i) {
            u16(central, 0);
        }
        u32(central, 0);
        u32(central, static_cast<std::uint32_t>(data.size()));
        u32(central, static_cast<std::uint32_t>(data.size()));
        u16(central, static_cast<std::uint32_t>(name.size()));
        for (int i = 0; i < 4; ++i) {
            u16(central, 0);
        }
        u32(central, 0);
        u32(central, offset);
        central.insert(central.end(), name.begin(), name.end());
    }
    const auto cdOffset = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), central.begin(), central.end());
    u32(out, 0x06054B50);
    u16(out, 0);
    u16(out, 0);
    u16(out, static_cast<std::uint32_t>(Entries.size()));
    u16(out, static_cast<std::uint32_t>(Entries.size()));
    u32(out, static_cast<std::uint32_t>(central.size()));
    u32(out, cdOffset);
    u16(out, static_cast<std::uint32_t>(Comment.size()));
    out.insert(out.end(), Comment.begin(), Comment.end());
    return out;
}

TEST(ZipFile, WalksToTheEndRecordThatClosesTheArchive) {
    struct TCase {
        const char* Name;
        std::vector<std::uint8_t> Archive;
        std::size_t Entries;
    };
    const std::vector<std::uint8_t> inner = Zip({{"inner.txt", {1, 2, 3}}}, "inner");
    std::vector<TCase> cases = {
        {"exact end with a comment", Zip({{"a.txt", {'a'}}, {"b.txt", {'b', 'b'}}}, "the comment"), 2},
        // The inner archive's directory entry is met on the way, its end record is not this one's.
        {"a stored archive inside", Zip({{"x.zip", inner}, {"y.txt", {'y'}}}), 3},
        {"central directory across 256 KiB",
         Zip({{"big.bin", Garbage(0x40000 - 60, 1)}, {std::string(300, 'n'), {}}, {"c.txt", {'c'}}}), 3},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::uint8_t> data = c.Archive;
        const std::vector<std::uint8_t> tail = Garbage(5000, 9);
        data.insert(data.end(), tail.begin(), tail.end());
        TZipFile zip;
        ASSERT_TRUE(zip.Analyse(Over(data), static_cast<std::int64_t>(data.size())));
        EXPECT_EQ(zip.ArchiveSize, static_cast<std::int64_t>(c.Archive.size()));
        EXPECT_EQ(zip.Items.size(), c.Entries);
    }
}

TEST(ZipFile, RefusesWhatIsNoWholeArchive) {
    const std::vector<std::uint8_t> archive = Zip({{"a.txt", {'a'}}});
    TZipFile zip;
    std::vector<std::uint8_t> cut(archive.begin(), archive.end() - 10);
    EXPECT_FALSE(zip.Analyse(Over(cut), static_cast<std::int64_t>(cut.size())));
    std::vector<std::uint8_t> notZip = archive;
    notZip[0] = 'Q';
    EXPECT_FALSE(zip.Analyse(Over(notZip), static_cast<std::int64_t>(notZip.size())));
    zip.MaxSize = static_cast<std::int64_t>(archive.size()) - 1;
    EXPECT_FALSE(zip.Analyse(Over(archive), static_cast<std::int64_t>(archive.size())));
    // A central header claiming more than any chunk holds, at the start of a chunk: the walk moves on
    // instead of reading that chunk again and again.
    std::vector<std::uint8_t> loop(0x40000 * 3, 0);
    loop[0] = 'P', loop[1] = 'K', loop[2] = 3, loop[3] = 4;
    for (std::size_t at = 0x40000 - 46; at < loop.size() - 46; at += 0x40000 - 46) {
        loop[at] = 'P', loop[at + 1] = 'K', loop[at + 2] = 1, loop[at + 3] = 2;
        loop[at + 28] = 0xFF, loop[at + 29] = 0xFF, loop[at + 30] = 0xFF, loop[at + 31] = 0xFF;
    }
    TZipFile walk;
    EXPECT_FALSE(walk.Analyse(Over(loop), static_cast<std::int64_t>(loop.size())));
}

// Writes the Width low bytes of Value little-endian at At.
void PutLE(std::vector<std::uint8_t>& Bytes, std::size_t At, std::uint32_t Value, int Width) {
    for (int i = 0; i < Width; ++i) {
        Bytes[At + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(Value >> (8 * i));
    }
}

// A TIFF of one strip of Count bytes at StripAt, its directory at IfdAt.
std::vector<std::uint8_t> Tiff(std::uint32_t IfdAt, const std::vector<std::uint32_t>& Offsets,
                               const std::vector<std::uint32_t>& Counts, std::size_t FileSize) {
    std::vector<std::uint8_t> t(FileSize, 0x33);
    const auto put16 = [&](std::size_t at, std::uint32_t v) { PutLE(t, at, v, 2); };
    const auto put32 = [&](std::size_t at, std::uint32_t v) { PutLE(t, at, v, 4); };
    t[0] = 'I', t[1] = 'I';
    put16(2, 42);
    put32(4, IfdAt);
    put16(IfdAt, 2);
    const std::uint32_t arrays = IfdAt + 2 + 2 * 12 + 4;
    const auto entry = [&](std::size_t at, std::uint32_t tag, const std::vector<std::uint32_t>& values,
                           std::uint32_t outOfLine) {
        put16(at, tag);
        put16(at + 2, 4);
        put32(at + 4, static_cast<std::uint32_t>(values.size()));
        if (values.size() == 1) {
            put32(at + 8, values[0]);
        } else {
            put32(at + 8, outOfLine);
            for (std::size_t i = 0; i < values.size(); ++i) {
                put32(outOfLine + 4 * i, values[i]);
            }
        }
    };
    entry(IfdAt + 2, 273, Offsets, arrays);
    entry(IfdAt + 14, 279, Counts, arrays + 4 * static_cast<std::uint32_t>(Offsets.size()));
    put32(IfdAt + 26, 0);
    return t;
}

TEST(ImageDetection, TiffEnds) {
    struct TCase {
        const char* Name;
        std::vector<std::uint8_t> File;
        std::int64_t End;
    };
    std::vector<std::uint8_t> chained = Tiff(8, {1024}, {1000}, 8192);
    chained[8 + 26] = 0x00, chained[8 + 27] = 0x10; // next directory at 4096 ...
    chained[4096] = 0, chained[4097] = 0;           // ... with no entries
    chained[4098] = 0, chained[4099] = 0, chained[4100] = 0, chained[4101] = 0;
    const std::vector<TCase> cases = {
        {"strip at 8 after a directory at 8", Tiff(8, {8 + 30}, {1000}, 8 << 20), 8 + 30 + 1000},
        {"three strips", Tiff(8, {100, 5000, 3000}, {10, 20, 30}, 8 << 20), 5020},
        {"directory after the pixels", Tiff(2000, {8}, {1000}, 8 << 20), 2000 + 2 + 24 + 4 + 0},
        {"a strip past the written file", Tiff(8, {100, 9000000}, {10, 20}, 8 << 20), 9000020},
        {"chain of two", chained, 4102},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TImageDetection detection;
        EXPECT_EQ(detection.TiffEnd(Over(c.File), static_cast<std::int64_t>(c.File.size())), c.End);
    }
    // Five directories chained: the chain limit with one pending makes the end unknown.
    std::vector<std::uint8_t> endless = Tiff(8, {1024}, {10}, 8192);
    endless[8 + 26] = 8; // the directory names itself as the next one
    TImageDetection detection;
    EXPECT_EQ(detection.TiffEnd(Over(endless), 8192), -1);
}

// A TIFF whose Exif maker note holds a JPEG block (tag 129) at 1000: the block's end marker decides.
TEST(ImageDetection, MakerNoteJpegBlockEndsAtItsMarker) {
    const auto file = [](std::size_t MarkerAt, std::uint8_t After) {
        std::vector<std::uint8_t> t(8192, 0x33);
        const auto put16 = [&](std::size_t at, std::uint32_t v) { PutLE(t, at, v, 2); };
        const auto put32 = [&](std::size_t at, std::uint32_t v) { PutLE(t, at, v, 4); };
        const auto entry = [&](std::size_t at, std::uint32_t tag, std::uint32_t type, std::uint32_t count,
                               std::uint32_t value) {
            put16(at, tag), put16(at + 2, type), put32(at + 4, count), put32(at + 8, value);
        };
        t[0] = 'I', t[1] = 'I';
        put16(2, 42), put32(4, 8);
        put16(8, 3); // the first directory: one strip and the Exif directory
        entry(10, 273, 4, 1, 100), entry(22, 279, 4, 1, 10), entry(34, 34665, 4, 1, 200), put32(46, 0);
        put16(200, 1), entry(202, 37500, 7, 100, 300), put32(214, 0); // Exif: the maker note at 300
        put16(300, 1), entry(302, 129, 4, 1, 1000), put32(314, 0);    // maker note: the JPEG block
        t[1000] = 0xFF, t[1001] = 0xD8;
        t[1032] = 0xFF, t[1033] = 0xD9; // an end marker followed by data: not the end
        t[MarkerAt] = 0xFF, t[MarkerAt + 1] = 0xD9, t[MarkerAt + 2] = After;
        return t;
    };
    struct TCase {
        const char* Name;
        std::size_t MarkerAt;
        std::uint8_t After;
        std::int64_t End;
    };
    const TCase cases[] = {
        {"marker and a zero byte inside a piece", 1083, 0x00, 1086},
        {"marker closing a piece", 1000 + 16 * 7 + 14, 0x33, 1000 + 16 * 8},
        {"marker across two pieces is not seen", 1000 + 16 * 7 + 15, 0x00, 400},
        {"marker without a zero byte", 1083, 0x33, 400},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<std::uint8_t> t = file(c.MarkerAt, c.After);
        TImageDetection detection;
        // Without a block end the maker note's own bytes (300 + 100) end the image.
        EXPECT_EQ(detection.TiffEnd(Over(t), static_cast<std::int64_t>(t.size())), c.End);
    }
}

TEST(ImageDetection, FinishFileCutsOnlyInsideTheFile) {
    const std::filesystem::path dir = test::MakeTempDir("imgdet");
    const auto write = [&](const std::string& Name, const std::vector<std::uint8_t>& Bytes) {
        std::ofstream(dir / Name, std::ios::binary)
            .write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
        return dir / Name;
    };
    TImageDetection detection;
    const auto big = write("big.TIF", Tiff(8, {38}, {1000}, 8 << 20));
    detection.finishFile(big);
    EXPECT_EQ(std::filesystem::file_size(big), 1038u);
    // The written file is shorter than the end: it stays as it is.
    std::vector<std::uint8_t> small = Tiff(8, {38}, {1000}, 500);
    const auto shortFile = write("short.TIF", small);
    detection.finishFile(shortFile);
    EXPECT_EQ(std::filesystem::file_size(shortFile), 500u);
    // Lower case is not examined.
    const auto lower = write("lower.tif", Tiff(8, {38}, {1000}, 8192));
    detection.finishFile(lower);
    EXPECT_EQ(std::filesystem::file_size(lower), 8192u);
    // RAF: the offsets at 100 and 104 (big-endian).
    std::vector<std::uint8_t> raf(0x300000, 0);
    std::memcpy(raf.data(), "FUJIFILMCCD-RAW ", 16);
    raf[101] = 0x01;
    raf[105] = 0x20;
    const auto rafFile = write("x.RAF", raf);
    detection.finishFile(rafFile);
    EXPECT_EQ(std::filesystem::file_size(rafFile), 0x210000u);
}

TEST(ImageDetection, ImageMagickTiffs) {
    if (!std::filesystem::exists("/usr/bin/convert")) {
        GTEST_SKIP() << "ImageMagick (/usr/bin/convert) is needed";
    }
    const std::filesystem::path dir = test::MakeTempDir("tiffs");
    struct TCase {
        const char* Name;
        std::vector<std::string> Args;
        bool Found;
    };
    // Five pages chain five directories: past the limit of four, with one pending, the end is unknown
    // and the saved file keeps the size the scan gave.
    const std::vector<TCase> cases = {
        {"one.tif", {"-size", "64x48", "gradient:red-blue", "-compress", "none"}, true},
        {"msb.tif", {"-size", "64x48", "gradient:red-blue", "-endian", "MSB", "-compress", "none"}, true},
        {"four.tif",
         {"-size", "40x30", "gradient:red-blue", "gradient:green-white", "gradient:black-white",
          "gradient:yellow-blue", "-compress", "none"},
         true},
        {"five.tif",
         {"-size", "40x30", "gradient:red-blue", "gradient:green-white", "gradient:black-white",
          "gradient:yellow-blue", "gradient:red-green", "-compress", "none"},
         false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string command = "/usr/bin/convert";
        for (const std::string& arg : c.Args) {
            command += " " + arg;
        }
        command += " " + (dir / c.Name).string();
        ASSERT_EQ(std::system(command.c_str()), 0);
        const std::vector<std::uint8_t> original = test::ReadBytes(dir / c.Name);
        std::vector<std::uint8_t> data = original;
        const std::vector<std::uint8_t> tail = Garbage(100000, 4);
        data.insert(data.end(), tail.begin(), tail.end());
        TImageDetection detection;
        EXPECT_EQ(detection.TiffEnd(Over(data), static_cast<std::int64_t>(data.size())),
                  c.Found ? static_cast<std::int64_t>(original.size()) : -1);
    }
}

} // namespace
} // namespace recovery

namespace recovery {
namespace {

// A CRW heap whose last 4 bytes point back at its table (3 entries) and an X3F file whose last 4 bytes
// point at its section directory (2 entries); each followed by zeros, as a raw find written too long.
TEST(ImageDetection, CrwAndX3fEndsFromTheirTrailingPointers) {
    const std::size_t size = 40000;
    std::vector<std::uint8_t> crw(size + 3000, 0);
    crw[0] = 'I', crw[1] = 'I';
    PutLE(crw, 2, 26, 4);
    std::memcpy(crw.data() + 6, "HEAPCCDR", 8);
    const std::size_t p = size - 4;
    const std::size_t table = p - 3 * 10 - 2;
    PutLE(crw, table, 3, 2);
    PutLE(crw, p, static_cast<std::uint32_t>(table - 26), 4);
    TImageDetection detection;
    EXPECT_EQ(detection.CrwEnd(Over(crw), static_cast<std::int64_t>(crw.size())),
              static_cast<std::int64_t>(size));
    std::vector<std::uint8_t> noHeap = crw;
    noHeap[6] = 'X';
    EXPECT_EQ(detection.CrwEnd(Over(noHeap), static_cast<std::int64_t>(noHeap.size())), -1);

    std::vector<std::uint8_t> x3f(size + 3000, 0);
    std::memcpy(x3f.data(), "FOVb", 4);
    const std::size_t directory = p - 12 - 2 * 12;
    std::memcpy(x3f.data() + directory, "SECd", 4);
    PutLE(x3f, directory + 8, 2, 4);
    PutLE(x3f, p, static_cast<std::uint32_t>(directory), 4);
    EXPECT_EQ(detection.X3fEnd(Over(x3f), static_cast<std::int64_t>(x3f.size())),
              static_cast<std::int64_t>(size));
    x3f[directory] = 'x';
    EXPECT_EQ(detection.X3fEnd(Over(x3f), static_cast<std::int64_t>(x3f.size())), -1);
}

} // namespace
} // namespace recovery
