// The attribute view and the run-list decoder on bytes built in memory: the documented run-list
// examples and damaged entries, attributes whose lengths or offsets leave the record, the attribute
// name rule, and file name values.
#include "core/ntfs/NTFSAttr.h"

#include "tests/support/NtfsRecords.h"

#include <gtest/gtest.h>

namespace recovery::test {
namespace {

using ntfs::TNTFSAttr;
using ntfs::TNTFSRun;
using ntfs::TRunCursor;

void PutLE(std::vector<std::uint8_t>& Bytes, std::size_t Offset, std::uint64_t Value, std::size_t Width) {
    for (std::size_t i = 0; i < Width; ++i) {
        Bytes[Offset + i] = static_cast<std::uint8_t>(Value >> (8 * i));
    }
}

std::vector<TNTFSRun> Decode(const std::vector<std::uint8_t>& Bytes) {
    std::vector<TNTFSRun> runs;
    TRunCursor cursor;
    TNTFSRun run;
    while (ntfs::DecodeRun(Bytes, cursor, run)) {
        runs.push_back(run);
    }
    return runs;
}

TEST(NTFSRunListTest, RunListsDecodeToTheirRunsAndStopAtDamage) {
    struct TRow {
        const char* What;
        std::vector<std::uint8_t> Bytes;
        std::vector<std::pair<std::int64_t, std::uint64_t>> Runs; // LCN (-1 sparse), count
    };
    const TRow rows[] = {
        {"one run", {0x21, 0x18, 0x34, 0x56, 0x00}, {{0x5634, 0x18}}},
        {"run, sparse run, run back",
         {0x11, 0x30, 0x60, 0x01, 0x10, 0x11, 0x20, 0xE0, 0x00},
         {{0x60, 0x30}, {-1, 0x10}, {0x40, 0x20}}},
        {"eight offset bytes",
         {0x81, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00},
         {{0x100000000, 1}}},
        {"no end marker: the list ends with its bytes", {0x11, 0x05, 0x10}, {{0x10, 5}}},
        {"zero length bytes", {0x10, 0x05, 0x00}, {}},
        {"nine length bytes", {0x09, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x00}, {}},
        {"nine offset bytes", {0x91, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x00}, {}},
        {"entry cut by the list's end", {0x11, 0x30, 0x60, 0x31, 0x01}, {{0x60, 0x30}}},
        {"LCN below 0", {0x11, 0x30, 0x10, 0x11, 0x01, 0xE0, 0x00}, {{0x10, 0x30}}},
        {"zero length", {0x11, 0x00, 0x10, 0x00}, {}},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.What);
        const std::vector<TNTFSRun> runs = Decode(row.Bytes);
        ASSERT_EQ(runs.size(), row.Runs.size());
        for (std::size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].LCN, row.Runs[i].first) << i;
            EXPECT_EQ(runs[i].Count, row.Runs[i].second) << i;
        }
    }
}

TEST(NTFSAttrTest, AnAttributeIsRefusedWhenAFieldLeadsOutOfIt) {
    const std::vector<std::uint8_t> record =
        TRecordBuilder()
            .Resident(ntfs::AttrFileName, FileNameValue(u"a.txt", 5, 1))
            .NonResident(ntfs::AttrData, {0x11, 0x04, 0x20}, 0, 3, 16384, 15000, u"$Data")
            .Bytes();
    const std::optional<TNTFSAttr> resident = TNTFSAttr::Parse(record, 0x38);
    ASSERT_TRUE(resident);
    EXPECT_EQ(resident->Value().size(), 76u);
    const std::size_t second = 0x38 + resident->Length;
    const std::optional<TNTFSAttr> data = TNTFSAttr::Parse(record, second);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->GetName(), u"$Data");
    EXPECT_EQ(data->AttrDataSize(), 15000);
    EXPECT_EQ(data->AttrAllocSize(), 16384);
    EXPECT_TRUE(data->Covers(3));
    EXPECT_FALSE(data->Covers(4));

    struct TRow {
        const char* What;
        std::size_t At; // the attribute
        std::size_t Field;
        std::uint64_t Value;
        std::size_t Width;
    };
    const TRow rows[] = {
        {"length 0", 0x38, 4, 0, 4},
        {"length past the record", 0x38, 4, 0x10000, 4},
        {"resident shorter than 24", 0x38, 4, 16, 4},
        {"value offset past the attribute", 0x38, 20, 0x400, 2},
        {"value past the attribute", 0x38, 16, 0x1000, 4},
        {"name past the attribute", 0x38, 9, 200, 1},
        {"non-resident shorter than 64", second, 4, 56, 4},
        {"run list past the attribute", second, 32, 0x300, 2},
        {"negative data size", second, 48, 0x8000000000000000ull, 8},
        {"negative first VCN", second, 16, 0xFFFFFFFFFFFFFFFFull, 8},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.What);
        std::vector<std::uint8_t> damaged = record;
        PutLE(damaged, row.At + row.Field, row.Value, row.Width);
        EXPECT_FALSE(TNTFSAttr::Parse(damaged, row.At));
    }
    EXPECT_FALSE(TNTFSAttr::Parse(record, record.size() - 8)) << "16 header bytes must fit";
}

TEST(NTFSAttrTest, NamesCompareOverTheirLeadingBytes) {
    const std::vector<std::uint8_t> bad = Utf16Bytes(u"$BAD");
    EXPECT_TRUE(ntfs::NameMatches(bad, Utf16Bytes(u"$Bad"), 4)) << "4 characters compare 4 bytes";
    EXPECT_TRUE(ntfs::NameMatches(Utf16Bytes(u"$I30"), Utf16Bytes(u"$IXY"), 4));
    EXPECT_FALSE(ntfs::NameMatches(Utf16Bytes(u"$I30"), Utf16Bytes(u"$X30"), 4));
    EXPECT_FALSE(ntfs::NameMatches(bad, Utf16Bytes(u"$BADX"), 5));
    EXPECT_TRUE(ntfs::NameMatches({}, {}, 0)) << "no name finds unnamed attributes";
    EXPECT_FALSE(ntfs::NameMatches({}, bad, 4)) << "and only those";
}

TEST(NTFSAttrTest, AFileNameValueMustHoldItsName) {
    std::vector<std::uint8_t> value = FileNameValue(u"Grüße.txt", 0x0001000000000027ull, 1, 0x10000000, 1234);
    const std::optional<ntfs::TNTFSFileName> name = ntfs::TNTFSFileName::Parse(value);
    ASSERT_TRUE(name);
    EXPECT_EQ(name->Name, u"Grüße.txt");
    EXPECT_EQ(name->ParentRef, 0x27u) << "the sequence number is dropped";
    EXPECT_TRUE(name->IsDirectory());
    EXPECT_EQ(name->RealSize, 1234);
    value.pop_back();
    EXPECT_FALSE(ntfs::TNTFSFileName::Parse(value));
    EXPECT_FALSE(ntfs::TNTFSFileName::Parse(std::vector<std::uint8_t>(65, 0)));
}

} // namespace
} // namespace recovery::test
