#include "core/diskio/FullScan.h"

#include "core/config/Translation.h"
#include "core/diskio/Device.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/Progress.h"

#include <algorithm>
#include <exception>

namespace recovery {

std::uint32_t FullScanReadAhead(std::uint32_t WantedBytes, std::uint32_t BytesPerSec) {
    constexpr std::uint32_t minimum = 64;
    if (BytesPerSec == 0) {
        return minimum;
    }
    const std::uint32_t wanted = WantedBytes / BytesPerSec + (WantedBytes % BytesPerSec != 0 ? 1 : 0);
    return std::max(minimum, wanted);
}

TFullScanReport FindLostDrives(TDevice& Device, std::int64_t StartSec, std::int64_t EndSec,
                               const std::vector<TLostDriveAnalyser*>& Analysers, IProgress* Progress) {
    TFullScanReport report;
    LogMsg("TDevice.FindLostDrives: entered "
           "---------------------------------------------------------------------");
    LogMsgTimed(
        Format("TDevice.FindLostDrives: user selected device: %s, startsec: %d, endsec: %d, analysers: %d",
               {Device.Name, StartSec, EndSec, Analysers.size()}));
    if (EndSec >= Device.TotalSec) {
        EndSec = Device.TotalSec - 1;
    }
    if (Device.BytesPerSec == 0 || StartSec < 0 || StartSec >= EndSec) {
        LogMsg("TDevice.FindLostDrives: endsec<=startsec => error, exiting");
        report.End = TSectorScanEnd::EmptyRange;
        return report;
    }
    const std::u16string caption = TR("Find logical drives - Please wait...");
    if (Progress != nullptr) {
        Progress->StartStatus(caption, u"", true, true, true);
        Progress->SetTotal(EndSec - StartSec + 1);
        Progress->SetStepSize(1);
        Progress->SetUpdateInterval(500);
        Progress->Show();
    }

    LogMsg("TDevice.FindLostDrives: Starting analysers...");
    std::uint32_t wanted = 0;
    for (TLostDriveAnalyser* analyser : Analysers) {
        wanted = std::max(wanted, analyser->AnalyseSecStart(Device));
    }
    report.ReadAheadSectors = FullScanReadAhead(wanted, Device.BytesPerSec);
    LogMsg(Format("TDevice.FindLostDrives: NTFS read ahead blocksize in bytes= %d",
                  {static_cast<std::uint64_t>(report.ReadAheadSectors) * Device.BytesPerSec}));
    LogMsg("TDevice.FindLostDrives: ...done with \"Starting analysers\"");

    auto sum = [&](bool Dirs) {
        std::int64_t total = 0;
        for (const TLostDriveAnalyser* analyser : Analysers) {
            total += Dirs ? analyser->DirsFound() : analyser->FilesFound();
        }
        return total;
    };
    TSectorScanSettings settings;
    settings.FirstSector = StartSec;
    settings.LastSector = EndSec;
    settings.ChunkSectors = 2048;
    settings.ReadAheadSectors = report.ReadAheadSectors;
    settings.Progress = Progress;
    settings.PollEverySector = true;
    settings.StatusTexts = [&](std::int64_t Sector) {
        Progress->SetStatusTexts(caption, Format(TR("Physical sector %d of %d"), {Sector, EndSec}),
                                 Format(TR("Files found: %d"), {sum(false)}),
                                 Format(TR("Directories found: %d"), {sum(true)}),
                                 Format(TR("Drives found: %d"), {0}));
    };
    const TSectorScanResult scanned =
        ScanSectors(Device, settings, [&](std::int64_t Sector, std::span<const std::uint8_t> Data) {
            for (TLostDriveAnalyser* analyser : Analysers) {
                try {
                    analyser->AnalyseSec(Device, Sector, Data);
                } catch (const std::exception& e) {
                    LogMsg(Format("TDevice.FindLostDrives: EXCEPTION %s at address: %p; physsec=%d",
                                  {e.what(), nullptr, Sector}));
                }
            }
        });
    report.End = scanned.End;
    report.SectorsScanned = scanned.SectorsScanned;
    if (scanned.End == TSectorScanEnd::Cancelled) {
        LogMsgTimed(Format("TDevice.FindLostDrives: User Canceled at sector: %d", {scanned.NextSector}));
    } else if (scanned.End == TSectorScanEnd::ReadFailed) {
        LogMsgTimed(Format("TDevice.FindLostDrives: the scan ended at sector %d, which could not be read",
                           {scanned.NextSector}));
    } else {
        LogMsgTimed("TDevice.FindLostDrives: ...done (Scanning device)");
    }

    // What was found so far is built in every case.
    if (Progress != nullptr) {
        Progress->StartStatus(TR("Retrieving existing files & directories"), TR("Please wait..."), true,
                              false, true);
        Progress->Show();
    }
    LogMsg("TDevice.FindLostDrives: Stopping analysers...");
    for (TLostDriveAnalyser* analyser : Analysers) {
        LogMsgTimed(Format("%s.AnalyseSecStop", {analyser->AnalyserName()}));
        try {
            analyser->AnalyseSecStop(Progress);
        } catch (const std::exception& e) {
            LogMsg(Format("TDevice.FindLostDrives: EXCEPTION %s at address: %p in %s.AnalyseSecStop",
                          {e.what(), nullptr, analyser->AnalyserName()}));
        }
    }
    LogMsgTimed("TDevice.FindLostDrives: done; freeing up memory");
    if (Progress != nullptr) {
        Progress->Hide();
    }
    LogMsg("-TDevice.FindLostDrives--------------------------------------------------");
    LogMsg("");
    return report;
}

} // namespace recovery
