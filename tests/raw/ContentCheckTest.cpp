// The content check of recovered files: types by extension, and a table of JPEG, PNG, PDF and ZIP data
// that follow their format, are cut, carry a foreign cluster or trailing bytes, against the reasons the
// check gives.
#include "core/raw/ContentCheck.h"

#include "core/model/GUIDPartitionTable.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace recovery {
namespace {

using TBytes = std::vector<std::uint8_t>;

void Append(TBytes& Out, std::string_view Text) {
    Out.insert(Out.end(), Text.begin(), Text.end());
}

void BE32(TBytes& Out, std::uint32_t V) {
    for (int s = 24; s >= 0; s -= 8) {
        Out.push_back(static_cast<std::uint8_t>(V >> s));
    }
}

void LE(TBytes& Out, std::uint32_t V, int Bytes) {
    for (int i = 0; i < Bytes; ++i) {
        Out.push_back(static_cast<std::uint8_t>(V >> (8 * i)));
    }
}

TBytes Jpeg(std::size_t Entropy) {
    TBytes out = {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x08, 0, 0, 0, 0, 0, 0};
    for (std::size_t i = 0; i < Entropy; ++i) {
        out.push_back(static_cast<std::uint8_t>((i * 37) % 255)); // never FF
    }
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

void PngChunk(TBytes& Out, const char* Type, const TBytes& Data) {
    BE32(Out, static_cast<std::uint32_t>(Data.size()));
    TBytes typed(Type, Type + 4);
    typed.insert(typed.end(), Data.begin(), Data.end());
    Out.insert(Out.end(), typed.begin(), typed.end());
    BE32(Out, Crc32(typed));
}

TBytes Png(std::size_t Bytes) {
    TBytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    PngChunk(out, "IHDR", {0, 0, 0, 16, 0, 0, 0, 16, 8, 2, 0, 0, 0});
    TBytes data(Bytes);
    for (std::size_t i = 0; i < Bytes; ++i) {
        data[i] = static_cast<std::uint8_t>(i * 13);
    }
    PngChunk(out, "IDAT", data);
    PngChunk(out, "IEND", {});
    return out;
}

TBytes Pdf(std::size_t Body) {
    TBytes out;
    Append(out, "%PDF-1.4\n1 0 obj\n<< >>\nendobj\n");
    Append(out, std::string(Body, 'x'));
    const std::size_t xref = out.size() + 1;
    Append(out, "\nxref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 1 >>\nstartxref\n" +
                    std::to_string(xref) + "\n%%EOF\n");
    return out;
}

// A stored archive of Count entries of Each bytes.
TBytes Zip(int Count, std::size_t Each) {
    TBytes out;
    TBytes central;
    for (int i = 0; i < Count; ++i) {
        const std::string name = "part" + std::to_string(i) + ".txt";
        TBytes data(Each, static_cast<std::uint8_t>('a' + i));
        const std::uint32_t crc = Crc32(data);
        const auto offset = static_cast<std::uint32_t>(out.size());
        LE(out, 0x04034B50, 4);
        LE(out, 10, 2), LE(out, 0, 2), LE(out, 0, 2), LE(out, 0, 2), LE(out, 0, 2);
        LE(out, crc, 4), LE(out, static_cast<std::uint32_t>(Each), 4),
            LE(out, static_cast<std::uint32_t>(Each), 4);
        LE(out, static_cast<std::uint32_t>(name.size()), 2), LE(out, 0, 2);
        Append(out, name);
        out.insert(out.end(), data.begin(), data.end());
        LE(central, 0x02014B50, 4);
        LE(central, 20, 2), LE(central, 10, 2), LE(central, 0, 2), LE(central, 0, 2), LE(central, 0, 2);
        LE(central, 0, 2);
        LE(central, crc, 4), LE(central, static_cast<std::uint32_t>(Each), 4);
        LE(central, static_cast<std::uint32_t>(Each), 4);
        LE(central, static_cast<std::uint32_t>(name.size()), 2), LE(central, 0, 2), LE(central, 0, 2);
        LE(central, 0, 2), LE(central, 0, 2), LE(central, 0, 4), LE(central, offset, 4);
        Append(central, name);
    }
    const auto at = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), central.begin(), central.end());
    LE(out, 0x06054B50, 4);
    LE(out, 0, 2), LE(out, 0, 2);
    LE(out, static_cast<std::uint32_t>(Count), 2), LE(out, static_cast<std::uint32_t>(Count), 2);
    LE(out, static_cast<std::uint32_t>(central.size()), 4), LE(out, at, 4), LE(out, 0, 2);
    return out;
}

