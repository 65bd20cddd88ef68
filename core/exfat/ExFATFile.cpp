#include "core/exfat/ExFATFile.h"

#include "core/config/Translation.h"
#include "core/diskio/Device.h"
#include "core/exfat/ExFATStream.h"
#include "core/exfat/ExFATdrive.h"
#include "core/model/FileStream.h"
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

namespace recovery {

void TExFATFile::Assign(const TCustomItem& Source) {
    TCustomFile::Assign(Source);
    if (const auto* file = dynamic_cast<const TExFATFile*>(&Source)) {
        Attributes = file->Attributes;
        FirstCluster = file->FirstCluster;
        ValidDataLength = file->ValidDataLength;
        NoFatChain = file->NoFatChain;
        ChecksumOk = file->ChecksumOk;
        Modified10ms = file->Modified10ms;
        ModifiedUtcOffset = file->ModifiedUtcOffset;
    }
}

// The base file record, then Attributes (2), FirstCluster (4), ValidDataLength (8), flags (1: bit 0
// NoFatChain, bit 1 a set checksum that did not match), Modified10ms (1), ModifiedUtcOffset (1).
void TExFATFile::SaveToStream(TSessionWriter& Stream) const {
    TCustomFile::SaveToStream(Stream);
    Stream.U16(Attributes);
    Stream.U32(FirstCluster);
    Stream.U64(ValidDataLength);
    Stream.U8(static_cast<std::uint8_t>((NoFatChain ? 1 : 0) | (ChecksumOk ? 0 : 2)));
    Stream.U8(Modified10ms);
    Stream.U8(ModifiedUtcOffset);
}

void TExFATFile::LoadFromStream(TSessionReader& Stream, TItemLoadContext& Context) {
    TCustomFile::LoadFromStream(Stream, Context);
    Attributes = Stream.U16();
    FirstCluster = Stream.U32();
    ValidDataLength = Stream.U64();
    const std::uint8_t flags = Stream.U8();
    NoFatChain = (flags & 1) != 0;
    ChecksumOk = (flags & 2) == 0;
    Modified10ms = Stream.U8();
    ModifiedUtcOffset = Stream.U8();
}

TExFATdrive* TExFATFile::ExFATDrive() const {
    return dynamic_cast<TExFATdrive*>(Drive);
}

void TExFATFile::CalcCondition() {
    TExFATdrive* drive = ExFATDrive();
    if (Condition != ConditionUnknown || drive == nullptr) {
        return;
    }
    TExFATStream stream(*drive, *this);
    // A deleted file's clusters are its own only while the bitmap still marks them free; read around
    // the ones allocated again it comes back whole: a guess, but the better one.
    const bool readable = ChecksumOk && !stream.Failed();
    if (!IsDeletedItem() || !readable) {
        Condition = readable ? ConditionGood : ConditionPoor;
    } else {
        Condition = stream.InUse == 0 ? ConditionGood : (stream.ReadsAround ? ConditionFair : ConditionPoor);
    }
}

std::unique_ptr<TExFATStream> TExFATFile::CreateStream() {
    TExFATdrive* drive = ExFATDrive();
    return drive != nullptr ? std::make_unique<TExFATStream>(*drive, *this) : nullptr;
}

bool TExFATFile::SaveTo(const std::filesystem::path& Target, TSaveState& State) {
    TExFATdrive* drive = ExFATDrive();
    LogMsgTimed(Format("TExFATFile.SaveTo: Saving exFAT file %s (cluster: %u, size: %d, valid: %u) to %s...",
                       {GetName(), FirstCluster, Size, ValidDataLength, PathToUtf16(Target)}));
    if (drive == nullptr || drive->Device == nullptr) {
        State.LastError = TR("Could not read source file!");
        return false;
    }
    ShowSavingStatus(State.StatusDialog, Target);
    TExFATStream stream(*drive, *this);
    if (stream.ReadsAround) {
        std::string runs;
        for (std::size_t i = 0; i < stream.Runs.size() && i < 16; ++i) {
            const TClusterRun& run = stream.Runs[i];
            runs += (i > 0 ? ", " : "") + std::to_string(run.First) + "-" +
                    std::to_string(static_cast<std::uint64_t>(run.First) + run.Count - 1);
        }
        LogMsg(Format("TExFATFile.SaveTo: %u of %u consecutive clusters in use; reading around them: %s%s",
                      {stream.InUse, stream.Clusters, runs, stream.Runs.size() > 16 ? ", ..." : ""}));
    }
    bool result = SaveStream(Target, State, stream);
    if (result && IsDeletedItem()) {
        result = JudgeSaved(Target, State, stream);
    }
    LogMsg("TExFATFile.SaveTo: done");
    return result;
}

bool TExFATFile::SaveStream(const std::filesystem::path& Target, TSaveState& State, TExFATStream& stream) {
    TExFATdrive* drive = ExFATDrive();
    TSaveFile file;
    const Result<void> created = file.Create(Target);
    if (!created.Ok()) {
        LogMsgTimed(Format("TExFATFile.SaveTo: %s %s", {created.Error().Message, PathToUtf16(Target)}));
        State.LastError = Format(TR("Could not create file: %s"), {ToUtf16(created.Error().Message)});
        return false;
    }
    if (State.Buffer.empty()) {
        State.Buffer.resize(TSaveState::DefaultBufferSize);
    }
    const bool cacheBefore = drive->Device->SetCacheEnabled(true);
    bool result = true;
    while (stream.Position < stream.Size || stream.Failed()) {
        const std::size_t done = stream.Read(State.Buffer);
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
                stream.ReadFailed() || !stream.Failed()
                    ? Format(TR("Could not read source file! (device: %s, cluster: %d, size: %d)"),
                             {drive->Device->Name, FirstCluster, Size})
                    : ToUtf16(stream.Fault);
            LogMsg(Format("TExFATFile.SaveTo: %s: %s", {GetName(), stream.Fault}));
            State.LastError = text;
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
    drive->Device->SetCacheEnabled(cacheBefore);
    if (!file.Close() && result) {
        State.LastError = Format(TR("Could not write to destination file: %s!"), {PathToUtf16(Target)});
        result = false;
    }
    const TOptions* options = CurrentOptions();
    if (options != nullptr && options->RecoverOriginalTimeStamps) {
        SetSavedFileTimes(Target, ModifiedDate, ModifiedTime, AccessedDate, AccessedTime);
    }
    if (options != nullptr && options->RecoverOriginalAttributes && (Attributes & 0x01) != 0) {
        SetSavedFileReadOnly(Target);
    }
    return result;
}

bool TExFATFile::JudgeSaved(const std::filesystem::path& Target, TSaveState& State,
                            const TExFATStream& Saved) {
    TExFATdrive* drive = ExFATDrive();
    const std::string type = ContentCheckType(GetName());
    const std::int64_t slack = drive != nullptr ? drive->BytesPerCluster : 512;
    const auto check = [&]() -> std::optional<std::string> {
        return type.empty() ? std::nullopt : CheckSavedContent(type, Target, slack);
    };
    std::optional<std::string> failed = check();
    bool fair = Saved.ReadsAround;
    bool plain = !Saved.ReadsAround;
    if (failed && Saved.ReadsAround && drive != nullptr) {
        // The two readings differ: the one whose content passes is kept.
        LogMsg(Format("TExFATFile.SaveTo: read around clusters in use, %s fails its check (%s); trying the "
                      "consecutive clusters",
                      {GetName(), *failed}));
        std::error_code error;
        std::filesystem::remove(Target, error);
        TExFATStream consecutive(*drive, *this, false);
        if (SaveStream(Target, State, consecutive) && !check()) {
            failed.reset();
        } else {
            std::filesystem::remove(Target, error);
            TExFATStream again(*drive, *this);
            if (!SaveStream(Target, State, again)) {
                return false;
            }
            fair = false;
        }
    }
    std::u16string doubt;
    if (plain && Saved.InUse > 0) {
        doubt = Format(TR("%d of %d clusters in use"), {Saved.InUse, Saved.Clusters});
    }
    if (failed) {
        doubt += (doubt.empty() ? u"" : u"; ") + ToUtf16(*failed);
    }
    if (!doubt.empty()) {
        Condition = ConditionPoor;
        State.DoubtReason = doubt;
        LogMsg(Format("TExFATFile.SaveTo: %s is doubtful: %s", {GetName(), doubt}));
    } else if (fair) {
        Condition = ConditionFair;
        State.SavedFair = true;
    }
    return true;
}

void TExFATFile::UpdateTreeItem(TItemRow& Row) const {
    TCustomFile::UpdateTreeItem(Row);
    Row.Cells[ColumnNumber] = ListNumber(FirstCluster);
}

std::unique_ptr<TFileStream> TExFATFile::OpenStream() {
    std::unique_ptr<TExFATStream> stream = CreateStream();
    const auto size = static_cast<std::int64_t>(stream != nullptr ? stream->Size : 0);
    // The stream reads from any position it is given.
    return AdaptStream(
        std::move(stream), size,
        [](TExFATStream& S, std::int64_t Offset) {
            S.Position = static_cast<std::uint64_t>(Offset);
            return Offset;
        },
        [](const TExFATStream& S) { return S.Failed(); });
}

} // namespace recovery
