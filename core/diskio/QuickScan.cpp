#include "core/diskio/QuickScan.h"

#include "core/config/Translation.h"
#include "core/diskio/ByteReader.h"
#include "core/diskio/Device.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/Progress.h"

#include <algorithm>
#include <array>
#include <vector>

namespace recovery {

namespace {

// The smallest multiple of Base strictly above Sector.
std::int64_t NextMultiple(std::int64_t Sector, std::int64_t Base) {
    return (Sector / Base + 1) * Base;
}

// Restores the device's cache switch on every way out.
class TCacheOff {
public:
    explicit TCacheOff(TDevice& Device) : Device(Device), Before(Device.SetCacheEnabled(false)) {}
    ~TCacheOff() { Device.SetCacheEnabled(Before); }
    TCacheOff(const TCacheOff&) = delete;
    TCacheOff& operator=(const TCacheOff&) = delete;

private:
    TDevice& Device;
    bool Before;
};

} // namespace

TQuickScanGeometry TQuickScanGeometry::ForDevice(const TDevice& Device) {
    TQuickScanGeometry geometry;
    const bool image = (Device.InfoFlags & InfoIsImageFile) != 0;
    if (image || Device.SecPerTrack == 0 || Device.Heads == 0) {
        return geometry;
    }
    geometry.SecPerTrack = Device.SecPerTrack;
    geometry.SecPerCyl = static_cast<std::int64_t>(Device.SecPerTrack) * Device.Heads;
    if (geometry.SecPerCyl != StandardSecPerCyl) {
        geometry.ExtraSecPerCyl = StandardSecPerCyl;
    }
    return geometry;
}

std::int64_t TQuickScanGeometry::NextSector(std::int64_t Sector, bool AfterEPBR) const {
    if (Sector < static_cast<std::int64_t>(SecPerTrack)) {
        return SecPerTrack;
    }
    if (AfterEPBR) {
        return Sector + SecPerTrack;
    }
    std::int64_t next = std::min(NextMultiple(Sector, AlignSectors), NextMultiple(Sector, SecPerCyl));
    if (ExtraSecPerCyl > 0) {
        next = std::min(next, NextMultiple(Sector, ExtraSecPerCyl));
        // The first track of the standard geometry too.
        if (Sector < StandardSecPerTrack) {
            next = std::min<std::int64_t>(next, StandardSecPerTrack);
        }
    }
    return next;
}

bool IsEPBR(std::span<const std::uint8_t> Sector, const TQuickScanGeometry& Geometry, std::int64_t TotalSec) {
    if (Sector.size() < 512) {
        return false;
    }
    TByteReader reader(Sector);
    if (reader.U16At(510) != 0xAA55) {
        return false;
    }
    std::int64_t total = 0;
    for (std::size_t entry = 0; entry < 4; ++entry) {
        const std::size_t at = 446 + 16 * entry;
        if (reader.U8At(at + 4) == 0) {
            continue;
        }
        const std::int64_t start = reader.U32At(at + 8);
        const std::int64_t inCylinder = start % Geometry.SecPerCyl;
        const std::uint8_t startSector = reader.U8At(at + 2) & 0x3F;
        const std::uint8_t startHead = reader.U8At(at + 1);
        if (reader.U8At(at) != 0 || (inCylinder != 0 && inCylinder != Geometry.SecPerTrack) ||
            startSector > 1 || startHead > 1) {
            return false;
        }
        total += reader.U32At(at + 12);
    }
    return total != 0 && total <= TotalSec;
}

std::span<const std::uint8_t> TQuickScanWindow::At(std::int64_t Sector) const {
    if (Sector < First || Sector - First >= Count) {
        return {};
    }
    const std::size_t at = static_cast<std::size_t>(Sector - First) * BytesPerSec;
    const std::size_t length = std::max<std::size_t>(BytesPerSec, 512);
    if (at > Bytes.size() || length > Bytes.size() - at) {
        return {};
    }
    return Bytes.subspan(at, length);
}

TQuickScanResult RunQuickScan(TDevice& Device, std::int64_t StartSec, std::int64_t EndSec,
                              IProgress* Progress, const TQuickScanProbe& Probe) {
    TQuickScanResult result;
    LogMsg(Format("TDevice.FindLostDrivesQuick: entered - scanning on %s, %d sectors",
                  {Device.Name, Device.TotalSec}));
    if (EndSec >= Device.TotalSec) {
        EndSec = Device.TotalSec - 1;
    }
    if (Device.BytesPerSec == 0 || StartSec < 0 || StartSec >= EndSec) {
        LogMsg("TDevice.FindLostDrivesQuick: endsec<=startsec => error, exiting");
        result.EmptyRange = true;
        return result;
    }
    const TQuickScanGeometry geometry = TQuickScanGeometry::ForDevice(Device);
    LogMsg(Format("TDevice.FindLostDrivesQuick: secPercyl=%d, totalsec=%d, secPerTrack=%d, extraSecPerCyl=%d",
                  {geometry.SecPerCyl, Device.TotalSec, geometry.SecPerTrack, geometry.ExtraSecPerCyl}));
    const std::uint32_t bytesPerSec = Device.BytesPerSec;
    constexpr std::int64_t windowSectors = QuickScanBefore + 1 + QuickScanAfter;
    // Zeroed before each read and at least 4096 bytes, so a short sector never shows stale bytes.
    std::vector<std::uint8_t> buffer(
        std::max<std::size_t>(static_cast<std::size_t>(windowSectors) * bytesPerSec + 512, 4096));
    const TCacheOff cacheOff(Device);

    const std::u16string caption = TR("Find logical drives - Please wait...");
    if (Progress != nullptr) {
        Progress->StartStatus(caption, u"", true, true, true);
        Progress->SetTotal(EndSec - StartSec + 1);
        Progress->SetStepSize(1);
        Progress->SetUpdateInterval(500);
        Progress->Show();
    }
    auto readWindow = [&](std::int64_t Sector, std::int64_t From, std::int64_t To) {
        TQuickScanWindow window;
        From = std::max<std::int64_t>(From, 0);
        To = std::min(To, Device.TotalSec - 1);
        std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
        window.BytesPerSec = bytesPerSec;
        window.Bytes = buffer;
        if (From > To) {
            return window;
        }
        const auto count = static_cast<std::uint32_t>(To - From + 1);
        if (Device.ReadSec(count, std::span<std::uint8_t>(buffer).first(std::size_t{count} * bytesPerSec),
                           false, From)) {
            window.First = From;
            window.Count = count;
            return window;
        }
        // One unreadable sector must not hide the visited one: fall back to it alone, with the read-error
        // handling of the device.
        std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
        if (Sector >= From && Sector <= To &&
            Device.ReadSec(1, std::span<std::uint8_t>(buffer).first(bytesPerSec), true, Sector)) {
            window.First = Sector;
            window.Count = 1;
        }
        return window;
    };

    bool afterEPBR = false;
    std::int64_t sector = geometry.NextSector(StartSec, false);
    while (sector <= EndSec) {
        const TQuickScanWindow window = readWindow(sector, sector - QuickScanBefore, sector + QuickScanAfter);
        ++result.Visited;
        afterEPBR = false;
        const std::span<const std::uint8_t> own = window.At(sector);
        if (!own.empty() && IsEPBR(own, geometry, Device.TotalSec)) {
            LogMsg(Format("TDevice.FindLostDrivesQuick: EPBR found at sector %d", {sector}));
            afterEPBR = true;
        }
        result.DrivesFound += Probe(sector, window);
        const std::int64_t old = sector;
        sector = geometry.NextSector(sector, afterEPBR);
        if (Progress != nullptr) {
            Progress->Advance(std::min(sector, EndSec + 1) - old);
            if (Progress->UpdateDue()) {
                Progress->SetStatusTexts(caption, Format(TR("Physical sector %d of %d"), {sector, EndSec}),
                                         Format(TR("Drives found: %d"), {result.DrivesFound}));
            }
            if (Progress->Cancelled()) {
                result.Cancelled = true;
                break;
            }
        }
    }
    if (result.Cancelled) {
        LogMsgTimed(Format("TDevice.FindLostDrivesQuick: User Canceled at sector: %d", {sector}));
    } else {
        // The range's last sector may hold the boot sector copy of a volume that ends there.
        const TQuickScanWindow window = readWindow(EndSec + 1, EndSec, EndSec);
        result.DrivesFound += Probe(EndSec + 1, window);
        LogMsgTimed("TDevice.FindLostDrivesQuick: ...done (Scanning device)");
    }
    LogMsgTimed("TDevice.FindLostDrivesQuick: done");
    LogMsg("");
    if (Progress != nullptr) {
        Progress->Hide();
    }
    return result;
}

} // namespace recovery
