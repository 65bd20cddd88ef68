#include "core/raw/RawAnalyser.h"

#include "core/diskio/SectorScan.h"
#include "core/model/DriveList.h"
#include "core/raw/RawDirectory.h"
#include "core/raw/RawFile.h"
#include "core/raw/Rawdrive.h"
#include "core/startup/FileTypeNames.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"
#include "core/startup/ProgressModel.h"
#include "tests/support/CompoundFileWriter.h"
#include "tests/support/FaultyDevice.h"

#include <gtest/gtest.h>
#include <map>
#include <string>

namespace recovery {
namespace {

TFileSig Sig(const std::string& Extension, std::vector<std::uint8_t> Bytes) {
    TFileSig sig;
    sig.Extension = Extension;
    sig.Pattern[0].Data = std::move(Bytes);
    return sig;
}

// JPG and PNG without sizes, AVI and a sized "SIZ" type (32-bit size at 4).
TFileSigDataBase TestBase() {
    TFileSig sized = Sig("SIZ", {'S', 'I', 'Z', '!'});
    sized.SizeFieldWidth = 4;
    sized.SizeFieldOffset = 4;
    sized.SizeMultiplier = 1;
    TFileSig avi = Sig("AVI", {'R', 'I', 'F', 'F'});
    avi.Pattern[1].Data = {'A', 'V', 'I', ' '};
    avi.Pattern[1].Offset = 8;
    TFileSig compound = Sig("MOF", {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1});
    TFileSig dflt = Sig("DEF", {'D', 'E', 'F'});
    dflt.DefaultSize = 1000;
    TFileSigDataBase base;
    base.LoadFromBytes(EncodeFileSigDataBase(
        {Sig("JPG", {0xFF, 0xD8, 0xFF}), Sig("PNG", {0x89, 'P', 'N', 'G'}), sized, avi, dflt, compound}));
    base.BuildIndex();
    return base;
}

class RawAnalyserTest : public ::testing::Test {
protected:
    RawAnalyserTest() {
        Context.Options.limitLostMaxSize = false;
        Context.Options.limitLostMinSize = false;
    }

    void Put(std::int64_t Sector, const std::vector<std::uint8_t>& Bytes) {
        std::copy(Bytes.begin(), Bytes.end(), Image.begin() + Sector * 512);
    }

    // Scans sectors First..Last of the image in full-scan mode; the raw drive, or null.
    std::unique_ptr<TRawdrive> Scan(std::int64_t First, std::int64_t Last) {
        Device = std::make_unique<test::TFaultyDevice>(Image, 512);
        TRawAnalyser analyser(Base, nullptr);
        analyser.AnalyseSecStart(*Device);
        TSectorScanSettings settings;
        settings.FirstSector = First;
        settings.LastSector = Last;
        ScanSectors(*Device, settings, [&](std::int64_t Sector, std::span<const std::uint8_t> Data) {
            analyser.AnalyseSec(*Device, Sector, Data);
        });
        analyser.AnalyseSecStop(true);
        return analyser.TakeDrive();
    }

    // Every found file as "folder/name" -> size.
    static std::map<std::string, std::int64_t> Files(const TRawdrive& Drive) {
        std::map<std::string, std::int64_t> files;
        for (const auto& folder : *Drive.RootDir->Children) {
            for (const auto& item : *static_cast<TCustomDirectory&>(*folder).Children) {
                files[ToUtf8(folder->GetName()) + "/" + ToUtf8(item->GetName())] =
                    static_cast<TRawFile&>(*item).Size;
            }
        }
        return files;
    }

