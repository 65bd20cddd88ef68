#include "core/diskio/Device.h"

#include "core/config/Translation.h"
#include "core/diskio/CDImageDevice.h"
#include "core/diskio/ImageFile.h"
#include "core/diskio/ImageFileDevice.h"
#include "core/diskio/LocalDevice.h"
#include "core/diskio/ReadAheadCache.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/NativeText.h"
#include "core/startup/ProgramContext.h"
#include "core/startup/Progress.h"
#include "core/startup/UserInteraction.h"

#include <algorithm>

namespace recovery {

namespace {

// Sectors copied per chunk by image creation and restore.
constexpr std::uint32_t ImageChunkSectors = 2048;
// Sectors a write gives up one by one after Ignore before it ends.
constexpr std::int64_t MaxSkippedWriteSectors = 128;
constexpr int MaxAudioFailures = 5;

TReadAheadCache* Cache() {
    TProgramContext* context = TProgramContext::Current();
    return context != nullptr ? context->ReadAheadCache.get() : nullptr;
}

TOptions* Options() {
    TProgramContext* context = TProgramContext::Current();
    return context != nullptr ? &context->Options : nullptr;
}

IUserInteraction* Interaction() {
    TProgramContext* context = TProgramContext::Current();
    return context != nullptr ? context->Interaction : nullptr;
}

IProgress* Progress() {
    TProgramContext* context = TProgramContext::Current();
    return context != nullptr ? context->Progress : nullptr;
}

// The abstract device class as a session names it: it holds a record but reads nothing.
class TRecordOnlyDevice final : public TDevice {
public:
    bool ReadSectors(std::uint32_t, std::span<std::uint8_t>, std::int64_t) override { return false; }
    bool WriteSectors(std::uint32_t, std::span<const std::uint8_t>, std::uint8_t, std::int64_t) override {
        return false;
    }
};

} // namespace

TDevice::TDevice() {
    if (const TOptions* options = Options()) {
        UseBadSecList = options->AddBadSecAutomatically;
    }
}

TDevice::~TDevice() {
    if (TReadAheadCache* cache = Cache()) {
        cache->Release(*this);
    }
}

bool TDevice::SetCacheEnabled(bool Value) {
    const bool previous = CacheEnabled;
    CacheEnabled = Value;
    return previous;
}

void TDevice::ResetReadAhead() {
    ReadAheadSecs = BytesPerSec == 0 ? 0 : MaxReadAheadBytes / BytesPerSec;
}

bool TDevice::CheckTransfer(const char* Operation, std::uint32_t Count, std::size_t BufferSize,
                            std::int64_t Sector) {
    // A transfer past the end fails at once: no filler bytes, no bad-sector entry.
    if (Sector < 0 || Sector >= TotalSec || static_cast<std::int64_t>(Count) > TotalSec - Sector) {
        const bool writing = std::string_view(Operation) == "WriteSec";
        LogMsg(Format(writing ? "TDevice.WriteSec: Error invalid LBA: %d, count: %d"
                              : "TDevice.ReadSecUncached: Error invalid sector LBA: %d, count: %d",
                      {Sector, Count}));
        return false;
    }
    if (BytesPerSec == 0 || static_cast<std::uint64_t>(Count) * BytesPerSec > BufferSize) {
        LogMsg(Format("TDevice.%s: Error buffer of %u bytes too small for %u sectors of %u bytes",
                      {Operation, BufferSize, Count, BytesPerSec}));
        return false;
    }
    return true;
}

bool TDevice::ReadSec(std::uint32_t Count, std::span<std::uint8_t> Buffer, bool ShowErrors,
                      std::int64_t Sector) {
    TReadAheadCache* cache = Cache();
    if (cache == nullptr || !cache->Enabled || !CacheEnabled || ReadAheadSecs == 0 ||
        static_cast<std::uint64_t>(ReadAheadSecs) * BytesPerSec > TReadAheadCache::BlockBytes) {
        return ReadSecUncached(Count, Buffer, ShowErrors, Sector);
    }
    if (!CheckTransfer("ReadSec", Count, Buffer.size(), Sector)) {
        return false;
    }
    if (cache->Serve(*this, Sector, Count, Buffer, BytesPerSec)) {
        return true;
    }
    const std::size_t victim = cache->Victim();
    std::int64_t length = ReadAheadSecs;
    if (length > TotalSec - Sector) {
        length = std::max<std::int64_t>(0, TotalSec - Sector);
    }
    const std::size_t bytes = static_cast<std::size_t>(length) * BytesPerSec;
    std::span<std::uint8_t> block = cache->BlockData(victim, bytes);
    // Only a block that was read completely joins the cache; ignored sectors are not kept.
    const std::int64_t ignoredBefore = IgnoredSectors;
    if (!ReadSecUncached(static_cast<std::uint32_t>(length), block, ShowErrors, Sector)) {
        return false;
    }
    if (IgnoredSectors != ignoredBefore) {
        // The read ahead ran into sectors that cannot be read (a CD's gap behind a track, say): only the
        // sectors asked for are read again and counted, the known bad ones passed over by the bad list.
        IgnoredSectors = ignoredBefore;
        return ReadSecUncached(Count, Buffer, ShowErrors, Sector);
    }
    cache->Fill(victim, *this, Sector, Sector + length - 1);
    if (cache->Serve(*this, Sector, Count, Buffer, BytesPerSec)) {
        return true;
    }
    return ReadSecUncached(Count, Buffer, ShowErrors, Sector);
}

void TDevice::IgnoreSector(std::span<std::uint8_t> SectorBytes, std::int64_t Sector) {
    std::fill(SectorBytes.begin(), SectorBytes.end(), FillerByte);
    ++IgnoredSectors;
    if (UseBadSecList) {
        AddBadSector(Sector);
    }
}

void TDevice::AddBadSector(std::int64_t Sector) {
    for (TBadRange& range : BadSecList) {
        if (range.FirstSec <= Sector && Sector <= range.LastSec) {
            return;
        }
    }
    for (TBadRange& range : BadSecList) {
        if (range.FirstSec == Sector + 1) {
            range.FirstSec = Sector;
            return;
        }
        if (range.LastSec + 1 == Sector) {
            range.LastSec = Sector;
            return;
        }
    }
    BadSecList.push_back({Sector, Sector});
}

bool TDevice::ReadAudioRun(std::int64_t, std::uint32_t, std::span<std::uint8_t>) {
    return false;
}

bool TDevice::ReadAudioSectors(std::int64_t StartSec, std::uint32_t Count, std::span<std::uint8_t> Buffer) {
    SilencedAudioSectors.clear();
    if (!SupportsAudio() || StartSec < 0 || StartSec >= TotalSec ||
        static_cast<std::uint64_t>(Count) > static_cast<std::uint64_t>(TotalSec - StartSec) ||
        static_cast<std::uint64_t>(Count) * AudioSectorSize > Buffer.size()) {
        LogMsg(Format("TDevice.ReadAudioSectors: refused LBA %d, count %d on device %s",
                      {StartSec, Count, Name}));
        return false;
    }
    std::uint32_t run = Count;
    std::size_t offset = 0;
    int failures = 0;
    while (Count > 0) {
        run = std::min(run, Count);
        std::span<std::uint8_t> target = Buffer.subspan(offset, std::size_t{run} * AudioSectorSize);
        if (ReadAudioRun(StartSec, run, target)) {
            failures = 0;
        } else if (run > 1) {
            // A run that fails is read again one sector at a time, so a good sector is never given up.
            run = 1;
            continue;
        } else {
            if (++failures >= MaxAudioFailures) {
                LogMsgTimed(Format("TDevice.ReadAudioSectors: %d failures in a row at LBA %d on device %s",
                                   {failures, StartSec, Name}));
                return false;
            }
            std::fill_n(target.begin(), AudioSectorSize, std::uint8_t{0});
            SilencedAudioSectors.push_back(StartSec);
            LogMsgTimed(Format("TDevice.ReadAudioSectors: audio sector %d of device %s unreadable, silence "
                               "instead",
                               {StartSec, Name}));
        }
        StartSec += run;
        Count -= run;
        offset += std::size_t{run} * AudioSectorSize;
    }
    return true;
}

bool TDevice::ReadSecUncached(std::uint32_t Count, std::span<std::uint8_t> Buffer, bool ShowErrors,
                              std::int64_t Sector) {
    if (!CheckTransfer("ReadSecUncached", Count, Buffer.size(), Sector)) {
        return false;
    }
    const std::size_t sectorBytes = BytesPerSec;
    std::uint32_t block = Count;
    std::uint32_t remaining = Count;
    std::size_t offset = 0;
    bool ok = true;
    while (ok && remaining > 0) {
        std::uint32_t run = std::min(block, remaining);
        if (UseBadSecList) {
            const std::int64_t last = Sector + run - 1;
            bool skipped = false;
            std::int64_t limit = last;
            for (const TBadRange& range : BadSecList) {
                if (range.FirstSec <= Sector && Sector <= range.LastSec) {
                    // The known bad part is filled without touching the medium.
                    const std::int64_t skipEnd = std::min(last, range.LastSec);
                    const auto n = static_cast<std::uint32_t>(skipEnd - Sector + 1);
                    std::fill_n(Buffer.begin() + static_cast<std::ptrdiff_t>(offset), n * sectorBytes,
                                FillerByte);
                    IgnoredSectors += n;
                    Sector += n;
                    remaining -= n;
                    offset += n * sectorBytes;
                    skipped = true;
                    break;
                }
                if (Sector < range.FirstSec && range.FirstSec <= limit) {
                    limit = range.FirstSec - 1;
                }
            }
            if (skipped) {
                continue;
            }
            run = static_cast<std::uint32_t>(limit - Sector + 1);
        }
        std::span<std::uint8_t> target = Buffer.subspan(offset, run * sectorBytes);
        if (ReadSectors(run, target, Sector)) {
            Sector += run;
            remaining -= run;
            offset += run * sectorBytes;
            continue;
        }
        if (run > 1) {
            LogMsgTimed(
                Format("TDevice.ReadSecUncached: First time read error LBA %d on device %s, blocks: %d",
                       {Sector, Name, remaining}));
            block = 1;
            continue;
        }
        TOptions* options = Options();
        bool ignore = options != nullptr && (options->IgnoreAllErrors || options->IgnoreAll);
        if (!ignore) {
            IUserInteraction* port = Interaction();
            if (!ShowErrors || port == nullptr) {
                ok = false;
                break;
            }
            TReadErrorQuestion question;
            question.DeviceName = Name;
            question.Sector = Sector;
            question.Count = remaining;
            question.Text = Format(TR("Error reading sector!\nDevice: %s LBA: %d, blocks: %d"),
                                   {Name, Sector, remaining}) +
                            u"\r\n\r\n" + TR("Abort, Retry or Ignore?");
            switch (port->AskReadError(question)) {
            case TReadErrorAnswer::Ignore:
                ignore = true;
                break;
            case TReadErrorAnswer::IgnoreAll:
                if (options != nullptr) {
                    options->IgnoreAll = true;
                }
                ignore = true;
                break;
            case TReadErrorAnswer::Abort:
                ok = false;
                break;
            case TReadErrorAnswer::RetryAll:
                if (options != nullptr) {
                    options->RetryAll = true;
                }
                break;
            case TReadErrorAnswer::Retry:
                break;
            }
        }
        if (ignore) {
            IgnoreSector(target.first(sectorBytes), Sector);
            Sector += 1;
            remaining -= 1;
            offset += sectorBytes;
        }
    }
    return ok;
}

bool TDevice::WriteSec(std::uint32_t Count, std::span<const std::uint8_t> Buffer, std::int64_t Sector,
                       std::uint8_t Flag) {
    if (!CheckTransfer("WriteSec", Count, Buffer.size(), Sector)) {
        return false;
    }
    if (Count == 0) {
        return true;
    }
    // Whatever the outcome, cached copies of these sectors may now be stale.
    if (TReadAheadCache* cache = Cache()) {
        cache->Invalidate(*this, Sector, Sector + Count - 1);
    }
    const std::size_t sectorBytes = BytesPerSec;
    while (true) {
        if (WriteSectors(Count, Buffer.first(Count * sectorBytes), Flag, Sector)) {
            return true;
        }
        IUserInteraction* port = Interaction();
        if (port == nullptr) {
            return false;
        }
        TReadErrorQuestion question;
        question.DeviceName = Name;
        question.Sector = Sector;
        question.Count = Count;
        question.Writing = true;
        question.Text =
            Format(TR("Error writing sector!\nDevice: %s LBA: %d, blocks: %d"), {Name, Sector, Count}) +
            u"\r\n\r\n" + TR("Abort, Retry or Ignore?");
        const TReadErrorAnswer answer = port->AskReadError(question);
        if (answer == TReadErrorAnswer::Abort) {
            return false;
        }
        if (answer == TReadErrorAnswer::Ignore || answer == TReadErrorAnswer::IgnoreAll) {
            break;
        }
    }
    // After Ignore: one sector at a time, giving up only those that fail.
    std::int64_t skipped = 0;
    for (std::uint32_t i = 0; i < Count; ++i) {
        const std::int64_t sector = Sector + i;
        if (!WriteSectors(1, Buffer.subspan(i * sectorBytes, sectorBytes), Flag, sector)) {
            ++skipped;
            LogMsg(Format("TDevice.WriteSec: sector %d skipped on device %s", {sector, Name}));
            if (skipped >= MaxSkippedWriteSectors) {
                LogMsg(Format("TDevice.WriteSec: %d sectors given up, write ended at LBA %d",
                              {skipped, sector}));
                return false;
            }
        }
    }
    return skipped == 0;
}

void TDevice::SaveToStream(TSessionWriter& Stream) const {
    Stream.Bool(CacheEnabled);
    Stream.Bool(AutoDetectDrives);
    Stream.Bool(UseBadSecList);
    Stream.Bool(Listed);
    Stream.U8(DevType);
    Stream.U16(DevNumber);
    Stream.U16(Attr);
    Stream.I64(TotalSec);
    Stream.U32(SecPerTrack);
    Stream.U32(Heads);
    Stream.U32(TracksPerHead);
    Stream.U16(BytesPerSec);
    Stream.U16(InfoFlags);
    Stream.Bool(SlowDevice);
    Stream.U32(ReadAheadSecs);
    Stream.U32(static_cast<std::uint32_t>(BadSecList.size()));
    for (const TBadRange& range : BadSecList) {
        Stream.I64(range.FirstSec);
        Stream.I64(range.LastSec);
    }
    Stream.Bytes(TocData);
    Stream.Bytes(FullTocData);
    Stream.Bytes(Geometry.Encode());
    Stream.Bytes(DriveInfo.Encode());
}

bool TDevice::LoadFromStream(TSessionReader& Stream, std::string& Fault) {
    CacheEnabled = Stream.Bool();              // 0
    AutoDetectDrives = Stream.Bool();          // 1
    UseBadSecList = Stream.Bool();             // 2
    Listed = Stream.Bool();                    // 3
    DevType = Stream.U8();                     // 4
    DevNumber = Stream.U16();                  // 5
    Attr = Stream.U16();                       // 7
    TotalSec = Stream.I64();                   // 9
    SecPerTrack = Stream.U32();                // 17
    Heads = Stream.U32();                      // 21
    TracksPerHead = Stream.U32();              // 25
    BytesPerSec = Stream.U16();                // 29
    InfoFlags = Stream.U16();                  // 31
    SlowDevice = Stream.Bool();                // 33
    ReadAheadSecs = Stream.U32();              // 34
    const std::uint32_t ranges = Stream.U32(); // 38
    if (!Stream.Ok()) {
        return false;
    }
    // Each range takes 16 bytes and the fixed tail 1964 more: a count beyond that is damage.
    constexpr std::size_t tail =
        TocSize + FullTocSize + TDiskGeometry::RecordSize + TPartitionInformation::RecordSize;
    if (Stream.Remaining() < tail || ranges > (Stream.Remaining() - tail) / 16) {
        Stream.Damage(Format("device record claims %u bad ranges, more than the %u bytes left hold",
                             {ranges, Stream.Remaining()}));
        return false;
    }
    BadSecList.clear();
    bool valid = true;
    for (std::uint32_t i = 0; i < ranges; ++i) {
        TBadRange range;
        range.FirstSec = Stream.I64();
        range.LastSec = Stream.I64();
        if (range.FirstSec < 0 || range.LastSec < range.FirstSec) {
            valid = false;
            Fault = Format("bad range %d..%d is not a range", {range.FirstSec, range.LastSec});
            continue;
        }
        BadSecList.push_back(range);
    }
    Stream.Bytes(TocData);
    Stream.Bytes(FullTocData);
    std::array<std::uint8_t, TDiskGeometry::RecordSize> geometry{};
    std::array<std::uint8_t, TPartitionInformation::RecordSize> info{};
    Stream.Bytes(geometry);
    Stream.Bytes(info);
    if (!Stream.Ok()) {
        return false;
    }
    Geometry = TDiskGeometry::Decode(geometry);
    DriveInfo = TPartitionInformation::Decode(info);

    // Values later code divides by, allocates with or compares against are checked here.
    const bool sizeOk = BytesPerSec >= 128 && BytesPerSec <= 4096 && (BytesPerSec & (BytesPerSec - 1)) == 0;
    if (!sizeOk) {
        Fault = Format("BytesPerSec %u is not a power of two from 128 to 4096", {BytesPerSec});
        return false;
    }
    if (DevType > DevTypeRamDisk) {
        Fault = Format("DevType %u is not a device type", {DevType});
        return false;
    }
    if (TotalSec < 0) {
        Fault = Format("TotalSec %d is negative", {TotalSec});
        return false;
    }
    if (static_cast<std::uint64_t>(ReadAheadSecs) * BytesPerSec > MaxReadAheadBytes) {
        Fault = Format("ReadAheadSecs %u x %u bytes exceeds 1 MiB", {ReadAheadSecs, BytesPerSec});
        return false;
    }
    return valid;
}

bool TDevice::CreateImageFile(const std::filesystem::path& FileName, std::int64_t FirstSec,
                              std::int64_t LastSec, TImageCopyReport* Report) {
    TImageCopyReport local;
    TImageCopyReport& report = Report != nullptr ? *Report : local;
    report = {};
    auto refuse = [&](const std::string& Why) {
        report.Refused = true;
        report.Reason = Why;
        LogMsg(Format("TDevice.CreateImageFile: %s", {EscapeForLog(Why)}));
        return false;
    };
    if (FirstSec < 0 || LastSec < FirstSec || LastSec >= TotalSec || BytesPerSec == 0) {
        return refuse(
            Format("invalid sector range %d - %d (device has %d sectors)", {FirstSec, LastSec, TotalSec}));
    }
    const std::filesystem::path source = SourcePath();
    const TPathKind kind = GetPathKind(FileName);
    if (kind != TPathKind::Missing && kind != TPathKind::Regular) {
        return refuse(Format("%s exists and is not a regular file", {PathToUtf8(FileName)}));
    }
    if (!source.empty() && kind != TPathKind::Missing && SameFile(source, FileName)) {
        return refuse(Format("%s is the source itself", {PathToUtf8(FileName)}));
    }
    if (!source.empty() && OnSamePhysicalDisk(FileName, source)) {
        return refuse(Format("%s lies on the physical disk of the source %s",
                             {PathToUtf8(FileName), PathToUtf8(source)}));
    }
    bool replace = false;
    if (kind == TPathKind::Regular) {
        IUserInteraction* port = Interaction();
        if (port == nullptr ||
            !port->AskOverwrite(Format(TR("Overwrite existing file %s?"), {PathToUtf16(FileName)}))) {
            return refuse(Format("%s exists", {PathToUtf8(FileName)}));
        }
        replace = true;
    }
    Result<TImageFile> created = TImageFile::Create(FileName, replace);
    if (!created.Ok()) {
        return refuse(created.Error().Message);
    }
    TImageFile file = std::move(created.Value());
    LogMsgTimed(Format("TDevice.CreateImageFile: %s, sectors %d - %d of device %s",
                       {EscapeForLog(PathToUtf8(FileName)), FirstSec, LastSec, Name}));

    IProgress* progress = Progress();
    if (progress != nullptr) {
        progress->StartStatus(TR("Creating image file"), TR("Please wait..."), false, true, true);
        progress->SetTotal(LastSec - FirstSec + 1);
        progress->SetStepSize(1);
        progress->SetUpdateInterval(500);
        progress->Show();
    }
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(ImageChunkSectors) * BytesPerSec);
    bool result = true;
    const std::int64_t ignoredBefore = IgnoredSectors;
    std::int64_t sector = FirstSec;
    while (sector <= LastSec) {
        if (progress != nullptr && progress->Cancelled()) {
            report.Cancelled = true;
            break;
        }
        const auto n =
            static_cast<std::uint32_t>(std::min<std::int64_t>(LastSec - sector + 1, ImageChunkSectors));
        std::span<std::uint8_t> chunk(buffer.data(), static_cast<std::size_t>(n) * BytesPerSec);
        if (!ReadSec(n, chunk, true, sector)) {
            result = false;
            report.Reason = Format("reading sector %d of the source failed", {sector});
            break;
        }
        if (!file.WriteAt((sector - FirstSec) * BytesPerSec, chunk)) {
            // A failing target is reported once; the copy ends there instead of asking per chunk.
            result = false;
            report.Reason = Format("writing to %s failed", {PathToUtf8(FileName)});
            if (IUserInteraction* port = Interaction()) {
                port->ShowMessage(TMessageKind::Error, std::u16string(),
                                  Format(TR("Error writing to file %s"), {PathToUtf16(FileName)}));
            }
            break;
        }
        sector += n;
        report.SectorsDone += n;
        if (progress != nullptr) {
            progress->Advance(n);
            progress->UpdateDue();
        }
    }
    if (progress != nullptr) {
        progress->Hide();
    }
    report.IgnoredSectors = IgnoredSectors - ignoredBefore;
    file.Close();
    LogMsgTimed(Format("TDevice.CreateImageFile: done, %d sectors written%s",
                       {report.SectorsDone, report.Cancelled ? " (cancelled)" : ""}));
    return result && !report.Cancelled;
}

