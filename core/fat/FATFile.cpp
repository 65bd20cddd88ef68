#include "core/fat/FATFile.h"

#include "core/config/Translation.h"
#include "core/diskio/Device.h"
#include "core/fat/DeletedReading.h"
#include "core/fat/FATChecks.h"
#include "core/fat/FATStream.h"
#include "core/fat/FATdrive.h"
#include "core/model/DosTime.h"
#include "core/model/FileStream.h"
#include "core/model/HeaderTest.h"
#include "core/model/ItemRow.h"
#include "core/model/SaveFiles.h"
#include "core/model/SaveState.h"
#include "core/raw/ContentCheck.h"
#include "core/startup/ContextAccess.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/NativeText.h"
#include "core/startup/ProgramContext.h"
#include "core/startup/Progress.h"
#include "core/startup/UserInteraction.h"

#include <algorithm>
#include <cmath>

namespace recovery {

namespace fat {

bool CheckClusterChain(TFATdrive& Drive, const TFATFile& File, std::uint8_t& FATNo, std::uint8_t& Percent) {
    FATNo = 0;
    Percent = 0;
    if (Drive.BytePerClus == 0) {
        return false;
    }
    const std::uint64_t needed =
        (static_cast<std::uint64_t>(std::max<std::int64_t>(File.Size, 0)) + Drive.BytePerClus - 1) /
        Drive.BytePerClus;
    const std::uint64_t onVolume =
        File.FirstCluster <= static_cast<std::uint64_t>(Drive.CountOfClusters) + 1
            ? static_cast<std::uint64_t>(Drive.CountOfClusters) + 1 - File.FirstCluster
            : 0;
    const std::uint64_t n = std::min(needed, onVolume);
    if (needed > 0 && (File.FirstCluster < 2 || n == 0)) {
        return false; // a first cluster out of range is refused
    }
    std::uint64_t best = 0;
    const auto note = [&](std::uint64_t steps) {
        if (steps > best) {
            best = steps;
            Percent = static_cast<std::uint8_t>(
                std::lround(static_cast<double>(best) * 100.0 / static_cast<double>(n)));
        }
    };
    const std::uint8_t copies = Drive.BPB.NumFATs;
    if (copies == 0) {
        return false;
    }
    if (!File.IsDeletedItem()) {
        for (std::uint8_t f = 1; f <= copies; ++f) {
            std::uint32_t value = File.FirstCluster;
            std::uint64_t steps = 0;
            while (steps < n) {
                const std::uint8_t kind = GetClusterKind(Drive.FATtype, value);
                if (kind == ClusterFree || kind == ClusterEnd) {
                    break;
                }
                value = Drive.GetFAT(value, static_cast<std::uint8_t>(f - 1));
                ++steps;
            }
            note(steps);
            if (steps == n) {
                FATNo = f;
                return true;
            }
        }
    }
    for (std::uint8_t f = 1; f <= copies; ++f) {
        std::uint64_t free = 0;
        while (free < n && GetClusterKind(Drive.FATtype,
                                          Drive.GetFAT(static_cast<std::uint32_t>(File.FirstCluster + free),
                                                       static_cast<std::uint8_t>(f - 1))) == ClusterFree) {
            ++free;
        }
        note(free);
        if (free == n) {
            FATNo = 0;
            return true;
        }
    }
    return false;
}

bool ReadingAroundUsedClusters() {
    const TOptions* options = CurrentOptions();
    return options == nullptr || options->SkipUsedClusters;
}

} // namespace fat

void TFATFile::Assign(const TCustomItem& Source) {
    TCustomFile::Assign(Source);
    if (const auto* file = dynamic_cast<const TFATFile*>(&Source)) {
        Attr = file->Attr;
        FirstCluster = file->FirstCluster;
        ModifiedTime = file->ModifiedTime;
        ModifiedDate = file->ModifiedDate;
        Size = file->Size;
    }
}

// The base file record, then Attr (1), FirstSector (4), FirstCluster (4).
void TFATFile::SaveToStream(TSessionWriter& Stream) const {
    TCustomFile::SaveToStream(Stream);
    Stream.U8(Attr);
    Stream.U32(FirstSector);
    Stream.U32(FirstCluster);
}

void TFATFile::LoadFromStream(TSessionReader& Stream, TItemLoadContext& Context) {
    TCustomFile::LoadFromStream(Stream, Context);
    Attr = Stream.U8();
    FirstSector = Stream.U32();
    FirstCluster = Stream.U32();
}

TFATdrive* TFATFile::FATDrive() const {
    return dynamic_cast<TFATdrive*>(Drive);
}

void TFATFile::CalcCondition() {
    TFATdrive* drive = FATDrive();
    if (Condition != ConditionUnknown || drive == nullptr) {
        return;
    }
    std::uint8_t fatNo = 0;
    std::uint8_t percent = 0;
    const bool lost = (ItemFlags & ItemLost) != 0;
    if (fat::CheckClusterChain(*drive, *this, fatNo, percent)) {
        Condition = lost && fatNo != 0 ? ConditionFair : ConditionGood;
    } else if ((ItemFlags & ItemDeleted) != 0 && fat::ReadingAroundUsedClusters() &&
               fat::PlanDeletedReading(*drive, *this).Complete) {
        // Read around the clusters in use it comes back whole: a guess, but the better one.
        Condition = ConditionFair;
    } else {
        Condition = lost && percent > 70 ? ConditionFair : ConditionPoor;
    }
}

std::u16string TFATFile::GetInfoLine() {
    CalcCondition();
    const char* condition = IsDeletedItem() ? ConditionWord(Condition) : "";
    const std::uint64_t kib = (static_cast<std::uint64_t>(std::max<std::int64_t>(Size, 0)) + 1023) / 1024;
    return ToUtf16(Format("%-20.20s  %10u KB  %-16.16s  %15u  %-10.10s  %-20.20s  %-16.16s  %-16.16s",
                          {GetName(), kib, FormatDosDateTime(ModifiedDate, ModifiedTime), FirstCluster,
                           condition, "File", FormatDosDateTime(AccessedDate, AccessedTime),
                           FormatDosDateTime(CreatedDate, CreatedTime)}));
}

void TFATFile::UpdateTreeItem(TItemRow& Row) const {
    FillRowGuarded("TFatFile.UpdateTreeItem", [&] {
        FillRowBase(Row);
        Row.Cells[ColumnSize] = ListNumber(Size);
        Row.Cells[ColumnModified] = ListDateTime(ModifiedDate, ModifiedTime);
        Row.Cells[ColumnNumber] = ListNumber(FirstCluster);
        Row.Cells[ColumnCondition] = ListConditionText(Condition);
        // A directory record keeps only the day of the last access.
        Row.Cells[ColumnAccessed] = ListDate(AccessedDate);
        Row.Cells[ColumnCreated] = ListDateTime(CreatedDate, CreatedTime);
        Row.Cells[ColumnLocation] = GetLocation();
    });
}

bool TFATFile::MayHaveLostHighWord() const {
    const TFATdrive* drive = FATDrive();
    // "On an NT-family Windows" holds everywhere: it is about the system that deleted the file.
    return drive != nullptr && IsDeletedItem() && Size > 0 && FirstCluster <= 0xFFFF &&
           drive->CountOfClusters > 0xFFFF;
}

std::unique_ptr<TFATStream> TFATFile::CreateStream(bool NoDialog) {
    TFATdrive* drive = FATDrive();
    if (drive == nullptr) {
        return nullptr;
    }
    std::uint8_t fatNo = 0;
    std::uint8_t percent = 0;
    const bool ok = fat::CheckClusterChain(*drive, *this, fatNo, percent);
    if (!NoDialog && !ok && drive->BPB.NumFATs != 0) {
        IUserInteraction* port = CurrentInteraction();
        if (port != nullptr) {
            const std::optional<std::uint8_t> chosen = port->AskFATCopy(drive->BPB.NumFATs, fatNo);
            if (!chosen) {
                return nullptr;
            }
            fatNo = *chosen;
        }
    }
    auto stream = std::make_unique<TFATStream>(*drive, *this, fatNo);
    const TOptions* options = CurrentOptions();
    if (!NoDialog && MayHaveLostHighWord() && options != nullptr && options->ClusCombnView) {
        std::vector<std::uint8_t> head(512);
        for (std::uint32_t high = FirstCluster >> 16; high <= 255; ++high) {
            const std::uint64_t candidate =
                (static_cast<std::uint64_t>(high) << 16) | (FirstCluster & 0xFFFF);
            if (candidate > drive->CountOfClusters) {
                break;
            }
            stream->Restart(static_cast<std::uint32_t>(candidate));
            const std::size_t got = stream->Read(head);
            if (CurrentHeaderTest().MatchesHeader(std::span(head.data(), got), GetName())) {
                stream->Restart(static_cast<std::uint32_t>(candidate));
                return stream;
            }
        }
        stream->Restart(FirstCluster);
    }
    if (!ok && stream->StartCluster == FirstCluster && fat::ReadingAroundUsedClusters()) {
        const TDeletedReading plan = fat::PlanDeletedReading(*drive, *this);
        if (plan.Complete) {
            stream->SkipUsedClusters(plan.CopyIndex);
            stream->Restart(FirstCluster);
        }
    }
    return stream;
}

bool TFATFile::SaveToUsingCluster(const std::filesystem::path& Target, TSaveState& State,
                                  std::uint32_t Cluster, int AroundCopy) {
    TFATdrive* drive = FATDrive();
    if (drive == nullptr) {
        State.LastError = TR("Could not read source file!");
        return false;
    }
    TFATStream stream(*drive, *this, static_cast<std::uint8_t>(State.FATNo));
    if (AroundCopy >= 0) {
        stream.SkipUsedClusters(static_cast<std::uint8_t>(AroundCopy));
    }
    stream.Restart(Cluster);
    ShowSavingStatus(State.StatusDialog, Target);
    TSaveFile file;
    const Result<void> created = file.Create(Target);
    if (!created.Ok()) {
        LogMsgTimed(
            Format("TfatFile.SaveToUsingCluster: %s %s", {created.Error().Message, PathToUtf16(Target)}));
        State.LastError = Format(TR("Could not create file: %s"), {ToUtf16(created.Error().Message)});
        return false;
    }
    const TOptions* options = CurrentOptions();
    if (State.Buffer.empty()) {
        State.Buffer.resize(TSaveState::DefaultBufferSize);
    }
    const std::uint64_t size = static_cast<std::uint32_t>(static_cast<std::uint64_t>(Size) & 0xFFFFFFFF);
    std::uint64_t total = 0;
    bool result = true;
    while (total < size) {
        const std::size_t done = stream.Read(State.Buffer);
        total += done;
        if (State.StatusDialog != nullptr) {
            State.StatusDialog->Advance(static_cast<std::int64_t>(done));
        }
        if (done > 0 && !file.Write(State.Buffer.data(), done)) {
            const std::u16string text =
                Format(TR("Could not write to destination file: %s!"), {PathToUtf16(Target)});
            State.LastError = text;
            if (!State.IgnoreErrors && CurrentInteraction() != nullptr && !IgnoringAllErrors()) {
                CurrentInteraction()->ShowMessage(TMessageKind::Warning, std::u16string(), text);
            }
            result = false;
            break;
        }
        if (stream.Failed() || done == 0) {
            const std::u16string text =
                stream.ReadFailed() || done == 0
                    ? Format(
                          TR("Could not read source file! (device: %s, cluster: %d, size: %d)"),
                          {drive->Device != nullptr ? drive->Device->Name : std::u16string(), Cluster, Size})
                    : ToUtf16(stream.Fault);
            LogMsg(Format("TfatFile.SaveToUsingCluster: %s: %s", {GetName(), stream.Fault}));
            State.LastError = stream.ReadFailed() ? text : ToUtf16(stream.Fault);
            if (!State.IgnoreErrors && CurrentInteraction() != nullptr && !IgnoringAllErrors()) {
                CurrentInteraction()->ShowMessage(TMessageKind::Error, std::u16string(), text);
            }
            result = false;
            break;
        }
        if (State.StatusDialog != nullptr && State.StatusDialog->Cancelled()) {
            State.Cancelled = true;
            result = false;
            break;
        }
    }
    const bool closed = file.Close();
    if (!closed && result) {
        State.LastError = Format(TR("Could not write to destination file: %s!"), {PathToUtf16(Target)});
        result = false;
    }
    if (options != nullptr && options->RecoverOriginalTimeStamps) {
        SetSavedFileTimes(Target, ModifiedDate, ModifiedTime, AccessedDate, AccessedTime);
    }
    if (options != nullptr && options->RecoverOriginalAttributes && (Attr & 0x01) != 0) {
        SetSavedFileReadOnly(Target);
    }
    return result && total >= size;
}

bool TFATFile::SaveTo(const std::filesystem::path& Target, TSaveState& State) {
    TFATdrive* drive = FATDrive();
    LogMsgTimed(Format("TFATFile.SaveTo: Saving FAT file %s (cluster: %d, sector: %d, size: %d) to %s...",
                       {GetName(), FirstCluster, FirstSector, Size, PathToUtf16(Target)}));
    if (drive == nullptr || drive->Device == nullptr) {
        State.LastError = TR("Could not read source file!");
        return false;
    }
    std::uint8_t fatNo = 0;
    std::uint8_t percent = 0;
    const bool fatOk = fat::CheckClusterChain(*drive, *this, fatNo, percent);
    // A chain no copy holds whole is read along the first copy.
    State.FATNo =
        State.ForcedFATNo >= 0 ? static_cast<std::uint32_t>(State.ForcedFATNo) : (fatOk ? fatNo : 1u);
    LogMsg(Format("TcustomDrive.SaveFile: Saving file %s, size: %d, FATOk=%d FATNo=%d",
                  {GetName(), Size, fatOk ? 1 : 0, State.FATNo}));
    // A deleted file whose consecutive run is partly in use is read around those clusters when that
    // gives its whole size.
    const TDeletedReading plan = fatOk ? TDeletedReading{} : fat::PlanDeletedReading(*drive, *this);
    const bool around = plan.Complete && fat::ReadingAroundUsedClusters();
    if (plan.Applies) {
        LogMsg(
            Format("TfatFile.SaveTo: %u of %u consecutive clusters in use; %s",
                   {plan.InUse, plan.Clusters,
                    around ? "reading around them, skipped: " + plan.SkippedText()
                           : std::string(plan.Complete ? "read as they are (option)"
                                                       : "no reading around them gives the file's size")}));
    }
    const auto aroundFrom = [&](std::uint64_t Cluster) {
        return around && Cluster == FirstCluster ? static_cast<int>(plan.CopyIndex) : -1;
    };
    std::uint64_t savedFrom = 0;
    const bool cacheBefore = drive->Device->SetCacheEnabled(true);
    State.LastError.clear();
    const TOptions* options = CurrentOptions();
    std::error_code error;
    // A retry writes the file again: the attempt before was ours, in this run.
    const auto startOver = [&] { std::filesystem::remove(Target, error); };

    int count = 1;
    int rest = 1;
    std::uint32_t start = FirstCluster;
    bool result = false;
    bool finished = false;
    if (MayHaveLostHighWord() && options != nullptr && options->ClusCombnSave) {
        const std::uint32_t clusters = drive->CountOfClusters;
        count = static_cast<int>(clusters >> 16);
        if (((clusters & 0xFFFF0000u) | (FirstCluster & 0xFFFF)) > clusters) {
            --count;
        }
        count = std::min(count, 255);
        rest = count;
        LogMsg("TfatFile.SaveTo: trying possible cluster combinations...");
        if (State.Buffer.empty()) {
            State.Buffer.resize(TSaveState::DefaultBufferSize);
        }
        for (std::uint32_t high = FirstCluster >> 16; high <= 255 && !finished; ++high) {
            const std::uint64_t candidate =
                (static_cast<std::uint64_t>(high) << 16) | (FirstCluster & 0xFFFF);
            if (candidate > clusters) {
                break;
            }
            TFATStream probe(*drive, *this, static_cast<std::uint8_t>(State.FATNo));
            if (aroundFrom(candidate) >= 0) {
                probe.SkipUsedClusters(plan.CopyIndex);
            }
            probe.Restart(static_cast<std::uint32_t>(candidate));
            const std::size_t want = static_cast<std::size_t>(
                std::min<std::int64_t>(Size, static_cast<std::int64_t>(State.Buffer.size())));
            const std::size_t got = probe.Read(std::span(State.Buffer.data(), want));
            const bool isFile =
                CurrentHeaderTest().MatchesHeader(std::span(State.Buffer.data(), got), GetName());
            LogMsg(Format("TfatFile.SaveTo: isFile=%d", {isFile ? 1 : 0}));
            if (!isFile) {
                continue;
            }
            LogMsg(Format("TfatFile.SaveTo: SaveToUsingCluster path=%s, fatno=%d, fileclus=%d",
                          {PathToUtf16(Target), State.FATNo, candidate}));
            result = SaveToUsingCluster(Target, State, static_cast<std::uint32_t>(candidate),
                                        aroundFrom(candidate));
            savedFrom = candidate;
            LogMsg(Format("TfatFile.SaveTo: SaveToUsingCluster res=%d (1=success)", {result ? 1 : 0}));
            if (result) {
                IUserInteraction* port = CurrentInteraction();
                const bool yes =
                    IgnoringAllErrors() || port == nullptr ||
                    port->AskYesNo(std::u16string(),
                                   Format(TR("The file '%s' was recovered using automatic data recovery.\n"
                                             "You should test the file, if the file is restored click YES, "
                                             "if the file is damaged click NO to try the manual recovery."),
                                          {PathToUtf16(Target)}));
                if (yes) {
                    finished = true;
                } else {
                    startOver();
                }
            } else {
                startOver();
            }
            break;
        }
    }
    while (!finished && !State.Cancelled) {
        LogMsg(Format("TfatFile.SaveTo: SaveToUsingCluster- restClusCombn=%d, countClusCombn=%d",
                      {rest, count}));
        result = SaveToUsingCluster(Target, State, start, aroundFrom(start));
        savedFrom = start;
        --rest;
        if (result) {
            if (rest <= 0 || !IsDeletedItem()) {
                break;
            }
            IUserInteraction* port = CurrentInteraction();
            const bool yes =
                IgnoringAllErrors() || port == nullptr ||
                port->AskYesNo(
                    std::u16string(),
                    Format(TR("The file '%s' was recovered using one of %d total multiple cluster "
                              "combinations.\n\nYou should test the file, if the file is restored click "
                              "YES, if the file is damaged click NO to try other combinations (of the "
                              "remaining %d combinations)"),
                           {PathToUtf16(Target), count, rest}));
            if (yes) {
                break;
            }
            start += 65536;
        } else if (rest <= 0) {
            break;
        }
        // Another attempt writes the file again (a failed one uses up a combination without moving).
        startOver();
    }
    if (result && savedFrom == FirstCluster && IsDeletedItem()) {
        result = JudgeSaved(Target, State, fatOk, around, plan);
    }
    drive->Device->SetCacheEnabled(cacheBefore);
    LogMsg("TfatFile.SaveTo: done");
    return result;
}

bool TFATFile::JudgeSaved(const std::filesystem::path& Target, TSaveState& State, bool FATOk, bool Around,
                          const TDeletedReading& Plan) {
    const TFATdrive* drive = FATDrive();
    const std::string type = ContentCheckType(GetName());
    // Bytes after the format's end are accepted up to the end of the last cluster.
    const std::int64_t slack = drive != nullptr ? drive->BytePerClus : 512;
    const auto check = [&]() -> std::optional<std::string> {
        return type.empty() ? std::nullopt : CheckSavedContent(type, Target, slack);
    };
    std::optional<std::string> failed = check();
    bool fair = Around;
    if (failed && Around) {
        // The two readings differ: the one whose content passes is kept.
        LogMsg(Format("TfatFile.SaveTo: read around clusters in use, %s fails its check (%s); trying the "
                      "consecutive clusters",
                      {GetName(), *failed}));
        std::error_code error;
        std::filesystem::remove(Target, error);
        if (SaveToUsingCluster(Target, State, FirstCluster) && !check()) {
            LogMsg(Format("TfatFile.SaveTo: %s: the consecutive clusters pass the check and are kept",
                          {GetName()}));
            failed.reset();
        } else {
            std::filesystem::remove(Target, error);
            if (!SaveToUsingCluster(Target, State, FirstCluster, Plan.CopyIndex)) {
                return false;
            }
            fair = false;
        }
    }
    std::u16string doubt;
    if (!FATOk && !Around && Plan.Clusters > 0) {
        doubt = Format(TR("%d of %d clusters in use"), {Plan.InUse, Plan.Clusters});
    }
    if (failed) {
        doubt += (doubt.empty() ? u"" : u"; ") + ToUtf16(*failed);
    }
    if (!doubt.empty()) {
        Condition = ConditionPoor;
        State.DoubtReason = doubt;
        LogMsg(Format("TfatFile.SaveTo: %s is doubtful: %s", {GetName(), doubt}));
    } else if (fair) {
        Condition = ConditionFair;
        State.SavedFair = true;
    }
    return true;
}

std::unique_ptr<TFileStream> TFATFile::OpenStream() {
    std::unique_ptr<TFATStream> stream = CreateStream(false);
    const std::int64_t size = stream != nullptr ? stream->Size : 0;
    return AdaptStream(
        std::move(stream), size, [](TFATStream& S, std::int64_t Offset) { return S.Seek(Offset, 0); },
        [](const TFATStream& S) { return S.Failed(); });
}

} // namespace recovery
