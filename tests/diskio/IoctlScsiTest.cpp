#include "core/diskio/IoctlScsi.h"

#include "core/startup/ProgramContext.h"
#include "tests/support/EmulatedScsi.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace recovery {
namespace {

using test::TEmulatedScsi;

class IoctlScsiTest : public testing::Test {
protected:
    void SetUp() override {
        Drive.LastLba = 0x20000000;
        Scsi.SetTransport(&Drive);
        ASSERT_TRUE(Scsi.SetAlignedDataBuf(Aligned.data(), Aligned.size()));
    }

    bool HasLine(const std::string& Text) const {
        const auto& lines = Context.Log.Lines();
        return std::find(lines.begin(), lines.end(), Text) != lines.end();
    }
    // Timed lines end with three blanks and the time of day.
    bool HasTimedLine(const std::string& Text) const {
        const auto& lines = Context.Log.Lines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.starts_with(Text + "   "); });
    }

    TProgramContext Context;
    TEmulatedScsi Drive;
    std::vector<std::uint8_t> Aligned = std::vector<std::uint8_t>(2 * 1024 * 1024);
    TIoctlScsi Scsi;
};

TEST_F(IoctlScsiTest, EveryCommandGoesOutAsItsStandardCdb) {
    struct TCase {
        const char* Name;
        std::function<bool()> Run;
        std::vector<std::uint8_t> Cdb;
        std::size_t DataSize;
    };
    std::vector<std::uint8_t> data(3 * 2352);
    std::array<std::uint8_t, TIoctlScsi::TocSize> toc{};
    std::array<std::uint8_t, TIoctlScsi::FullTocSize> fullToc{};
    std::uint32_t lba = 0;
    std::uint32_t length = 0;
    const std::vector<TCase> cases = {
        {"READ(12)",
         [&] { return Scsi.readSectors(data, 0x01020304, 3); },
         {0xA8, 0x00, 0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00},
         3 * 2048},
        {"READ CD",
         [&] { return Scsi.readAudioCDSectors(data, 0x00010203, 2); },
         {0xBE, 0x00, 0x00, 0x01, 0x02, 0x03, 0x00, 0x00, 0x02, 0x10, 0x00, 0x00},
         2 * 2352},
        {"READ CAPACITY",
         [&] { return Scsi.readCapacity(lba, length); },
         {0x25, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
         8},
        {"READ TOC",
         [&] { return Scsi.readTOC(toc); },
         {0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x24, 0x00},
         804},
        {"READ TOC full",
         [&] { return Scsi.readTOCFull(fullToc); },
         {0x43, 0x02, 0x02, 0x00, 0x00, 0x00, 0x00, 0x04, 0x50, 0x00},
         1104},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Drive.Commands.clear();
        EXPECT_TRUE(c.Run());
        ASSERT_EQ(Drive.Commands.size(), 1u);
        EXPECT_EQ(Drive.Commands[0].Cdb, c.Cdb);
        EXPECT_EQ(Drive.Commands[0].DataSize, c.DataSize);
        EXPECT_EQ(Drive.Commands[0].Direction, TScsiDirection::In);
        EXPECT_EQ(Drive.Commands[0].TimeoutSeconds, 10u);
    }
}

TEST_F(IoctlScsiTest, ReadCapacityGivesLastBlockAndBlockLength) {
    Drive.LastLba = 333000;
    std::uint32_t lba = 0;
    std::uint32_t length = 0;
    ASSERT_TRUE(Scsi.readCapacity(lba, length));
    EXPECT_EQ(lba, 333000u);
    EXPECT_EQ(length, 2048u);
    EXPECT_TRUE(HasLine("TIoctlScsi.readCapacity: result=1, lba=333000, blocklen=2048"));

    Drive.NoDisc = true;
    lba = 7;
    EXPECT_FALSE(Scsi.readCapacity(lba, length));
    EXPECT_EQ(lba, 7u) << "a failed answer leaves the caller's values alone";
    EXPECT_TRUE(HasLine("TIoctlScsi.readCapacity: result=0, lba=0, blocklen=0"));
}

TEST_F(IoctlScsiTest, TransferSizeShrinksToTheAdapterMaximum) {
    Drive.MaxTransfer = 65536;
    EXPECT_TRUE(Scsi.adjustSCSIBufToDeviceCapabilities());
    EXPECT_EQ(Scsi.TransferSize(), 65536u);
    EXPECT_TRUE(
        HasLine("TIoctlScsi.adjustSCSIBufToDeviceCapabilities: result=1, caps.MaximumTransferLength=65536 "
                "caps.MaximumPhysicalPages=0"));
    EXPECT_TRUE(HasLine("TIoctlScsi.adjustSCSIBufToDeviceCapabilities: resized aligneddataSize to 65536"));

    // A larger adapter maximum and an unknown one both leave the size as it is.
    Drive.MaxTransfer = 1 << 24;
    EXPECT_TRUE(Scsi.adjustSCSIBufToDeviceCapabilities());
    EXPECT_EQ(Scsi.TransferSize(), 65536u);
    Drive.MaxTransfer = 0;
    EXPECT_FALSE(Scsi.adjustSCSIBufToDeviceCapabilities());
    EXPECT_EQ(Scsi.TransferSize(), 65536u);
}

TEST_F(IoctlScsiTest, ReadsAreSplitByTheTransferSizeAndArriveInOrder) {
    Drive.MaxTransfer = 65536; // 32 data blocks or 27 audio blocks per request
    ASSERT_TRUE(Scsi.adjustSCSIBufToDeviceCapabilities());

    const std::uint32_t start = 5000;
    std::vector<std::uint8_t> data(100 * 2048);
    ASSERT_TRUE(Scsi.readSectors(data, start, 100));
    std::vector<std::pair<std::uint32_t, std::uint32_t>> requests;
    for (const auto& command : Drive.Commands) {
        const auto* cdb = command.Cdb.data();
        requests.emplace_back((std::uint32_t{cdb[2]} << 24) | (std::uint32_t{cdb[3]} << 16) |
                                  (std::uint32_t{cdb[4]} << 8) | cdb[5],
                              std::uint32_t{cdb[9]});
    }
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
        {5000, 32}, {5032, 32}, {5064, 32}, {5096, 4}};
    EXPECT_EQ(requests, expected);
    for (std::uint32_t block = 0; block < 100; ++block) {
        for (std::size_t offset : {std::size_t{0}, std::size_t{1}, std::size_t{2047}}) {
            ASSERT_EQ(data[block * 2048 + offset], TEmulatedScsi::DataByte(start + block, offset)) << block;
        }
    }

    Drive.Commands.clear();
    std::vector<std::uint8_t> audio(60 * 2352);
    ASSERT_TRUE(Scsi.readAudioCDSectors(audio, 10, 60));
    std::vector<std::uint32_t> counts;
    for (const auto& command : Drive.Commands) {
        counts.push_back(command.Cdb[8]);
    }
    EXPECT_EQ(counts, (std::vector<std::uint32_t>{27, 27, 6}));
    for (std::uint32_t block = 0; block < 60; ++block) {
        ASSERT_EQ(audio[block * 2352 + 2351], TEmulatedScsi::AudioByte(10 + block, 2351)) << block;
    }
}