bool TDevice::RestoreImageFile(const std::filesystem::path& FileName, std::int64_t FirstSec,
                               std::int64_t LastSec, TImageCopyReport* Report) {
    TImageCopyReport local;
    TImageCopyReport& report = Report != nullptr ? *Report : local;
    report = {};
    auto refuse = [&](const std::string& Why) {
        report.Refused = true;
        report.Reason = Why;
        LogMsg(Format("TDevice.RestoreImageFile: %s", {EscapeForLog(Why)}));
        return false;
    };
    if (BytesPerSec == 0 || FirstSec < 0 || LastSec < FirstSec || LastSec >= TotalSec) {
        return refuse(
            Format("invalid target range %d - %d (device has %d sectors)", {FirstSec, LastSec, TotalSec}));
    }
    const std::filesystem::path source = SourcePath();
    if (!source.empty() && SameFile(source, FileName)) {
        return refuse(Format("%s is the target itself", {PathToUtf8(FileName)}));
    }
    Result<TImageFile> opened = TImageFile::OpenRead(FileName);
    if (!opened.Ok()) {
        return refuse(opened.Error().Message);
    }
    TImageFile file = std::move(opened.Value());
    const std::int64_t size = file.Size();
    if (size < 0) {
        return refuse(Format("%s: size unknown", {PathToUtf8(FileName)}));
    }
    const std::int64_t imageSecs = size / BytesPerSec;
    if (imageSecs > LastSec - FirstSec + 1) {
        return refuse(Format("the image of %d sectors does not fit into sectors %d - %d",
                             {imageSecs, FirstSec, LastSec}));
    }
    LogMsgTimed(Format("TDevice.RestoreImageFile: %s (%d sectors) to device %s at LBA %d",
                       {EscapeForLog(PathToUtf8(FileName)), imageSecs, Name, FirstSec}));
    IProgress* progress = Progress();
    if (progress != nullptr) {
        progress->StartStatus(TR("Restoring image file"), TR("Please wait..."), false, true, true);
        progress->SetTotal(imageSecs);
        progress->SetStepSize(1);
        progress->SetUpdateInterval(500);
        progress->Show();
    }
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(ImageChunkSectors) * BytesPerSec);
    bool result = true;
    std::int64_t done = 0;
    while (done < imageSecs) {
        if (progress != nullptr && progress->Cancelled()) {
            report.Cancelled = true;
            break;
        }
        const auto n =
            static_cast<std::uint32_t>(std::min<std::int64_t>(imageSecs - done, ImageChunkSectors));
        std::span<std::uint8_t> chunk(buffer.data(), static_cast<std::size_t>(n) * BytesPerSec);
        const std::int64_t got = file.ReadAt(done * BytesPerSec, chunk);
        if (got != static_cast<std::int64_t>(chunk.size())) {
            // A short or failed read of the image stops the restore: nothing unread is written.
            result = false;
            report.Reason = Format("reading %s at sector %d failed", {PathToUtf8(FileName), done});
            break;
        }
        if (!WriteSec(n, chunk, FirstSec + done, 0)) {
            LogMsgTimed(Format("Error writing to device %s at lba %d", {Name, FirstSec + done}));
            result = false;
            report.Reason = Format("writing to the target at sector %d failed", {FirstSec + done});
        }
        done += n;
        report.SectorsDone = done;
        if (progress != nullptr) {
            progress->Advance(n);
            progress->UpdateDue();
        }
    }
    if (progress != nullptr) {
        progress->Hide();
    }
    LogMsgTimed(Format("TDevice.RestoreImageFile: done, %d sectors%s",
                       {done, report.Cancelled ? " (cancelled)" : ""}));
    return result && !report.Cancelled;
}

std::unique_ptr<TDevice> CreateDeviceOfClass(const std::string& ClassName) {
    if (ClassName == "TLOCALDEVICE") {
        return std::make_unique<TLocalDevice>();
    }
    if (ClassName == "TIMAGEFILEDEVICE") {
        return std::make_unique<TImageFileDevice>();
    }
    if (ClassName == "TCDIMAGEDEVICE") {
        return std::make_unique<TCDImageDevice>();
    }
    if (ClassName == "TDEVICE") {
        return std::make_unique<TRecordOnlyDevice>();
    }
    return nullptr;
}

} // namespace recovery
