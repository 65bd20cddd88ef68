#include "core/raw/MpegDetect.h"

#include <gtest/gtest.h>
#include <vector>

namespace recovery {
namespace {

TEST(MpegDetect, FrameLengths) {
    struct TCase {
        const char* Name;
        std::vector<std::uint8_t> Header;
        std::uint32_t Length;
    };
    const std::vector<TCase> cases = {
        {"MPEG-1 Layer III 128 kbit/s 44.1 kHz", {0xFF, 0xFB, 0x90, 0x00}, 417},
        {"with padding", {0xFF, 0xFB, 0x92, 0x00}, 418},
        {"MPEG-1 Layer II 192 kbit/s 48 kHz", {0xFF, 0xFD, 0xA4, 0x00}, 576},
        {"MPEG-1 Layer I 384 kbit/s 32 kHz", {0xFF, 0xFF, 0xC8, 0x00}, 576},
        {"MPEG-2 Layer III 64 kbit/s 22.05 kHz: 576 samples", {0xFF, 0xF3, 0x80, 0x00}, 208},
        {"MPEG-2.5 Layer III 32 kbit/s 8 kHz", {0xFF, 0xE3, 0x48, 0x00}, 288},
        {"MPEG-2 Layer II 64 kbit/s 24 kHz", {0xFF, 0xF5, 0x84, 0x00}, 384},
        {"reserved version", {0xFF, 0xEB, 0x90, 0x00}, 0},
        {"reserved layer", {0xFF, 0xF9, 0x90, 0x00}, 0},
        {"free bitrate", {0xFF, 0xFB, 0x00, 0x00}, 0},
        {"bad bitrate", {0xFF, 0xFB, 0xF0, 0x00}, 0},
        {"reserved rate", {0xFF, 0xFB, 0x9C, 0x00}, 0},
        {"reserved emphasis", {0xFF, 0xFB, 0x90, 0x02}, 0},
        {"no sync", {0xFE, 0xFB, 0x90, 0x00}, 0},
        {"three bytes only", {0xFF, 0xFB, 0x90}, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(MpegAudioFrameLength(c.Header), c.Length);
    }
}

TEST(MpegDetect, Id3v1Tags) {
    std::vector<std::uint8_t> tag(128, ' ');
    tag[0] = 'T', tag[1] = 'A', tag[2] = 'G';
    EXPECT_TRUE(IsId3v1Tag(tag));
    std::vector<std::uint8_t> full(128, 'x');
    full[0] = 'T', full[1] = 'A', full[2] = 'G';
    EXPECT_FALSE(IsId3v1Tag(full));
    tag.pop_back();
    EXPECT_FALSE(IsId3v1Tag(tag));
}

} // namespace
} // namespace recovery
