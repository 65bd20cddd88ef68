#include "core/exfat/ExFATFile.h"

#include "core/config/Translation.h"
#include "core/diskio/Device.h"
#include "core/exfat/ExFATStream.h"
#include "core/exfat/ExFATdrive.h"
#include "core/model/ItemRow.h"
#include "core/model/SaveFiles.h"
#include "core/model/SaveState.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/NativeText.h"
#include "core/startup/ProgramContext.h"
#include "core/startup/Progress.h"
#include "core/startup/UserInteraction.h"

#include <algorithm>

namespace recovery {

namespace {

const TOptions* CurrentOptions() {
    const TProgramContext* context = TProgramContext::Current();
    return context != nullptr ? &context->Options : nullptr;
}

IUserInteraction* CurrentInteraction() {
    const TProgramContext* context = TProgramContext::Current();
    return context != nullptr ? context->Interaction : nullptr;
}

bool IgnoringAllErrors() {
    const TOptions* options = CurrentOptions();
    return options == nullptr || options->IgnoreAllErrors;
}

} // namespace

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
    bool intact = ChecksumOk && !stream.Failed();
    if (intact && IsDeletedItem()) {
        // A deleted file's clusters are its own only while the bitmap still marks them free.
        for (const TClusterRun& run : stream.Runs) {
            for (std::uint32_t i = 0; i < run.Count && intact; ++i) {
                bool known = false;
                const bool allocated = drive->ClusterAllocated(run.First + i, known);
                intact = known && !allocated;
            }
        }
    }
    Condition = intact ? ConditionGood : ConditionPoor;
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
    if (State.StatusDialog != nullptr) {
        std::u16string shown = PathToUtf16(Target.filename());
        if (shown.size() > 30) {
            shown = shown.substr(0, 27) + u"...";
        }
        State.StatusDialog->SetStatusTexts(TR("Saving files..."), Format(TR("File: %s"), {shown}));
    }
    TExFATStream stream(*drive, *this);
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
    LogMsg("TExFATFile.SaveTo: done");
    return result;
}

void TExFATFile::UpdateTreeItem(TItemRow& Row) const {
    TCustomFile::UpdateTreeItem(Row);
    Row.Cells[ColumnNumber] = ListNumber(FirstCluster);
}

} // namespace recovery
