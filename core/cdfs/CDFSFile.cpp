#include "core/cdfs/CDFSFile.h"

#include "core/cdfs/CDFSDirectory.h"
#include "core/cdfs/CDFSDrive.h"
#include "core/cdfs/CDFSStream.h"
#include "core/cdfs/ISO9660Record.h"
#include "core/cdfs/WavWriter.h"
#include "core/config/Translation.h"
#include "core/diskio/Device.h"
#include "core/model/DosTime.h"
#include "core/model/ItemRow.h"
#include "core/model/SaveFiles.h"
#include "core/model/SaveState.h"
#include "core/startup/ContextAccess.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/NativeText.h"
#include "core/startup/Progress.h"
#include "core/startup/UserInteraction.h"

#include <algorithm>

namespace recovery {

TCDFSDrive* TCDFSFile::CDFSDrive() const {
    return dynamic_cast<TCDFSDrive*>(Drive);
}

void TCDFSFile::Assign(const TCustomItem& Source) {
    TCustomFile::Assign(Source);
    if (const auto* file = dynamic_cast<const TCDFSFile*>(&Source)) {
        DirSector = file->DirSector;
        RecOffset = file->RecOffset;
        Extent = file->Extent;
        Extents = file->Extents;
        MultiExtent = file->MultiExtent;
        ExtentsKnown = file->ExtentsKnown;
    }
}

// DirSector (4), RecOffset (2), Extent (4), then the base file record.
void TCDFSFile::SaveToStream(TSessionWriter& Stream) const {
    Stream.U32(DirSector);
    Stream.U16(RecOffset);
    Stream.U32(Extent);
    TCustomFile::SaveToStream(Stream);
}

void TCDFSFile::LoadFromStream(TSessionReader& Stream, TItemLoadContext& Context) {
    DirSector = Stream.U32();
    RecOffset = Stream.U16();
    Extent = Stream.U32();
    TCustomFile::LoadFromStream(Stream, Context);
    ExtentsKnown = false;
}

void TCDFSFile::UpdateTreeItem(TItemRow& Row) const {
    FillRowGuarded("TCDFSFile.UpdateTreeItem", [&] {
        FillRowBase(Row);
        Row.Cells[ColumnSize] = ListNumber(Size);
        Row.Cells[ColumnModified] = ListDateTime(ModifiedDate, ModifiedTime);
        Row.Cells[ColumnNumber] = ListNumber(Extent);
        Row.Cells[ColumnAccessed] = ListDateTime(AccessedDate, AccessedTime);
        Row.Cells[ColumnCreated] = ListDateTime(CreatedDate, CreatedTime);
        Row.Cells[ColumnLocation] = GetLocation();
    });
}

std::u16string TCDFSFile::GetInfoLine() {
    const std::uint64_t kib = (static_cast<std::uint64_t>(std::max<std::int64_t>(Size, 0)) + 1023) / 1024;
    return ToUtf16(
        Format("%-20.20s  %10u KB  %-16.16s  %15u  %-10.10s  %-20.20s  %-16.16s  %-16.16s",
               {GetName(), kib, FormatDosDateTime(ModifiedDate, ModifiedTime), Extent, "", "File",
                FormatDosDateTime(AccessedDate, AccessedTime), FormatDosDateTime(CreatedDate, CreatedTime)}));
}

std::vector<TCDFSExtent> TCDFSFile::DataExtents() {
    const std::uint64_t size = static_cast<std::uint64_t>(std::max<std::int64_t>(Size, 0));
    if (IsAudioTrack()) {
        return {{Extent, size}};
    }
    if (!ExtentsKnown) {
        ExtentsKnown = true;
        // The record chain is read again from the folder that holds it: its extents are not stored.
        auto* folder = dynamic_cast<TCDFSDirectory*>(Parent);
        TCDFSDrive* drive = CDFSDrive();
        if (folder != nullptr && drive != nullptr && drive->Device != nullptr &&
            folder->Extent == DirSector && folder->DataLength <= TCDFSDirectory::MaxDirectoryBytes &&
            folder->DataLength > 0 && drive->Device->BytesPerSec == cdfs::LogicalBlock) {
            const std::uint64_t sectors =
                (folder->DataLength + cdfs::LogicalBlock - 1ull) / cdfs::LogicalBlock;
            std::vector<std::uint8_t> data(static_cast<std::size_t>(sectors) * cdfs::LogicalBlock, 0);
            if (static_cast<std::int64_t>(DirSector) < drive->Device->TotalSec &&
                sectors <= static_cast<std::uint64_t>(drive->Device->TotalSec - DirSector) &&
                drive->ReadSec(static_cast<std::uint32_t>(sectors), data, true, DirSector)) {
                data.resize(folder->DataLength);
                std::size_t at = RecOffset;
                std::optional<cdfs::TDirRecord> record = cdfs::ParseDirRecord(data, at);
                if (!record || record->Extent != Extent) {
                    record.reset();
                    for (at = 0; at < data.size(); ++at) {
                        record = cdfs::ParseDirRecord(data, at);
                        if (record && !record->IsDirectory() && record->Extent == Extent) {
                            break;
                        }
                        record.reset();
                    }
                }
                if (record) {
                    std::size_t end = 0;
                    bool complete = true;
                    const std::vector<cdfs::TExtentPiece> pieces =
                        cdfs::ReadExtentChain(data, at, end, complete);
                    MultiExtent = pieces.size() > 1;
                    std::uint64_t sum = 0;
                    for (const cdfs::TExtentPiece& piece : pieces) {
                        sum += piece.Length;
                    }
                    if (sum != size) {
                        LogMsg(
                            Format("TCDFSFile.DataExtents: the records of %s hold %u bytes, not %u as stored",
                                   {GetName(), sum, size}));
                    } else if (!cdfs::ExtentsContiguous(pieces)) {
                        for (const cdfs::TExtentPiece& piece : pieces) {
                            Extents.push_back({piece.Start, piece.Length});
                        }
                    }
                }
            }
        }
    }
    if (!Extents.empty()) {
        return Extents;
    }
    return {{Extent, size}};
}

std::unique_ptr<TCDFSStream> TCDFSFile::CreateStream() {
    TCDFSDrive* drive = CDFSDrive();
    return drive != nullptr ? std::make_unique<TCDFSStream>(*drive, *this) : nullptr;
}

void TCDFSFile::ReportFailure(TSaveState& State, const std::u16string& Text, bool Warning) const {
    State.LastError = Text;
    if (!State.IgnoreErrors && CurrentInteraction() != nullptr && !IgnoringAllErrors()) {
        CurrentInteraction()->ShowMessage(Warning ? TMessageKind::Warning : TMessageKind::Error,
                                          std::u16string(), Text);
    }
}

bool TCDFSFile::SaveTo(const std::filesystem::path& Target, TSaveState& State) {
    TCDFSDrive* drive = CDFSDrive();
    LogMsgTimed(
        Format("TCDFSfile.SaveTo: Saving CDFS file/ audio track %s (LBA: %d, size: %d, flags: %d) to %s...",
               {GetName(), Extent, Size, ItemFlags, PathToUtf16(Target)}));
    if (drive == nullptr || drive->Device == nullptr) {
        State.LastError = TR("Could not read source file!");
        return false;
    }
    ShowSavingStatus(State.StatusDialog, Target);
    if (State.Buffer.empty()) {
        State.Buffer.resize(TSaveState::DefaultBufferSize);
    }
    const bool cacheBefore = drive->Device->SetCacheEnabled(true);
    bool result = false;
    try {
        result = IsAudioTrack() ? SaveAudio(Target, State) : SaveData(Target, State);
    } catch (const std::exception& e) {
        LogMsgTimed(Format("TCDFSfile.SaveTo: EXCEPTION occured %s while saving %s", {e.what(), GetName()}));
        result = false;
    }
    LogMsgTimed(Format("TCDFSfile.SaveTo: done; result=%d", {result ? 1 : 0}));
    drive->Device->SetCacheEnabled(cacheBefore);
    return result;
}

bool TCDFSFile::SaveAudio(const std::filesystem::path& Target, TSaveState& State) {
    TCDFSDrive* drive = CDFSDrive();
    const std::uint64_t size = static_cast<std::uint64_t>(std::max<std::int64_t>(Size, 0));
    if (size > MaxWavDataBytes) {
        LogMsg(Format("TCDFSfile.SaveTo: %s holds %u bytes, more than a WAV file can", {GetName(), size}));
        State.LastError = TR("The audio track is too large for a WAV file.");
        return false;
    }
    TWavWriter writer;
    if (!writer.CreateWaveFile(Target)) {
        State.LastError = Format(TR("Could not create file: %s"), {PathToUtf16(Target)});
        return false;
    }
    const std::uint64_t perBuffer = State.Buffer.size() / AudioSectorBytes;
    std::uint64_t copied = 0;
    std::vector<std::int64_t> silenced;
    bool failed = false;
    while (copied < size) {
        const std::uint64_t sectors = std::min<std::uint64_t>((size - copied) / AudioSectorBytes, perBuffer);
        if (sectors == 0) {
            break;
        }
        const std::size_t piece = static_cast<std::size_t>(sectors * AudioSectorBytes);
        const std::span<std::uint8_t> buffer(State.Buffer.data(), piece);
        if (!drive->ReadSecAudio(static_cast<std::int64_t>(Extent) +
                                     static_cast<std::int64_t>(copied / AudioSectorBytes),
                                 static_cast<std::uint32_t>(sectors), true, buffer, silenced)) {
            ReportFailure(State,
                          Format(TR("Could not read source file! (device: %s,  bytescopied %d, size: %d)"),
                                 {drive->Device->Name, copied, size}),
                          true);
            failed = true;
            break;
        }
        const std::size_t written = writer.Write(buffer.data(), piece);
        copied += written;
        if (State.StatusDialog != nullptr) {
            State.StatusDialog->Advance(static_cast<std::int64_t>(written));
        }
        if (written != piece) {
            ReportFailure(
                State, Format(TR("Could not write to destination file: %s!"), {PathToUtf16(Target)}), true);
            failed = true;
            break;
        }
        if (State.StatusDialog != nullptr && State.StatusDialog->Cancelled()) {
            State.Cancelled = true;
            failed = true;
            break;
        }
    }
    if (!writer.FinalizeFileWrite() && !failed) {
        State.LastError = Format(TR("Could not write to destination file: %s!"), {PathToUtf16(Target)});
        failed = true;
    }
    if (!silenced.empty()) {
        // The track was written whole, but these sectors are silence instead of music.
        std::string list;
        for (std::size_t i = 0; i < silenced.size() && i < 32; ++i) {
            list += (i > 0 ? ", " : "") + std::to_string(silenced[i]);
        }
        LogMsg(Format("TCDFSfile.SaveTo: %u audio sectors of %s could not be read and are silence: LBA %s%s",
                      {silenced.size(), GetName(), list, silenced.size() > 32 ? ", ..." : ""}));
        if (State.LastError.empty() || !failed) {
            State.LastError =
                Format(TR("%d audio sectors could not be read (the first at LBA %d); they are silence"),
                       {silenced.size(), silenced.front()});
        }
        failed = true;
    }
    // Audio tracks have no date of their own: the saved file keeps the time it was written.
    return !failed && copied >= size;
}

bool TCDFSFile::SaveData(const std::filesystem::path& Target, TSaveState& State) {
    TCDFSDrive* drive = CDFSDrive();
    TSaveFile file;
    const Result<void> created = file.Create(Target);
    if (!created.Ok()) {
        LogMsgTimed(Format("TCDFSfile.SaveTo: %s %s", {created.Error().Message, PathToUtf16(Target)}));
        State.LastError = Format(TR("Could not create file: %s"), {ToUtf16(created.Error().Message)});
        return false;
    }
    TCDFSStream stream(*drive, *this);
    const std::uint64_t size = stream.Size;
    std::uint64_t copied = 0;
    bool failed = false;
    while (copied < size) {
        const std::size_t done = stream.Read(State.Buffer);
        if (done > 0 && !file.Write(State.Buffer.data(), done)) {
            ReportFailure(
                State, Format(TR("Could not write to destination file: %s!"), {PathToUtf16(Target)}), true);
            failed = true;
            break;
        }
        copied += done;
        if (State.StatusDialog != nullptr) {
            State.StatusDialog->Advance(static_cast<std::int64_t>(done));
        }
        if (done == 0 || stream.Failed()) {
            ReportFailure(State,
                          Format(TR("Could not read source file! (device: %s,  bytescopied %d, size: %d)"),
                                 {drive->Device->Name, copied, size}),
                          true);
            failed = true;
            break;
        }
        if (State.StatusDialog != nullptr && State.StatusDialog->Cancelled()) {
            State.Cancelled = true;
            failed = true;
            break;
        }
    }
    if (!file.Close() && !failed) {
        State.LastError = Format(TR("Could not write to destination file: %s!"), {PathToUtf16(Target)});
        failed = true;
    }
    const TOptions* options = CurrentOptions();
    if (options != nullptr && options->RecoverOriginalTimeStamps && ModifiedDate != 0) {
        SetSavedFileTimes(Target, ModifiedDate, ModifiedTime, AccessedDate, AccessedTime);
    }
    return !failed && copied >= size;
}

} // namespace recovery
