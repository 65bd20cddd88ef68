// CD files and the WAV writer on their own: the writer's 46 header bytes with the sizes patched at the
// end, its refusal of data beyond 4 GiB - 46 (and of an audio track that large), the CD columns and
// report lines, and a device of 512-byte sectors, on which no ISO 9660 volume is looked for.
#include "core/cdfs/CDFSFile.h"

#include "core/cdfs/WavWriter.h"
#include "core/diskio/ByteReader.h"
#include "core/diskio/CdToc.h"
#include "tests/cdfs/CDFSTestSupport.h"
#include "tests/support/FaultyDevice.h"

namespace recovery::test {
namespace {

class CDFSFileTest : public CDFSTest {};

TEST_F(CDFSFileTest, TheWavWriterPatchesItsSizesAndRefusesMoreThanFitsThem) {
    const std::filesystem::path dir = MakeTempDir("wav");
    TWavWriter writer;
    ASSERT_TRUE(writer.CreateWaveFile(dir / "a.wav"));
    const std::vector<std::uint8_t> data(2352 * 3, 0x5A);
    EXPECT_EQ(writer.Write(data.data(), data.size()), data.size());
    EXPECT_EQ(writer.Write(data.data(), 2), 2u);
    ASSERT_TRUE(writer.FinalizeFileWrite());
    EXPECT_FALSE(writer.FinalizeFileWrite()) << "finished once";
    const std::vector<std::uint8_t> wav = ReadBytes(dir / "a.wav");
    ASSERT_EQ(wav.size(), 46u + 7058);
    EXPECT_EQ(GetLE32(wav, 4), 38u + 7058) << "RIFF size";
    EXPECT_EQ(GetLE32(wav, 16), 18u) << "an 18-byte fmt chunk";
    EXPECT_EQ(GetLE32(wav, 42), 7058u) << "data size";
    EXPECT_FALSE(writer.CreateWaveFile(dir / "a.wav")) << "an existing file is never replaced";
    EXPECT_EQ(writer.Write(data.data(), 1), 0u) << "no open file";

    TWavWriter full;
    ASSERT_TRUE(full.CreateWaveFile(dir / "b.wav"));
    full.DataBytes = TWavWriter::MaxDataBytes - 10;
    EXPECT_EQ(full.Write(data.data(), 11), 0u);
    EXPECT_EQ(full.Write(data.data(), 10), 10u);
}

TEST_F(CDFSFileTest, AnAudioTrackTooLargeForAWavFileIsRefused) {
    TFaultyDevice device(100, 2048);
    TCDFSDrive drive;
    drive.Device = &device;
    TCDFSFile track;
    track.Drive = &drive;
    track.ItemFlags = ItemAudioTrack;
    track.Size = static_cast<std::int64_t>(TCDFSFile::MaxWavDataBytes) + 2352;
    TSaveState state;
    const std::filesystem::path target = MakeTempDir("big") / "track.wav";
    EXPECT_FALSE(SaveOne(&track, target, &state));
    EXPECT_FALSE(state.LastError.empty());
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(CDFSFileTest, ColumnsAndReportLinesNameTheSector) {
    TCDFSDrive drive;
    const std::vector<TColumnInfo> columns = drive.SetupColumns();
    ASSERT_EQ(columns.size(), 9u);
    EXPECT_EQ(columns[3].Title, u"Sector");
    EXPECT_EQ(columns[3].Width, 60);
    EXPECT_TRUE(columns[3].TitleEditable);
    EXPECT_EQ(columns[6].Width, 1);
    EXPECT_EQ(columns[8].Title, u"Location");
    EXPECT_NE(drive.GetInfoHeader().find(u"Sector"), std::u16string::npos);
    TCDFSFile file;
    file.Name = u"A.TXT";
    file.Size = 1025;
    file.Extent = 4711;
    const std::u16string line = file.GetInfoLine();
    EXPECT_NE(line.find(u"         2 KB"), std::u16string::npos) << ToUtf8(line);
    EXPECT_NE(line.find(u"4711"), std::u16string::npos) << ToUtf8(line);
}

TEST_F(CDFSFileTest, SmallSectorsHoldNoIsoVolume) {
    TFaultyDevice device(4000, 512);
    TCdTocLayout layout;
    layout.Tracks = {{1, 1, CdControlData, 0}};
    layout.SessionLeadOuts = {4000};
    layout.LeadOutLba = 4000;
    ASSERT_TRUE(FillTocData(layout, device.TocData));
    ASSERT_TRUE(FillFullTocData(layout, device.FullTocData));
    auto drive = Mount(device);
    drive->ShowTree(nullptr);
    EXPECT_EQ(TreeOf(*drive->RootDir), (std::vector<std::string>{"Session 1/", "Session 1/Track 1 (Data)/"}));
    EXPECT_TRUE(LogHas("sectors of 512 bytes hold no ISO 9660 volume"));
}

} // namespace
} // namespace recovery::test