    TProgramContext Context;
    TFileSigDataBase Base = TestBase();
    std::vector<std::uint8_t> Image = std::vector<std::uint8_t>(1000 * 512, 0x11);
    std::unique_ptr<test::TFaultyDevice> Device;
};

TEST_F(RawAnalyserTest, FileRunsToTheNextFind) {
    Put(100, {0xFF, 0xD8, 0xFF});
    Put(140, {0xFF, 0xD8, 0xFF});
    Put(990, {0x89, 'P', 'N', 'G'});
    const std::unique_ptr<TRawdrive> drive = Scan(0, 999);
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(Files(*drive), (std::map<std::string, std::int64_t>{{"JPG/sector 100.JPG", 41 * 512},
                                                                  {"JPG/sector 140.JPG", 851 * 512},
                                                                  {"PNG/sector 990.PNG", 10 * 512}}));
    EXPECT_EQ(drive->Name, u"RawFS (3 lost files)");
    EXPECT_EQ(drive->GetFileSystemName(), u"RawFS");
    EXPECT_EQ(drive->PartSectors, 1000);
    EXPECT_EQ(drive->DriveFlags, DriveFromScan);
    const auto& png = static_cast<TRawFile&>(
        *(*static_cast<TCustomDirectory&>(*(*drive->RootDir->Children)[1]).Children)[0]);
    EXPECT_EQ(png.StartSector, 990);
    EXPECT_EQ(png.TypeText, "PNG");
    EXPECT_EQ(png.ItemFlags, ItemLost);
    EXPECT_EQ(png.Drive, drive.get());
}

TEST_F(RawAnalyserTest, SizesFromTheHeaderAndTheDefault) {
    Put(10, {'S', 'I', 'Z', '!', 0x34, 0x12, 0, 0});
    Put(20, {'D', 'E', 'F'});
    Put(30, {0xFF, 0xD8, 0xFF});
    const std::unique_ptr<TRawdrive> drive = Scan(0, 99);
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(Files(*drive), (std::map<std::string, std::int64_t>{{"SIZ/sector 10.SIZ", 0x1234},
                                                                  {"DEF/sector 20.DEF", 1000},
                                                                  {"JPG/sector 30.JPG", 70 * 512}}));
}

TEST_F(RawAnalyserTest, SizeLimitsOfTheOptions) {
    Context.Options.limitLostMaxSize = true;
    Context.Options.LostMaxSize = 8 << 20;
    Context.Options.limitLostMinSize = true;
    Context.Options.LostMinSize = 4096;
    Put(10, {'S', 'I', 'Z', '!', 0, 0, 0x40, 0x01}); // 20 MiB
    Put(20, {0xFF, 0xD8, 0xFF});
    Put(21, {0xFF, 0xD8, 0xFF});
    const std::unique_ptr<TRawdrive> drive = Scan(0, 99);
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(Files(*drive), (std::map<std::string, std::int64_t>{{"SIZ/sector 10.SIZ", 8 << 20},
                                                                  {"JPG/sector 20.JPG", 4096},
                                                                  {"JPG/sector 21.JPG", 79 * 512}}));
}

// JPEG signatures inside a video are its frames; the next other find ends the video.
TEST_F(RawAnalyserTest, JpegInsideAviIsIgnored) {
    Put(10, {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '});
    Put(15, {0xFF, 0xD8, 0xFF});
    Put(30, {0x89, 'P', 'N', 'G'});
    Put(40, {0xFF, 0xD8, 0xFF});
    const std::unique_ptr<TRawdrive> drive = Scan(0, 49);
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(Files(*drive), (std::map<std::string, std::int64_t>{{"AVI/sector 10.AVI", 21 * 512},
                                                                  {"PNG/sector 30.PNG", 11 * 512},
                                                                  {"JPG/sector 40.JPG", 10 * 512}}));
}

// Compound files are typed by their streams and move to the folder of their type; one that names no
// known stream stays a MOF.
TEST_F(RawAnalyserTest, CompoundFilesAreTypedByTheirStreams) {
    Put(10, test::CompoundFile(
                {{u"\x01CompObj", 2, {1, 2}}, {u"WordDocument", 2, std::vector<std::uint8_t>(5000, 3)}}));
    Put(40, test::CompoundFile({{u"Workbook", 2, {1}}}));
    Put(60, test::CompoundFile({{u"Something", 2, {1}}}));
    const std::unique_ptr<TRawdrive> drive = Scan(0, 99);
    ASSERT_NE(drive, nullptr);
    const std::map<std::string, std::int64_t> files = Files(*drive);
    EXPECT_EQ(files.count("DOC/sector 10.DOC"), 1u);
    EXPECT_EQ(files.count("XLS/sector 40.XLS"), 1u);
    EXPECT_EQ(files.count("MOF/sector 60.MOF"), 1u);
    EXPECT_EQ(files.size(), 3u);
}

// A progress window that records each phase's texts and cancels at the first file of a chosen phase.
class TPhaseRecorder : public TProgressModel {
public:
    TPhaseRecorder() : TProgressModel(Ticks) {}
    void SetStatusTexts(const std::u16string& Caption, const std::u16string& Text1,
                        const std::u16string& Text4, const std::u16string& Text3,
                        const std::u16string& Text2) override {
        TProgressModel::SetStatusTexts(Caption, Text1, Text4, Text3, Text2);
        if (!Text1.empty()) {
            Phases.push_back(ToUtf8(Text4) + ": " + ToUtf8(Text1) + " (" + std::to_string(Total()) + ")");
            if (Text1 == CancelIn) {
                Cancel();
            }
        }
    }
    struct TTicks : IClock {
        std::int64_t TickMs() override { return Now_ += 1000; }
        TLocalTime Now() override { return {}; }
        std::int64_t Now_ = 0;
    } Ticks;
    std::vector<std::string> Phases;
    std::u16string CancelIn;
};

TEST_F(RawAnalyserTest, PhasesAfterTheScanShowTheirTextsAndStopAtCancel) {
    Put(10, test::CompoundFile({{u"Workbook", 2, {1}}}));
    Put(100, {0xFF, 0xD8, 0xFF}); // JPEGs without an end: their walks fail
    Put(200, {0xFF, 0xD8, 0xFF});
    TPhaseRecorder progress;
    progress.CancelIn = u"Finding where the files end...";
    Context.Progress = &progress;
    const std::unique_ptr<TRawdrive> drive = Scan(0, 299);
    Context.Progress = nullptr;
    ASSERT_NE(drive, nullptr);
    // Three phases are on (ZIP, compound files, file ends); there is no ZIP folder to walk.
    EXPECT_EQ(progress.Phases, (std::vector<std::string>{
                                   "Phase 1 of 3: Detecting .MOF files (mainly Office files) (1)",
                                   "Phase 2 of 3: Finding where the files end... (2)",
                               }));
    std::map<std::string, std::uint32_t> conditions;
    for (const auto& folder : *drive->RootDir->Children) {
        for (const auto& item : *static_cast<TCustomDirectory&>(*folder).Children) {
            conditions[ToUtf8(item->GetName())] = item->Condition;
        }
    }
    EXPECT_EQ(conditions["sector 10.XLS"], ConditionGood);
    // Cancelled at the first file of the last phase: no file was walked, sizes stay the scan's.
    EXPECT_EQ(conditions["sector 100.JPG"], ConditionUnknown);
    EXPECT_EQ(conditions["sector 200.JPG"], ConditionUnknown);
}

// MPEG audio frames from sector 4000 end 76 bytes into sector 5000; an ID3v1 tag follows at 200.
TEST_F(RawAnalyserTest, Mp3EndsAtItsId3Tag) {
    Context.Options.FindMPEGAudio = true;
    Image.assign(6000 * 512, 0);
    for (std::size_t frame = 0; frame < 1228; ++frame) {
        Put(4000, {});
        const std::size_t at = 4000 * 512 + frame * 417;
        Image[at] = 0xFF, Image[at + 1] = 0xFB, Image[at + 2] = 0x90, Image[at + 3] = 0x00;
    }
    std::vector<std::uint8_t> tag(128, ' ');
    const std::string title = "Night / Day";
    std::copy(title.begin(), title.end(), tag.begin() + 3);
    tag[0] = 'T', tag[1] = 'A', tag[2] = 'G';
    std::copy(tag.begin(), tag.end(), Image.begin() + 5000 * 512 + 200);
    const std::unique_ptr<TRawdrive> drive = Scan(0, 5999);
    ASSERT_NE(drive, nullptr);
    // The title passes the safe-leaf-name function: the slash is no folder.
    EXPECT_EQ(Files(*drive),
              (std::map<std::string, std::int64_t>{{"MP3/Night _ Day.MP3", 1000 * 512 + 200 + 128}}));
}

// An MPEG-2 program stream 37 bytes into sector 100: 50 packs of one packet each, then the end code.
TEST_F(RawAnalyserTest, ProgramStreamRunsToItsEndCode) {
    Context.Options.FindMPEGVideo = true;
    std::vector<std::uint8_t> stream;
    for (int pack = 0; pack < 50; ++pack) {
        const std::vector<std::uint8_t> header = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 1, 0x89, 0xC3, 0xF8};
        stream.insert(stream.end(), header.begin(), header.end());
        const std::vector<std::uint8_t> packet = {0, 0, 1, 0xE0, 2028 >> 8, 2028 & 0xFF};
        stream.insert(stream.end(), packet.begin(), packet.end());
        stream.insert(stream.end(), 2028, static_cast<std::uint8_t>(pack));
    }
    stream.insert(stream.end(), {0, 0, 1, 0xB9});
    Image.assign(1000 * 512, 0);
    std::copy(stream.begin(), stream.end(), Image.begin() + 100 * 512 + 37);
    const std::unique_ptr<TRawdrive> drive = Scan(0, 999);
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(Files(*drive), (std::map<std::string, std::int64_t>{
                                 {"MPG/sector 100.MPG", 37 + static_cast<std::int64_t>(stream.size())}}));
}

// A PDF whose walked end lies past the next find (a JPEG at a sector boundary inside it) keeps that
// end: the inner JPEG is a find of its own but does not cut the PDF.
TEST_F(RawAnalyserTest, VerifiedEndHoldsPastTheNextFind) {
    TFileSig pdf = Sig("PDF", {'%', 'P', 'D', 'F', '-'});
    TFileSigDataBase base;
    base.LoadFromBytes(EncodeFileSigDataBase({Sig("JPG", {0xFF, 0xD8, 0xFF}), pdf}));
    base.BuildIndex();
    Base = std::move(base);
    std::string text = "%PDF-1.4\n1 0 obj\n<< /Length 3000 >>\nstream\n";
    text.resize(2 * 512, ' '); // the stream's data starts at sector 12 with a JPEG's first bytes
    text += std::string("\xFF\xD8\xFF\xE0", 4) + std::string(3000, 'j') + "\nendstream\nendobj\n";
    const std::size_t xref = text.size();
    text +=
        "xref\n0 1\n0000000000 65535 f \ntrailer\n<< >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    Put(10, std::vector<std::uint8_t>(text.begin(), text.end()));
    const std::unique_ptr<TRawdrive> drive = Scan(0, 49);
    ASSERT_NE(drive, nullptr);
    const std::map<std::string, std::int64_t> files = Files(*drive);
    EXPECT_EQ(files.at("PDF/sector 10.PDF"), static_cast<std::int64_t>(text.size()));
    EXPECT_EQ(files.count("JPG/sector 12.JPG"), 1u);
}

TEST_F(RawAnalyserTest, NothingFoundAddsNoDrive) {
    TDriveList list;
    Device = std::make_unique<test::TFaultyDevice>(Image, 512);
    TRawAnalyser analyser(Base, &list);
    analyser.AnalyseSecStart(*Device);
    for (std::int64_t sector = 0; sector < 100; ++sector) {
        analyser.AnalyseSec(
            *Device, sector,
            std::span<const std::uint8_t>(Image).subspan(static_cast<std::size_t>(sector) * 512, 512));
    }
    analyser.AnalyseSecStop(true);
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(analyser.DrivesAdded, 0);
    EXPECT_EQ(analyser.TakeDrive(), nullptr);

    Put(5, {0xFF, 0xD8, 0xFF});
    TRawAnalyser second(Base, &list);
    second.AnalyseSecStart(*Device);
    second.AnalyseSec(*Device, 5, std::span<const std::uint8_t>(Image).subspan(5 * 512, 512));
    second.AnalyseSecStop(true);
    EXPECT_EQ(list.Count(), 1u);
    EXPECT_EQ(second.DrivesAdded, 1);
    EXPECT_EQ(second.FilesFound(), 1);
    EXPECT_EQ(second.DirsFound(), 1);
}

// A drive's lost-data search: the files go into the folder given, at sectors of that drive.
TEST_F(RawAnalyserTest, DriveScanFillsTheGivenFolder) {
    Device = std::make_unique<test::TFaultyDevice>(Image, 512);
    TRawdrive volume;
    volume.Device = Device.get();
    volume.PartOfs = 100;
    volume.CreateRootDirs();
    TRawAnalyser analyser(Base, nullptr);
    analyser.AnalyseSecStart(volume, *volume.OtherLostDir);
    const std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0, 0};
    analyser.AnalyseSec(*Device, 7, jpeg);
    analyser.AnalyseSec(*Device, 8, std::vector<std::uint8_t>(512, 0));
    analyser.AnalyseSecStop(false);
    ASSERT_EQ(volume.OtherLostDir->Children->size(), 1u);
    const auto& folder = static_cast<TCustomDirectory&>(*volume.OtherLostDir->Children->front());
    EXPECT_EQ(folder.GetName(), u"JPG");
    ASSERT_EQ(folder.Children->size(), 1u);
    const auto& file = static_cast<TRawFile&>(*folder.Children->front());
    EXPECT_EQ(file.StartSector, 7);
    EXPECT_EQ(file.Size, 2 * 512);
    EXPECT_EQ(file.Drive, &volume);
    EXPECT_TRUE(volume.RootDir->Children == std::nullopt || volume.RootDir->Children->empty());
}

} // namespace
} // namespace recovery

