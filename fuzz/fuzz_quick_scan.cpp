// Fuzzes the quick scan's sector tests: the input's sectors repeat over a disk of 64 Ki sectors, so the
// walk meets boot sectors, their FAT32 and NTFS copies and extended boot records at every boundary it
// visits, and mounts what it finds as lost drives.
#include "core/diskio/Device.h"
#include "core/diskio/QuickScan.h"
#include "core/model/DriveList.h"
#include "core/model/LostDriveSearch.h"
#include "core/startup/ProgramContext.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

class TRepeatingDevice final : public recovery::TDevice {
public:
    explicit TRepeatingDevice(std::vector<std::uint8_t> Image) : Bytes(std::move(Image)) {
        BytesPerSec = 512;
        TotalSec = 1 << 16;
        InfoFlags = recovery::InfoIsImageFile;
    }
    bool ReadSectors(std::uint32_t Count, std::span<std::uint8_t> Buffer, std::int64_t Sector) override {
        const std::size_t sectors = Bytes.size() / 512;
        for (std::uint32_t i = 0; i < Count; ++i) {
            const std::size_t from = static_cast<std::size_t>(Sector + i) % sectors * 512;
            std::copy_n(Bytes.begin() + static_cast<std::ptrdiff_t>(from), 512,
                        Buffer.begin() + static_cast<std::ptrdiff_t>(i) * 512);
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
    if (Size > 64 * 512) {
        return 0;
    }
    recovery::TProgramContext context;
    context.DebugLevel = 0;
    std::vector<std::uint8_t> image(Data, Data + Size);
    image.resize((std::max<std::size_t>(image.size(), 512) + 511) / 512 * 512, 0);
    const recovery::TQuickScanGeometry geometry;
    for (std::size_t at = 0; at < image.size(); at += 512) {
        (void)recovery::IsEPBR(std::span<const std::uint8_t>(image.data() + at, 512), geometry, 1 << 16);
    }
    TRepeatingDevice device(std::move(image));
    recovery::TDriveList drives;
    recovery::FindLostDrivesQuick(drives, device, 0, device.TotalSec - 1, nullptr);
    return 0;
}
