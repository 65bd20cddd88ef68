// Fuzzes the partition walk: the input is the first sectors of a partitioned disk, so entries, extended
// chains and the volumes they point to are all attacker-chosen.
#include "core/diskio/Device.h"
#include "core/model/DriveList.h"
#include "core/startup/ProgramContext.h"

#include <cstdint>
#include <vector>

namespace {

class TMemoryDevice final : public recovery::TDevice {
public:
    explicit TMemoryDevice(std::vector<std::uint8_t> Image) : Bytes(std::move(Image)) {
        BytesPerSec = 512;
        TotalSec = 1 << 20;
        InfoFlags = recovery::InfoHasPartitionTable;
    }
    // Sector s of the disk is the input's sector s modulo its length, so far-away tables exist too.
    bool ReadSectors(std::uint32_t Count, std::span<std::uint8_t> Buffer, std::int64_t Sector) override {
        const std::size_t sectors = Bytes.size() / 512;
        for (std::uint32_t i = 0; i < Count; ++i) {
            const std::size_t from = static_cast<std::size_t>(Sector + i) % sectors * 512;
            std::copy_n(Bytes.begin() + static_cast<std::ptrdiff_t>(from), 512, Buffer.begin() + i * 512);
        }
        return true;
    }
    bool WriteSectors(std::uint32_t, std::span<const std::uint8_t>, std::uint8_t, std::int64_t) override {
        return false;
    }
    std::vector<std::uint8_t> Bytes;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    recovery::TProgramContext context;
    context.DebugLevel = 0;
    std::vector<std::uint8_t> image(Data, Data + Size);
    image.resize((std::max<std::size_t>(image.size(), 512) + 511) / 512 * 512, 0);
    TMemoryDevice device(image);
    recovery::TDriveList drives;
    drives.DetectDrives(device);
    return 0;
}
