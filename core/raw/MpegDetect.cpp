#include "core/raw/MpegDetect.h"

namespace recovery {

std::uint32_t MpegAudioFrameLength(std::span<const std::uint8_t> Data) {
    if (Data.size() < 4) {
        return 0;
    }
    const std::uint8_t b1 = Data[1], b2 = Data[2], b3 = Data[3];
    const int version = (b1 >> 3) & 3; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    const int layer = (b1 >> 1) & 3;   // 3 Layer I, 2 Layer II, 1 Layer III
    if (Data[0] != 0xFF || b1 < 0xE0 || version == 1 || layer == 0 || b2 < 0x10 || b2 > 0xEF ||
        ((b2 >> 2) & 3) == 3 || (b3 & 3) == 2) {
        return 0;
    }
    static constexpr int rates[3][3] = {{11025, 12000, 8000}, {22050, 24000, 16000}, {44100, 48000, 32000}};
    static constexpr int v1[3][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    };
    static constexpr int v2[2][15] = {
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
    };
    const int rate = rates[version == 3 ? 2 : (version == 2 ? 1 : 0)][(b2 >> 2) & 3];
    const int index = b2 >> 4;
    const int bitrate = version == 3 ? v1[3 - layer][index] : v2[layer == 3 ? 0 : 1][index];
    const int padding = (b2 >> 1) & 1;
    std::uint32_t length = 0;
    if (layer == 3) {
        length = static_cast<std::uint32_t>((bitrate * 12000 / rate + padding) * 4);
    } else if (layer == 1 && version != 3) {
        length = static_cast<std::uint32_t>(bitrate * 72000 / rate + padding);
    } else {
        length = static_cast<std::uint32_t>(bitrate * 144000 / rate + padding);
    }
    return length > 31 ? length : 0;
}

bool IsId3v1Tag(std::span<const std::uint8_t> Data) {
    if (Data.size() < 128 || Data[0] != 'T' || Data[1] != 'A' || Data[2] != 'G') {
        return false;
    }
    int filler = 0;
    for (std::size_t i = 3; i < 3 + 90; ++i) {
        filler += Data[i] == 0 || Data[i] == ' ' ? 1 : 0;
    }
    return filler > 8;
}

} // namespace recovery