// Bytes [At, At + N) replaced by another file's data (a cluster written again).
TBytes Foreign(TBytes Data, std::size_t At, std::size_t N) {
    for (std::size_t i = At; i < At + N && i < Data.size(); ++i) {
        Data[i] = static_cast<std::uint8_t>(0xFF - (i % 7));
    }
    return Data;
}

TBytes Cut(TBytes Data, std::size_t Keep) {
    Data.resize(Keep);
    return Data;
}

TBytes Tail(TBytes Data, std::size_t Extra) {
    Data.insert(Data.end(), Extra, 0);
    return Data;
}

std::optional<std::string> Check(const std::string& Type, const TBytes& Data, std::int64_t Slack) {
    const TFileReader read = [&](std::int64_t Offset, std::span<std::uint8_t> Buffer) -> std::size_t {
        if (Offset < 0 || static_cast<std::size_t>(Offset) >= Data.size()) {
            return 0;
        }
        const std::size_t n = std::min(Buffer.size(), Data.size() - static_cast<std::size_t>(Offset));
        std::memcpy(Buffer.data(), Data.data() + Offset, n);
        return n;
    };
    return CheckContent(Type, read, static_cast<std::int64_t>(Data.size()), Slack);
}

TEST(ContentCheckTest, TypesComeFromTheExtension) {
    const std::vector<std::pair<std::u16string, std::string>> rows = {
        {u"IMG_0001.JPG", "JPG"}, {u"a.jpeg", "JPG"},   {u"bild.Png", "PNG"},  {u"x.gif", "GIF"},
        {u"brief.pdf", "PDF"},    {u"arch.zip", "ZIP"}, {u"text.docx", "ZIP"}, {u"sheet.ods", "ZIP"},
        {u"notes.txt", ""},       {u"noext", ""},       {u"tëst.jp€", ""},     {u"archive.zip.bak", ""},
    };
    for (const auto& [name, type] : rows) {
        EXPECT_EQ(ContentCheckType(name), type) << std::string(name.begin(), name.end());
    }
}

TEST(ContentCheckTest, DataThatFollowTheirFormatPassAndOthersSayWhy) {
    struct TRow {
        const char* Name;
        std::string Type;
        TBytes Data;
        const char* Reason; // nullptr: passes
    };
    const TBytes jpeg = Jpeg(3000);
    const TBytes png = Png(3000);
    const TBytes pdf = Pdf(3000);
    const TBytes zip = Zip(4, 900);
    const std::vector<TRow> rows = {
        {"whole JPEG", "JPG", jpeg, nullptr},
        {"JPEG with a foreign cluster", "JPG", Foreign(jpeg, 1024, 512), "the JPEG data"},
        {"JPEG cut", "JPG", Cut(jpeg, 2048), "do not reach their end"},
        {"JPEG with less than a cluster after its end", "JPG", Tail(jpeg, 511), nullptr},
        {"JPEG with a cluster after its end", "JPG", Tail(jpeg, 512),
         "the JPEG data end at byte 3014 of 3526"},
        {"whole PNG", "PNG", png, nullptr},
        {"PNG with a foreign cluster", "PNG", Foreign(png, 1024, 512), "the PNG data"},
        {"whole PDF", "PDF", pdf, nullptr},
        {"PDF whose end was written again", "PDF", Foreign(pdf, pdf.size() - 512, 512), "the PDF data"},
        {"whole ZIP", "ZIP", zip, nullptr},
        {"ZIP with a foreign cluster in a stored entry", "ZIP", Foreign(zip, 100, 200),
         "the CRC of \"part0.txt\""},
        {"ZIP with a local header written again", "ZIP", Foreign(zip, 1000, 512), "\"part1.txt\""},
        {"ZIP without its end", "ZIP", Cut(zip, zip.size() - 30), "no ZIP end record"},
        {"a type without a check", "TXT", Foreign(jpeg, 0, 100), nullptr},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        const std::optional<std::string> reason = Check(row.Type, row.Data, 512);
        if (row.Reason == nullptr) {
            EXPECT_FALSE(reason.has_value()) << *reason;
        } else {
            ASSERT_TRUE(reason.has_value());
            EXPECT_NE(reason->find(row.Reason), std::string::npos) << *reason;
        }
    }
}

} // namespace
} // namespace recovery
