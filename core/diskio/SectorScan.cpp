#include "core/diskio/SectorScan.h"

#include "core/diskio/Device.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/Progress.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace recovery {

TSectorScanResult ScanSectors(TDevice& Device, const TSectorScanSettings& Settings,
                              const TSectorVisitor& Visit) {
    TSectorScanResult result;
    const std::int64_t bytesPerSec = Device.BytesPerSec;
    const std::int64_t last = std::min(Settings.LastSector, Device.TotalSec - 1);
    result.NextSector = Settings.FirstSector;
    if (bytesPerSec == 0 || Settings.FirstSector < 0 || Settings.FirstSector > last ||
        Settings.ChunkSectors == 0) {
        result.End = TSectorScanEnd::EmptyRange;
        return result;
    }
    const std::int64_t chunk = Settings.ChunkSectors;
    const std::int64_t readAhead = Settings.ReadAheadSectors;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>((chunk + readAhead) * bytesPerSec));
    const bool cacheBefore = Device.SetCacheEnabled(false);

    std::int64_t sector = Settings.FirstSector;
    std::int64_t held = 0; // sectors from `sector` on already in the buffer (the last read-ahead)
    while (sector <= last) {
        const std::int64_t remaining = last - sector + 1;
        const std::int64_t wanted = std::min(chunk + readAhead, remaining);
        if (held < wanted) {
            const std::size_t at = static_cast<std::size_t>(held * bytesPerSec);
            const auto count = static_cast<std::uint32_t>(wanted - held);
            const std::span<std::uint8_t> into(buffer.data() + at, static_cast<std::size_t>(count) *
                                                                       static_cast<std::size_t>(bytesPerSec));
            if (!Device.ReadSec(count, into, true, sector + held)) {
                LogMsg(Format("ScanSectors: reading %d sectors at %d failed; the scan ends here",
                              {count, sector + held}));
                result.End = TSectorScanEnd::ReadFailed;
                break;
            }
        }
        std::int64_t count = std::min(chunk, remaining);
        const std::size_t valid = static_cast<std::size_t>(wanted * bytesPerSec);
        const bool perSector = Settings.PollEverySector && Settings.Progress != nullptr;
        bool cancelled = false;
        for (std::int64_t i = 0; i < count; ++i) {
            const std::size_t at = static_cast<std::size_t>(i * bytesPerSec);
            Visit(sector + i, std::span<const std::uint8_t>(buffer.data() + at, valid - at));
            if (perSector) {
                Settings.Progress->Advance(1);
                if (Settings.Progress->UpdateDue() && Settings.StatusTexts) {
                    Settings.StatusTexts(sector + i + 1);
                }
                if (Settings.Progress->Cancelled()) {
                    cancelled = true;
                    count = i + 1;
                    break;
                }
            }
        }
        sector += count;
        result.SectorsScanned += count;
        result.NextSector = sector;
        if (cancelled) {
            result.End = TSectorScanEnd::Cancelled;
            break;
        }
        // The read-ahead belongs to the next chunk: it moves to the front of the buffer.
        held = wanted - count;
        if (held > 0) {
            std::memmove(buffer.data(), buffer.data() + count * bytesPerSec,
                         static_cast<std::size_t>(held * bytesPerSec));
        }
        if (Settings.Progress != nullptr && !perSector) {
            Settings.Progress->Advance(count);
            if (Settings.Progress->UpdateDue() && Settings.StatusTexts) {
                Settings.StatusTexts(sector);
            }
            if (Settings.Progress->Cancelled()) {
                result.End = TSectorScanEnd::Cancelled;
                break;
            }
        }
    }
    Device.SetCacheEnabled(cacheBefore);
    return result;
}

} // namespace recovery
