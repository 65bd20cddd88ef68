#include "core/cdfs/WavWriter.h"

#include "core/diskio/ByteReader.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/NativeText.h"

#include <array>
#include <cstring>

namespace recovery {

namespace {

// "RIFF" size "WAVE", "fmt " 18 and the PCM format record with its extra-size field, "data" size.
std::array<std::uint8_t, TWavWriter::HeaderBytes> Header(std::uint64_t DataBytes) {
    std::array<std::uint8_t, TWavWriter::HeaderBytes> h{};
    const auto put4cc = [&h](std::size_t At, const char* Code) { std::memcpy(h.data() + At, Code, 4); };
    put4cc(0, "RIFF");
    PutLE32(h, 4, static_cast<std::uint32_t>(TWavWriter::HeaderBytes - 8 + DataBytes));
    put4cc(8, "WAVE");
    put4cc(12, "fmt ");
    PutLE32(h, 16, 18);
    PutLE16(h, 20, 1);      // PCM
    PutLE16(h, 22, 2);      // channels
    PutLE32(h, 24, 44100);  // samples per second
    PutLE32(h, 28, 176400); // average bytes per second
    PutLE16(h, 32, 4);      // block alignment
    PutLE16(h, 34, 16);     // bits per sample
    PutLE16(h, 36, 0);      // extra format bytes
    put4cc(38, "data");
    PutLE32(h, 42, static_cast<std::uint32_t>(DataBytes));
    return h;
}

} // namespace

bool TWavWriter::CreateWaveFile(const std::filesystem::path& FileName) {
    DataBytes = 0;
    Open = false;
    const Result<void> created = File.Create(FileName);
    if (!created.Ok()) {
        LogMsgTimed(Format("TWavWriter.CreateWaveFile: could not open %s", {PathToUtf16(FileName)}));
        return false;
    }
    // The sizes are written again when the file is finished.
    const std::array<std::uint8_t, HeaderBytes> header = Header(0);
    if (!File.Write(header.data(), header.size())) {
        LogMsg("TWavWriter.CreateWaveFile: mmioWrite error");
        File.Close();
        return false;
    }
    Open = true;
    return true;
}

std::size_t TWavWriter::Write(const std::uint8_t* Buffer, std::size_t Count) {
    if (!Open || Count > MaxDataBytes - DataBytes) {
        return 0;
    }
    if (!File.Write(Buffer, Count)) {
        return 0;
    }
    DataBytes += Count;
    return Count;
}

bool TWavWriter::FinalizeFileWrite() {
    if (!Open) {
        return false;
    }
    Open = false;
    const std::array<std::uint8_t, HeaderBytes> header = Header(DataBytes);
    if (!File.WriteAt(0, header.data(), header.size())) {
        LogMsg(Format("TWavWriter.FinalizeFileWrite: mmioAscend riff chunk error %d", {1}));
        File.Close();
        return false;
    }
    return File.Close();
}

} // namespace recovery
