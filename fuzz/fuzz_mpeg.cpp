// Fuzzes the MPEG detectors: the audio frame-length test and the ID3v1 test at every offset of the
// input, and the raw scan's audio and video detection over the input as consecutive sectors.
#include "core/raw/FileSigDataBase.h"
#include "core/raw/MpegDetect.h"
#include "core/raw/RawAnalyser.h"
#include "core/startup/ProgramContext.h"
#include "fuzz/MemoryDevice.h"

#include <cstdint>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    if (Size > 64 * 1024) {
        return 0;
    }
    const std::vector<std::uint8_t> bytes(Data, Data + Size);
    const std::span<const std::uint8_t> all(bytes);
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        (void)recovery::MpegAudioFrameLength(all.subspan(at));
    }
    for (std::size_t at = 0; at + 128 <= bytes.size() || at == 0; at += 128) {
        (void)recovery::IsId3v1Tag(all.subspan(at));
        if (bytes.size() < 128) {
            break;
        }
    }
    // The detectors of the raw scan, with an empty signature database: only MPEG finds are made.
    recovery::TProgramContext context;
    context.DebugLevel = 0;
    std::vector<std::uint8_t> image(bytes);
    image.resize((image.size() + 511) / 512 * 512 + 512, 0);
    recovery::fuzz::TMemoryDevice device(image);
    static const recovery::TFileSigDataBase base = [] {
        recovery::TFileSigDataBase empty;
        empty.BuildIndex();
        return empty;
    }();
    recovery::TRawAnalyser analyser(base, nullptr);
    analyser.ForceMPEGAudio = true;
    analyser.ForceMPEGVideo = true;
    analyser.AnalyseSecStart(device);
    for (std::int64_t sector = 0; sector < device.TotalSec; ++sector) {
        analyser.AnalyseSec(device, sector, std::span<const std::uint8_t>(image.data() + sector * 512, 512));
    }
    analyser.AnalyseSecStop(false);
    return 0;
}