TEST_F(IoctlScsiTest, AFailedReadStopsAndLogsStatusAndSense) {
    Drive.MaxTransfer = 65536;
    ASSERT_TRUE(Scsi.adjustSCSIBufToDeviceCapabilities());
    Drive.FailAtLba = 140;
    std::vector<std::uint8_t> data(100 * 2048);
    EXPECT_FALSE(Scsi.readSectors(data, 100, 100));
    EXPECT_EQ(Drive.Commands.size(), 2u) << "no request after the failed one";
    const std::string sense = "70000300000000"
                              "0A000000001100" +
                              std::string(36, '0');
    EXPECT_TRUE(HasTimedLine("TIoctlScsi.readSectors: read error at startsec=132, transfer=32, "
                             "sptdwb.sptd.ScsiStatus=2, sensebuf=" +
                             sense));

    std::vector<std::uint8_t> audio(10 * 2352);
    EXPECT_FALSE(Scsi.readAudioCDSectors(audio, 135, 10));
    EXPECT_TRUE(HasTimedLine("TIoctlScsi.readAudioCDSectors: read error at startsec=135, transfer=10, "
                             "sptdwb.sptd.ScsiStatus=2, sensebuf=" +
                             sense));
}

TEST_F(IoctlScsiTest, ReadsThatCannotBeDoneWholeFail) {
    std::vector<std::uint8_t> data(4 * 2352);
    struct TCase {
        const char* Name;
        std::function<void()> Arrange;
        std::function<bool()> Run;
        bool Sends;
    };
    const std::vector<TCase> cases = {
        {"short transfer", [&] { Drive.ShortBy = 512; }, [&] { return Scsi.readSectors(data, 0, 4); }, true},
        {"short audio transfer", [&] { Drive.ShortBy = 1; },
         [&] { return Scsi.readAudioCDSectors(data, 0, 4); }, true},
        {"system refuses", [&] { Drive.Refuse = true; }, [&] { return Scsi.readSectors(data, 0, 4); }, true},
        {"span too small for data", [] {},
         [&] { return Scsi.readSectors(std::span(data).first(4 * 2048 - 1), 0, 4); }, false},
        {"span too small for audio", [] {}, [&] { return Scsi.readAudioCDSectors(data, 0, 5); }, false},
        {"negative start", [] {}, [&] { return Scsi.readSectors(data, -1, 1); }, false},
        {"beyond 32-bit addresses", [] {}, [&] { return Scsi.readSectors(data, 0xFFFFFFFFLL, 2); }, false},
        {"no transport", [&] { Scsi.SetTransport(nullptr); }, [&] { return Scsi.readSectors(data, 0, 1); },
         false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Drive = TEmulatedScsi{};
        Scsi.SetTransport(&Drive);
        c.Arrange();
        EXPECT_FALSE(c.Run());
        EXPECT_EQ(!Drive.Commands.empty(), c.Sends);
    }
}

TEST_F(IoctlScsiTest, TheTransferBufferMustBeWholePages) {
    TIoctlScsi fresh;
    fresh.SetTransport(&Drive);
    std::vector<std::uint8_t> data(2048);
    EXPECT_FALSE(fresh.readSectors(data, 0, 1)) << "no buffer yet";
    EXPECT_TRUE(Drive.Commands.empty());

    const std::string refused = "TIoctlScsi.SetAlignedDataBuf: error - bufsize mod 4096<>0 or buf=nil";
    EXPECT_FALSE(fresh.SetAlignedDataBuf(Aligned.data(), 0));
    EXPECT_FALSE(fresh.SetAlignedDataBuf(Aligned.data(), 4096 + 2048));
    EXPECT_FALSE(fresh.SetAlignedDataBuf(nullptr, 4096));
    EXPECT_EQ(std::count(Context.Log.Lines().begin(), Context.Log.Lines().end(), refused), 3);
    EXPECT_EQ(fresh.TransferSize(), 0u);
    EXPECT_TRUE(HasLine("TIoctlScsi.SetAlignedDataBuf: buf=0, bufsize=4096"));

    ASSERT_TRUE(fresh.SetAlignedDataBuf(Aligned.data(), 8192));
    EXPECT_EQ(fresh.TransferSize(), 8192u);
    EXPECT_TRUE(fresh.readSectors(data, 0, 1));
}

TEST_F(IoctlScsiTest, TocBuffersAreClearedThenFilledWithTheDrivesAnswer) {
    Drive.LastLba = 200000;
    Drive.Tracks = {{1, 0x14, 0}, {2, 0x10, 150000}};
    std::array<std::uint8_t, TIoctlScsi::TocSize> toc;
    std::array<std::uint8_t, TIoctlScsi::FullTocSize> fullToc;
    toc.fill(0xEE);
    fullToc.fill(0xEE);
    ASSERT_TRUE(Scsi.readTOC(toc));
    ASSERT_TRUE(Scsi.readTOCFull(fullToc));

    const std::vector<std::uint8_t> expectedToc = Drive.TocBytes(false);
    const std::vector<std::uint8_t> expectedFull = Drive.FullTocBytes();
    ASSERT_EQ(expectedToc.size(), 4u + 3 * 8);
    EXPECT_TRUE(std::equal(expectedToc.begin(), expectedToc.end(), toc.begin()));
    EXPECT_TRUE(std::all_of(toc.begin() + 28, toc.end(), [](std::uint8_t b) { return b == 0; }));
    // The lead-out descriptor carries last block + 1 as an LBA.
    EXPECT_EQ(toc[20 + 2], 0xAA);
    EXPECT_EQ(toc[20 + 5], 0x03);
    EXPECT_EQ(toc[20 + 6], 0x0D);
    EXPECT_EQ(toc[20 + 7], 0x41);
    EXPECT_TRUE(std::equal(expectedFull.begin(), expectedFull.end(), fullToc.begin()));
    EXPECT_TRUE(std::all_of(fullToc.begin() + static_cast<std::ptrdiff_t>(expectedFull.size()), fullToc.end(),
                            [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(HasLine("TIoctlScsi.readTOC: result=1, status=1, sptdwb.sptd.ScsiStatus=0"));
    EXPECT_TRUE(HasLine("TIoctlScsi.readTOCFull: result=1, status=1, sptdwb.sptd.ScsiStatus=0"));

    toc.fill(0xEE);
    Drive.NoDisc = true;
    EXPECT_FALSE(Scsi.readTOC(toc));
    EXPECT_TRUE(std::all_of(toc.begin(), toc.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(HasLine("TIoctlScsi.readTOC: result=0, status=1, sptdwb.sptd.ScsiStatus=2"));
    Drive.Refuse = true;
    EXPECT_FALSE(Scsi.readTOCFull(fullToc));
    EXPECT_TRUE(HasLine("TIoctlScsi.readTOCFull: result=0, status=0, sptdwb.sptd.ScsiStatus=0"));
}

} // namespace
} // namespace recovery
