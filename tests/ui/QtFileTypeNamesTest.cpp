// The desktop's type names for the raw scan's type folders, from the shared MIME database.
#include "ui/QtFileTypeNames.h"

#include "core/raw/RawAnalyser.h"
#include "core/raw/Rawdrive.h"
#include "core/startup/ProgramContext.h"
#include "tests/support/FaultyDevice.h"
#include "tests/ui/UiTestSupport.h"

#include <gtest/gtest.h>

namespace recovery::test {
namespace {

TEST(QtFileTypeNames, KnownExtensionsGetTheirNameUnknownOnesNone) {
    TestApplication();
    ui::TQtFileTypeNames names;
    EXPECT_FALSE(names.TypeName(u"JPG").empty());
    EXPECT_EQ(names.TypeName(u"JPG"), names.TypeName(u"jpg"));
    EXPECT_NE(names.TypeName(u"PNG"), names.TypeName(u"JPG"));
    EXPECT_EQ(names.TypeName(u"QQXZ9"), u"");
    EXPECT_EQ(names.TypeName(u""), u"");
}

TEST(QtFileTypeNames, RawTypeFoldersCarryTheName) {
    TestApplication();
    TProgramContext context;
    ui::TQtFileTypeNames names;
    context.FileTypes = &names;
    std::vector<std::uint8_t> image(64 * 512, 0x11);
    TFaultyDevice device(image, 512);
    TRawdrive volume;
    volume.Device = &device;
    volume.CreateRootDirs();
    TFileSig jpeg;
    jpeg.Extension = "JPG";
    jpeg.Pattern[0].Data = {0xFF, 0xD8, 0xFF};
    TFileSigDataBase base;
    base.LoadFromBytes(EncodeFileSigDataBase({jpeg}));
    base.BuildIndex();
    TRawAnalyser analyser(base, nullptr);
    analyser.AnalyseSecStart(volume, *volume.OtherLostDir);
    const std::vector<std::uint8_t> start = {0xFF, 0xD8, 0xFF, 0, 0};
    analyser.AnalyseSec(device, 3, start);
    analyser.AnalyseSec(device, 4, std::vector<std::uint8_t>(512, 0));
    analyser.AnalyseSecStop(false);
    ASSERT_EQ(volume.OtherLostDir->Children->size(), 1u);
    EXPECT_EQ(volume.OtherLostDir->Children->front()->GetName(), u"JPG, " + names.TypeName(u"JPG"));
}

} // namespace
} // namespace recovery::test
