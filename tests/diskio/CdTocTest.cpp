// The TOC layouts a device keeps: MSF and LBA, TocData and FullTocData built from tracks (and refused
// where they cannot hold them), and a drive's answer cut to the bytes that arrived.
#include "core/diskio/CdToc.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace recovery {
namespace {

TEST(CdTocTest, MsfAndLba) {
    struct TRow {
        std::int64_t Lba;
        std::array<std::uint8_t, 3> Msf;
    };
    for (const TRow& row : {TRow{0, {0, 2, 0}}, TRow{4350, {1, 0, 0}}, TRow{-150, {0, 0, 0}},
                            TRow{74, {0, 2, 74}}, TRow{255 * 4500 + 59 * 75 + 74 - 150, {255, 59, 74}}}) {
        SCOPED_TRACE(row.Lba);
        std::array<std::uint8_t, 3> msf{};
        ASSERT_TRUE(CdLbaToMsf(row.Lba, msf));
        EXPECT_EQ(msf, row.Msf);
        if (row.Lba != -150) {
            EXPECT_EQ(CdMsfToLba(msf[0], msf[1], msf[2]), row.Lba);
        }
    }
    EXPECT_EQ(CdMsfToLba(0, 0, 0), 0) << "an all-zero MSF is 0";
    std::array<std::uint8_t, 3> msf{};
    EXPECT_FALSE(CdLbaToMsf(256 * 4500 - 150, msf));
    EXPECT_FALSE(CdLbaToMsf(-151, msf));
}

TEST(CdTocTest, TocAndFullTocOfTwoSessions) {
    TCdTocLayout layout;
    layout.Tracks = {{1, 1, CdControlAudio, 0}, {1, 2, CdControlAudio, 100}, {2, 3, CdControlData, 11800}};
    layout.SessionLeadOuts = {250, 12000};
    layout.LeadOutLba = 12000;
    std::array<std::uint8_t, CdTocBytes> toc{};
    ASSERT_TRUE(FillTocData(layout, toc));
    const std::vector<std::uint8_t> head(toc.begin(), toc.begin() + 4 + 4 * 8);
    EXPECT_EQ(head, (std::vector<std::uint8_t>{0,    34,   1, 3,    0,    0x10, 1,   0, 0,    0,   0, 0, 0,
                                               0x10, 2,    0, 0,    0,    0,    100, 0, 0x14, 3,   0, 0, 0,
                                               0x2E, 0x18, 0, 0x14, 0xAA, 0,    0,   0, 0x2E, 0xE0}));
    EXPECT_TRUE(std::all_of(toc.begin() + 36, toc.end(), [](std::uint8_t b) { return b == 0; }));

    std::array<std::uint8_t, CdFullTocBytes> full{};
    ASSERT_TRUE(FillFullTocData(layout, full));
    EXPECT_EQ((std::size_t{full[0]} << 8 | full[1]), 2 + 9 * 11u);
    EXPECT_EQ(full[2], 1);
    EXPECT_EQ(full[3], 2);
    struct TPoint {
        int Session, Control, Point, M, S, F;
    };
    const std::vector<TPoint> points = {
        {1, 0x10, 0xA0, 1, 0, 0}, {1, 0x10, 0xA1, 2, 0, 0},  {1, 0x10, 0xA2, 0, 5, 25},
        {1, 0x10, 1, 0, 2, 0},    {1, 0x10, 2, 0, 3, 25},    {2, 0x14, 0xA0, 3, 0, 0},
        {2, 0x14, 0xA1, 3, 0, 0}, {2, 0x14, 0xA2, 2, 42, 0}, {2, 0x14, 3, 2, 39, 25}};
    for (std::size_t i = 0; i < points.size(); ++i) {
        SCOPED_TRACE(i);
        const std::uint8_t* d = &full[4 + 11 * i];
        EXPECT_EQ(d[0], points[i].Session);
        EXPECT_EQ(d[1], points[i].Control);
        EXPECT_EQ(d[3], points[i].Point);
        EXPECT_EQ(d[8], points[i].M);
        EXPECT_EQ(d[9], points[i].S);
        EXPECT_EQ(d[10], points[i].F);
    }
}

TEST(CdTocTest, LayoutsTheArraysCannotHoldAreRefused) {
    std::array<std::uint8_t, CdTocBytes> toc{};
    std::array<std::uint8_t, CdFullTocBytes> full{};
    TCdTocLayout many;
    for (int i = 1; i <= 99; ++i) {
        many.Tracks.push_back({1, static_cast<std::uint8_t>(i), CdControlAudio, i * 10});
    }
    many.SessionLeadOuts = {1000};
    many.LeadOutLba = 1000;
    EXPECT_TRUE(FillTocData(many, toc)) << "99 tracks and the lead-out are 100 descriptors";
    EXPECT_FALSE(FillFullTocData(many, full)) << "99 tracks and 3 pointers are more than 100";
    EXPECT_TRUE(std::all_of(full.begin(), full.end(), [](std::uint8_t b) { return b == 0; }));

    TCdTocLayout dvd;
    dvd.Tracks = {{1, 1, CdControlData, 0}};
    dvd.SessionLeadOuts = {2300000};
    dvd.LeadOutLba = 2300000;
    EXPECT_TRUE(FillTocData(dvd, toc));
    EXPECT_FALSE(FillFullTocData(dvd, full)) << "no MSF for a DVD-sized lead-out";

    TCdTocLayout empty;
    toc.fill(0xEE);
    EXPECT_FALSE(FillTocData(empty, toc));
    EXPECT_TRUE(std::all_of(toc.begin(), toc.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(CdTocTest, AnswersAreCutToWhatArrived) {
    struct TRow {
        const char* Name;
        std::size_t Length, Received, Kept;
    };
    const std::vector<TRow> rows = {
        {"as promised", 2 + 16, 4 + 16, 18},
        {"longer than what arrived", 0xFFFF, 4 + 16, 18},
        {"a piece of a descriptor", 2 + 13, 64, 10},
        {"header only", 2, 4, 2},
        {"a short header", 2, 3, 0},
        {"more than 100 descriptors", 0xFFFF, 804, 2 + 800},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        std::vector<std::uint8_t> answer(804, 0x5A);
        answer[0] = static_cast<std::uint8_t>(row.Length >> 8);
        answer[1] = static_cast<std::uint8_t>(row.Length);
        EXPECT_EQ(ClampTocAnswer(answer, row.Received, CdTocDescriptorBytes), row.Kept);
        EXPECT_EQ((std::size_t{answer[0]} << 8) | answer[1], row.Kept);
        const std::size_t end = row.Kept == 0 ? 0 : 2 + row.Kept;
        EXPECT_TRUE(std::all_of(answer.begin() + static_cast<std::ptrdiff_t>(end), answer.end(),
                                [](std::uint8_t b) { return b == 0; }));
    }
}

} // namespace
} // namespace recovery
