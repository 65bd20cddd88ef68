#include "core/raw/RawFile.h"

#include "core/config/Translation.h"
#include "core/diskio/Device.h"
#include "core/model/CustomDrive.h"
#include "core/model/FileStream.h"
#include "core/model/ItemRow.h"
#include "core/model/SaveFiles.h"
#include "core/model/SaveState.h"
#include "core/raw/ImageDetection.h"
#include "core/raw/RawStream.h"
#include "core/startup/ContextAccess.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/NativeText.h"
#include "core/startup/ProgramContext.h"
#include "core/startup/Progress.h"
#include "core/startup/UserInteraction.h"

#include <algorithm>
#include <exception>

namespace recovery {

void TRawFile::Assign(const TCustomItem& Source) {
    TCustomFile::Assign(Source);
    if (const auto* file = dynamic_cast<const TRawFile*>(&Source)) {
        StartSector = file->StartSector;
        Size = file->Size;
    }
}

void TRawFile::SaveToStream(TSessionWriter& Stream) const {
    TCustomFile::SaveToStream(Stream);
    Stream.I64(StartSector);
    Stream.String8(TypeText);
}

void TRawFile::LoadFromStream(TSessionReader& Stream, TItemLoadContext& Context) {
    TCustomFile::LoadFromStream(Stream, Context);
    StartSector = Stream.I64();
    TypeText = Stream.String8();
}

void TRawFile::UpdateTreeItem(TItemRow& Row) const {
    FillRowGuarded("TRawFile.UpdateTreeItem", [&] {
        FillRowBase(Row);
        Row.Cells[ColumnSize] = ListNumber(Size);
        Row.Cells[ColumnNumber] = ListNumber(StartSector);
        Row.Cells[ColumnCondition] = ListConditionText(Condition);
        Row.Cells[ColumnLocation] = GetLocation();
    });
}

} // namespace recovery

namespace recovery {

namespace {

void Tell(const TSaveState& State, const std::u16string& Text) {
    if (!State.IgnoreErrors && !IgnoringAllErrors() && CurrentInteraction() != nullptr) {
        CurrentInteraction()->ShowMessage(TMessageKind::Warning, std::u16string(), Text);
    }
}

// The path as the progress window shows it: at most 30 characters, "..." in the middle.
std::u16string Shortened(const std::u16string& Path) {
    if (Path.size() <= 30) {
        return Path;
    }
    return Path.substr(0, 13) + u"..." + Path.substr(Path.size() - 14);
}

} // namespace

std::u16string TRawFile::GetInfoLine() const {
    const std::uint64_t kib = (static_cast<std::uint64_t>(std::max<std::int64_t>(Size, 0)) + 1023) / 1024;
    return ToUtf16(Format("%-20.20s  %10u     %15u  %-20.20s", {GetName(), kib, StartSector, TypeText}));
}

bool TRawFile::SaveTo(const std::filesystem::path& Target, TSaveState& State) {
    LogMsgTimed(Format("TRawFile.SaveTo: Saving Raw file %s (sector: %d, size: %d) to %s...",
                       {GetName(), StartSector, Size, PathToUtf16(Target)}));
    State.LastError.clear();
    const std::u16string deviceName =
        Drive != nullptr && Drive->Device != nullptr ? Drive->Device->Name : u"";
    if (Drive == nullptr || Drive->Device == nullptr || Drive->Device->BytesPerSec == 0 || Size < 0) {
        const std::u16string text =
            Format(TR("Could not open source file! (device: %s, sector: %d, size: %d)"),
                   {deviceName, StartSector, Size});
        State.LastError = text;
        Tell(State, text);
        LogMsgTimed("TRawFSfile.SaveTo: done; result=0");
        return false;
    }
    const bool cacheBefore = Drive->Device->SetCacheEnabled(true);
    if (State.StatusDialog != nullptr) {
        State.StatusDialog->SetStatusTexts(TR("Saving files..."),
                                           Format(TR("File: %s"), {Shortened(PathToUtf16(Target))}));
    }
    bool result = false;
    TSaveFile file;
    const Result<void> created = file.Create(Target);
    if (!created.Ok()) {
        State.LastError = Format(TR("Could not create file: %s"), {ToUtf16(created.Error().Message)});
        LogMsg(Format("TRawFile.SaveTo: %s %s", {created.Error().Message, PathToUtf16(Target)}));
    } else {
        if (State.Buffer.empty()) {
            State.Buffer.resize(TSaveState::DefaultBufferSize);
        }
        TRawStream stream(*this);
        std::int64_t total = 0;
        bool failed = false;
        while (total < Size) {
            const std::size_t done = stream.Read(State.Buffer);
            if (done > 0 && !file.Write(State.Buffer.data(), done)) {
                const std::u16string text =
                    Format(TR("Could not write to destination file: %s!"), {PathToUtf16(Target)});
                State.LastError = text;
                Tell(State, text);
                failed = true;
                break;
            }
            total += static_cast<std::int64_t>(done);
            if (State.StatusDialog != nullptr) {
                State.StatusDialog->Advance(static_cast<std::int64_t>(done));
            }
            if (stream.ReadFailed() || done == 0) {
                const std::u16string text =
                    Format(TR("Could not read source file! (device: %s, sector: %d, size: %d)"),
                           {deviceName, StartSector, Size});
                State.LastError = text;
                Tell(State, text);
                failed = true;
                break;
            }
            if (State.StatusDialog != nullptr && State.StatusDialog->Cancelled()) {
                State.Cancelled = true;
                failed = true;
                break;
            }
        }
        const bool closed = file.Close();
        if (!closed && !failed) {
            State.LastError = Format(TR("Could not write to destination file: %s!"), {PathToUtf16(Target)});
            failed = true;
        }
        result = !failed && total == Size;
        if (result) {
            // Image formats whose data end the directories tell are cut there.
            try {
                TImageDetection detection;
                detection.finishFile(Target);
            } catch (const std::exception&) {
                LogMsg(Format(
                    "TRawFile.SaveTo: IMGDET FINISHFILE EXCEPTION occured (file %s, sector %d, size %d)",
                    {PathToUtf16(Target), StartSector, Size}));
            }
        }
    }
    Drive->Device->SetCacheEnabled(cacheBefore);
    LogMsgTimed(Format("TRawFSfile.SaveTo: done; result=%d", {result ? 1 : 0}));
    return result;
}

std::unique_ptr<TFileStream> TRawFile::OpenStream() {
    if (Drive == nullptr) {
        return nullptr;
    }
    auto stream = std::make_unique<TRawStream>(*this);
    const std::int64_t size = stream->Size();
    return AdaptStream(
        std::move(stream), size,
        [](TRawStream& S, std::int64_t Offset) { return S.Seek(Offset, TRawStream::TOrigin::Begin); },
        [](const TRawStream& S) { return S.ReadFailed(); });
}

} // namespace recovery
