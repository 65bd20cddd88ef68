// Fuzzes the two parsers of CD images: with a first byte below 128 the rest is an ISO file whose
// sessions are looked for in memory; otherwise it is a CUE sheet beside a small BIN file, opened and
// read in full as data and as audio. Nothing may crash, loop or allocate without bound.
#include "core/diskio/CDImageDevice.h"
#include "core/startup/ProgramContext.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    recovery::TProgramContext context;
    context.DebugLevel = 0;
    if (Size == 0) {
        return 0;
    }
    const std::span<const std::uint8_t> rest(Data + 1, Size - 1);
    if (Data[0] < 128) {
        const auto total = static_cast<std::int64_t>(rest.size() / 2048);
        recovery::FindIsoSessions(
            total, [&](std::int64_t Sector, std::uint32_t Count, std::span<std::uint8_t> Out) {
                if (Sector < 0 || Sector > total || Count > total - Sector ||
                    std::size_t{Count} * 2048 > Out.size()) {
                    return false;
                }
                std::memcpy(Out.data(), rest.data() + Sector * 2048, std::size_t{Count} * 2048);
                return true;
            });
        return 0;
    }
    static const std::filesystem::path folder = [] {
        const std::filesystem::path made =
            std::filesystem::temp_directory_path() / ("fuzz-cd-" + std::to_string(::getpid()));
        std::filesystem::create_directories(made);
        std::ofstream(made / "DISC.BIN", std::ios::binary) << std::string(5 * 2352 + 100, '\x11');
        return made;
    }();
    std::ofstream(folder / "sheet.cue", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(rest.data()), static_cast<std::streamsize>(rest.size()));
    recovery::TCDImageDevice device;
    if (device.OpenCdImage(folder / "sheet.cue") && device.TotalSec > 0 && device.TotalSec < 4096) {
        const auto count = static_cast<std::uint32_t>(device.TotalSec);
        std::vector<std::uint8_t> buffer(std::size_t{count} * 2352);
        device.ReadSectors(count, buffer, 0);
        device.ReadAudioSectors(0, count, buffer);
    }
    return 0;
}
