// The full-scan loop: reads a sector range of a device once, front to back, in large sequential chunks
// with a read-ahead behind each chunk, and hands every sector to a visitor together with the bytes that
// follow it in the buffer (the sector and its read-ahead), without copying. The analysers of a scan
// (the raw signature scan now, the lost-drive search's file-system analysers too) are such visitors.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace recovery {

class IProgress;
class TDevice;

struct TSectorScanSettings {
    std::int64_t FirstSector = 0;
    std::int64_t LastSector = 0; // inclusive; clipped to the device's end
    std::uint32_t ChunkSectors = 2048;
    std::uint32_t ReadAheadSectors = 64;
    // Polled once per chunk: progress by the chunk's sectors, cancel and the status texts.
    IProgress* Progress = nullptr;
    std::function<void(std::int64_t Sector)> StatusTexts;
    // Polls the progress after every sector instead (the lost-drive search stops within one sector).
    bool PollEverySector = false;
};

enum class TSectorScanEnd : std::uint8_t { Done, ReadFailed, Cancelled, EmptyRange };

struct TSectorScanResult {
    TSectorScanEnd End = TSectorScanEnd::Done;
    std::int64_t SectorsScanned = 0;
    std::int64_t NextSector = 0; // the first sector not handed to the visitor
};

// Data starts at Sector and holds the bytes read behind it (at least one sector, at most the sector,
// the rest of the chunk and the read-ahead, never past LastSector).
using TSectorVisitor = std::function<void(std::int64_t Sector, std::span<const std::uint8_t> Data)>;

// Device caching is off during the scan (each sector is read once) and restored after it. A chunk that
// cannot be read ends the scan (the device's read-error handling has had its say by then).
TSectorScanResult ScanSectors(TDevice& Device, const TSectorScanSettings& Settings,
                              const TSectorVisitor& Visit);

} // namespace recovery