namespace recovery {
namespace {

// The desktop knows JPG and PNG, not the sized test type.
class TTestTypeNames : public IFileTypeNames {
public:
    std::u16string TypeName(const std::u16string& Extension) override {
        return Extension == u"JPG" ? u"JPEG image" : Extension == u"PNG" ? u"PNG image" : u"";
    }
};

TEST_F(RawAnalyserTest, TypeFoldersCarryTheDesktopsTypeNamesOnceAcrossScans) {
    TTestTypeNames names;
    Context.FileTypes = &names;
    Device = std::make_unique<test::TFaultyDevice>(Image, 512);
    TRawdrive volume;
    volume.Device = Device.get();
    volume.CreateRootDirs();
    const std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0, 0};
    const std::vector<std::uint8_t> sized = {'S', 'I', 'Z', '!', 0, 2, 0, 0};
    const std::vector<std::uint8_t> blank(512, 0);
    // Two searches into the same folder, as a lost-data search run twice does.
    for (const std::int64_t at : {7, 20}) {
        TRawAnalyser analyser(Base, nullptr);
        analyser.AnalyseSecStart(volume, *volume.OtherLostDir);
        analyser.AnalyseSec(*Device, at, jpeg);
        analyser.AnalyseSec(*Device, at + 1, sized);
        analyser.AnalyseSec(*Device, at + 2, blank);
        analyser.AnalyseSecStop(false);
    }
    Context.FileTypes = nullptr;
    std::map<std::string, std::size_t> folders;
    for (const auto& folder : *volume.OtherLostDir->Children) {
        folders[ToUtf8(folder->GetName())] = static_cast<TCustomDirectory&>(*folder).Children->size();
    }
    EXPECT_EQ(folders, (std::map<std::string, std::size_t>{{"JPG, JPEG image", 2}, {"SIZ", 2}}));
}

} // namespace
} // namespace recovery
