#include "core/ntfs/NTFSFile.h"

#include "core/config/Translation.h"
#include "core/diskio/Device.h"
#include "core/model/DosTime.h"
#include "core/model/FileStream.h"
#include "core/model/SaveFiles.h"
#include "core/model/SaveState.h"
#include "core/ntfs/EfsRaw.h"
#include "core/ntfs/Lznt1.h"
#include "core/ntfs/NTFSStream.h"
#include "core/ntfs/NTFSdrive.h"
#include "core/startup/ContextAccess.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/NativeText.h"
#include "core/startup/ProgramContext.h"
#include "core/startup/Progress.h"
#include "core/startup/UserInteraction.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace recovery {

namespace {

constexpr std::uint32_t FileAttrReadOnly = 0x0001;
constexpr std::uint32_t FileAttrCompressed = 0x0800;
constexpr std::uint32_t FileAttrEncrypted = 0x4000;
constexpr std::uint8_t RecordSignature[4] = {'F', 'I', 'L', 'E'};
// The name of the encryption metadata attribute, "$EFS", as UTF-16LE.
constexpr std::uint8_t EfsAttrName[8] = {'$', 0, 'E', 0, 'F', 0, 'S', 0};

// The device's read-ahead cache is off while a file's data is read, and back as it was on every way out:
// the data comes in runs read straight into the save buffer, and a 1 MiB read-ahead per small file would
// read the volume many times over. (Record and index walks keep the cache on.)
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

// A failure of this file: the reason for the save driver, and a warning box unless errors are ignored.
void Warn(TSaveState& State, const std::u16string& Text, const std::u16string& Reason = {}) {
    State.LastError = Reason.empty() ? Text : Text + u" " + Reason;
    IUserInteraction* port = CurrentInteraction();
    if (State.IgnoreErrors || port == nullptr || IgnoringAllErrors()) {
        return;
    }
    if (State.StatusDialog != nullptr) {
        State.StatusDialog->ResetEstimate();
    }
    port->ShowMessage(TMessageKind::Warning, std::u16string(), Text);
}

// Path + Suffix ("x.doc" + ".$efs"), or the first numbered form of it when that name is taken: the
// suffix goes after the safe name the driver chose, and nothing that is there is replaced.
std::filesystem::path WithSuffix(const std::filesystem::path& Path, const char* Suffix) {
    std::filesystem::path candidate = Path;
    candidate += Suffix;
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, error))) {
        return candidate;
    }
    return UniqueFileName(Path.parent_path(), PathToUtf8(candidate.filename()));
}

bool WriteAll(TSaveFile& File, const std::vector<std::uint8_t>& Bytes) {
    return File.Write(Bytes.data(), Bytes.size());
}

} // namespace

void TNTFSFile::Assign(const TCustomItem& Source) {
    TCustomFile::Assign(Source);
    if (const auto* file = dynamic_cast<const TNTFSFile*>(&Source)) {
        Attributes = file->Attributes;
        MFTfileRef = file->MFTfileRef;
        MFTsec = file->MFTsec;
        RawClus = file->RawClus;
        ModifiedTime = file->ModifiedTime;
        ModifiedDate = file->ModifiedDate;
        Size = file->Size;
    }
}

void TNTFSFile::SaveToStream(TSessionWriter& Stream) const {
    TCustomFile::SaveToStream(Stream);
    Stream.U32(Attributes);
    Stream.U64(MFTfileRef);
    Stream.I64(MFTsec);
    Stream.I64(RawClus);
}

void TNTFSFile::LoadFromStream(TSessionReader& Stream, TItemLoadContext& Context) {
    TCustomFile::LoadFromStream(Stream, Context);
    Attributes = Stream.U32();
    MFTfileRef = Stream.U64();
    MFTsec = Stream.I64();
    RawClus = Stream.I64();
}

TNTFSdrive* TNTFSFile::NTFSDrive() const {
    return dynamic_cast<TNTFSdrive*>(Drive);
}

std::unique_ptr<TNTFSStream> TNTFSFile::CreateStream() {
    TNTFSdrive* drive = NTFSDrive();
    return drive != nullptr ? std::make_unique<TNTFSStream>(*drive, *this) : nullptr;
}

bool TNTFSFile::ReadOwnRecord(std::span<std::uint8_t> Buffer) const {
    TNTFSdrive* drive = NTFSDrive();
    if (drive == nullptr || RawClus != 0 || Buffer.size() < drive->BytesPerFileRecord) {
        return false;
    }
    if (MFTsec != 0) {
        return drive->ReadFileRecordatSector(Buffer, MFTsec);
    }
    // Record numbers of this volume's MFT are 32-bit.
    if (MFTfileRef > 0xFFFFFFFFu) {
        return false;
    }
    return drive->ReadFileRecord(static_cast<std::uint32_t>(MFTfileRef), Buffer);
}

void TNTFSFile::CalcCondition() {
    if (Condition == ConditionUnknown && !IsDeletedItem() && (ItemFlags & ItemLost) == 0) {
        Condition = ConditionGood;
    }
}

std::u16string TNTFSFile::GetInfoLine() {
    const std::u16string condition =
        IsDeletedItem() ? TranslateText(ConditionWord(Condition)) : std::u16string();
    const std::uint64_t kib = (static_cast<std::uint64_t>(std::max<std::int64_t>(Size, 0)) + 1023) / 1024;
    return ToUtf16(
        Format("%-20.20s  %10u KB  %-16.16s  %15u  %-10.10s  %-20.20s  %-16.16s  %-16.16s",
               {GetName(), kib, FormatDosDateTime(ModifiedDate, ModifiedTime), MFTfileRef, condition, "File",
                FormatDosDateTime(AccessedDate, AccessedTime), FormatDosDateTime(CreatedDate, CreatedTime)}));
}

bool TNTFSFile::SaveTo(const std::filesystem::path& Target, TSaveState& State) {
    LogMsgTimed(
        Format("TNTFSfile.SaveTo: Saving NTFS file %s (MFT: %d, MFTsec: %d, RawClus: %d, size: %d) to %s...",
               {GetName(), MFTfileRef, MFTsec, RawClus, Size, PathToUtf16(Target)}));
    State.LastError.clear();
    TNTFSdrive* drive = NTFSDrive();
    if (drive == nullptr || drive->Device == nullptr) {
        State.LastError = TR("Could not read source file!");
        return false;
    }
    TCacheOff cache(*drive->Device);
    const std::u16string deviceName = drive->Device->Name;
    try {
        if ((Attributes & FileAttrCompressed) != 0) {
            LogMsg("TNTFSfile.SaveTo: Saving compressed file");
        }
        if ((Attributes & FileAttrEncrypted) != 0) {
            LogMsg("TNTFSfile.SaveTo: Saving encrypted file");
            return SaveToEncrypted(Target, State);
        }
        ShowSavingStatus(State.StatusDialog, Target);
        bool decompress = (Attributes & FileAttrCompressed) != 0;
        std::filesystem::path path = Target;
        const bool stored = decompress && !ntfs::IsDecompressAvailable();
        if (stored) {
            // Without the decoder the stored clusters are kept as they are, under a name that says so.
            path = WithSuffix(Target, ".$compressed");
            decompress = false;
        }
        TSaveFile file;
        const Result<void> created = file.Create(path);
        if (!created.Ok()) {
            LogMsgTimed(Format("TNTFSFile.SaveTo: %s %s", {created.Error().Message, PathToUtf16(path)}));
            State.LastError = Format(TR("Could not create file: %s"), {ToUtf16(created.Error().Message)});
            return false;
        }
        if (State.Buffer.empty()) {
            State.Buffer.resize(TSaveState::DefaultBufferSize);
        }
        TNTFSStream stream(*drive, *this);
        const std::int64_t size = std::max<std::int64_t>(Size, 0);
        std::int64_t total = 0;
        bool result = true;
        while (total < size) {
            std::uint32_t done = 0;
            const auto want = static_cast<std::int64_t>(State.Buffer.size());
            const bool read = RawClus != 0 ? stream.ReadRawData(want, done, State.Buffer)
                                           : stream.ReadData(want, decompress, done, State.Buffer);
            total += done;
            if (State.StatusDialog != nullptr) {
                State.StatusDialog->Advance(done);
            }
            // What was delivered is the file's own data; a failed part never is.
            if (done > 0 && !file.Write(State.Buffer.data(), done)) {
                Warn(State, Format(TR("Could not write to destination file: %s!"), {PathToUtf16(path)}));
                result = false;
                break;
            }
            if (!read || done == 0) {
                const std::string why =
                    stream.Fault.empty() ? std::string("no data came back") : stream.Fault;
                LogMsg(Format("TNTFSfile.SaveTo: %s: %s", {GetName(), why}));
                Warn(State,
                     Format(TR("Could not read source file! (device: %s, MFT file ref: %d, size: %d)"),
                            {deviceName, MFTfileRef, Size}),
                     Format(u"(%s)", {why}));
                result = false;
                break;
            }
            if (State.StatusDialog != nullptr && State.StatusDialog->Cancelled()) {
                State.Cancelled = true;
                result = false;
                break;
            }
        }
        if (!file.Close() && result) {
            State.LastError = Format(TR("Could not write to destination file: %s!"), {PathToUtf16(path)});
            result = false;
        }
        const TOptions* options = CurrentOptions();
        if (options != nullptr && options->RecoverOriginalTimeStamps) {
            SetSavedFileTimes(path, ModifiedDate, ModifiedTime, AccessedDate, AccessedTime);
        }
        if (options != nullptr && options->RecoverOriginalAttributes &&
            (Attributes & FileAttrReadOnly) != 0) {
            SetSavedFileReadOnly(path);
        }
        if (result && stream.DecodeFailed() > 0) {
            // Every byte is there, but some units only as stored: the file is not what it was.
            State.LastError =
                Format(TR("%d compressed units of the file could not be decoded and were saved as stored."),
                       {stream.DecodeFailed()});
            LogMsg(Format("TNTFSfile.SaveTo: %s: %d units not decoded", {GetName(), stream.DecodeFailed()}));
            result = false;
        }
        if (result && stored) {
            State.Notes.push_back(
                {"compressed", Target,
                 Format(TR("saved as its stored clusters %s (not decoded)"), {PathToUtf16(path)})});
        }
        return result && total >= size;
    } catch (const std::exception& error) {
        LogMsg(Format("TNTFSfile.SaveTo: error saving NTFS file %s (%s)", {GetName(), error.what()}));
        State.LastError = TR("Could not read source file!");
        return false;
    }
}

bool TNTFSFile::SaveToEncrypted(const std::filesystem::path& Target, TSaveState& State) {
    TNTFSdrive* drive = NTFSDrive();
    if (drive == nullptr || drive->Device == nullptr || drive->BytesPerClus == 0) {
        State.LastError = TR("Could not read source file!");
        return false;
    }
    const std::u16string deviceName = drive->Device->Name;
    try {
        ShowSavingStatus(State.StatusDialog, Target);
        TRecordBuf record = drive->NewRecordBuf();
        TRecordBuf other = drive->NewRecordBuf();
        if (record.size() < sizeof RecordSignature || !ReadOwnRecord(record) ||
            std::memcmp(record.data(), RecordSignature, sizeof RecordSignature) != 0) {
            Warn(State,
                 Format(TR("Could not find MFT-entry to file (device: %s, MFT file ref: %d, size: %d)"),
                        {deviceName, MFTfileRef, Size}));
            return false;
        }
        const std::optional<ntfs::TNTFSAttr> efs =
            drive->FindAttribute(record, ntfs::AttrLoggedUtilityStream, 0, 0, other, 0, EfsAttrName);
        if (!efs) {
            Warn(State, Format(TR("File has encryption flag, but attribute not found (device: %s, MFT file "
                                  "ref: %d, size: %d)"),
                               {deviceName, MFTfileRef, Size}));
            return false;
        }
        const std::int64_t length = efs->AttrDataSize();
        if (length < 0 || length > ntfs::EfsMaxMetadataBytes) {
            LogMsg(Format("TNTFSFile.SaveToEncrypted: %s: $EFS of %d bytes refused", {GetName(), length}));
            State.LastError =
                Format(TR("The encryption data of the file is too large (%d bytes)."), {length});
            return false;
        }
        // Non-resident data is read in whole clusters.
        const std::int64_t room =
            efs->NonResident ? (length + drive->BytesPerClus - 1) / drive->BytesPerClus * drive->BytesPerClus
                             : length;
        std::vector<std::uint8_t> metadata(static_cast<std::size_t>(room), 0);
        TNTFSReadOutcome outcome;
        if (!drive->ReadAttribute(record, *efs, 0, metadata, &outcome) || outcome.ReadFailed ||
            outcome.Corrupt) {
            Warn(State, Format(TR("Could not read source file! (device: %s, MFT file ref: %d, size: %d)"),
                               {deviceName, MFTfileRef, Size}));
            return false;
        }
        metadata.resize(static_cast<std::size_t>(length));
        const bool consistent =
            length >= 4 &&
            (static_cast<std::uint32_t>(metadata[0]) | static_cast<std::uint32_t>(metadata[1]) << 8 |
             static_cast<std::uint32_t>(metadata[2]) << 16 | static_cast<std::uint32_t>(metadata[3]) << 24) ==
                static_cast<std::uint32_t>(length);
        if (!consistent) {
            LogMsg(Format("TNTFSFile.SaveToEncrypted: %s: the $EFS length word does not match its %d bytes",
                          {GetName(), length}));
        }

        const std::filesystem::path exportPath = WithSuffix(Target, ".$efs");
        TSaveFile file;
        const Result<void> created = file.Create(exportPath);
        if (!created.Ok()) {
            LogMsgTimed(Format("TNTFSFile.SaveToEncrypted: %s %s",
                               {created.Error().Message, PathToUtf16(exportPath)}));
            State.LastError = Format(TR("Could not create file: %s"), {ToUtf16(created.Error().Message)});
            return false;
        }
        const std::u16string writeError =
            Format(TR("Could not write to destination file: %s!"), {PathToUtf16(exportPath)});
        bool written = WriteAll(file, ntfs::EfsFileHeader()) &&
                       WriteAll(file, ntfs::EfsMetadataHeaders(static_cast<std::uint32_t>(length))) &&
                       WriteAll(file, metadata) && WriteAll(file, ntfs::EfsDataStreamHeader());
        if (!written) {
            Warn(State, writeError);
        }
        // The data blocks: the encrypted stream as stored, never decoded, in chunks of 64 KiB.
        bool read = true;
        const std::int64_t size = std::max<std::int64_t>(Size, 0);
        if (written && size > 0) {
            std::vector<std::uint8_t> chunk(ntfs::EfsBlockBytes);
            TNTFSStream stream(*drive, *this);
            for (std::uint32_t block = 0;; ++block) {
                std::uint32_t done = 0;
                read = stream.ReadData(ntfs::EfsBlockBytes, false, done, chunk);
                if (!read) {
                    LogMsg(Format("TNTFSFile.SaveToEncrypted: %s: %s", {GetName(), stream.Fault}));
                    Warn(State,
                         Format(TR("Could not read source file! (device: %s, MFT file ref: %d, size: %d)"),
                                {deviceName, MFTfileRef, Size}),
                         Format(u"(%s)", {stream.Fault}));
                    break;
                }
                if (done > 0) {
                    written = WriteAll(file, ntfs::EfsDataBlockHeader(block, done)) &&
                              file.Write(chunk.data(), done);
                    if (!written) {
                        Warn(State, writeError);
                        break;
                    }
                }
                if (State.StatusDialog != nullptr) {
                    State.StatusDialog->Advance(done);
                }
                if (State.StatusDialog != nullptr && State.StatusDialog->Cancelled()) {
                    State.Cancelled = true;
                    break;
                }
                if (done < ntfs::EfsBlockBytes || stream.State.Position >= size) {
                    break;
                }
            }
        }
        if (!file.Close() && written) {
            Warn(State, writeError);
            written = false;
        }
        const TOptions* options = CurrentOptions();
        if (options != nullptr && options->RecoverOriginalTimeStamps) {
            SetSavedFileTimes(exportPath, ModifiedDate, ModifiedTime, AccessedDate, AccessedTime);
        }
        const bool result = written && read && !State.Cancelled;
        if (!result) {
            return false;
        }

        if (!ntfs::IsEfsRawImportAvailable()) {
            LogMsg(Format("TNTFSFile.SaveToEncrypted: %s kept as its raw export %s",
                          {GetName(), PathToUtf16(exportPath)}));
            State.Notes.push_back({"encrypted", Target,
                                   Format(TR("saved as its raw export %s (cannot be decrypted here)"),
                                          {PathToUtf16(exportPath)})});
            return true;
        }
        bool imported = false;
        if (consistent) {
            std::u16string importError;
            const std::uint64_t bytes = ntfs::EfsWriteRaw(exportPath, Target, importError);
            if (bytes > 0) {
                try {
                    std::error_code error;
                    const std::uintmax_t got = std::filesystem::file_size(Target, error);
                    imported = !error && got == static_cast<std::uintmax_t>(size);
                    if (imported) {
                        std::filesystem::remove(exportPath, error);
                    } else {
                        LogMsg(
                            Format("TNTFSFile.SaveToEncrypted: %s: the imported file has %d bytes, not %d",
                                   {PathToUtf16(Target), static_cast<std::uint64_t>(error ? 0 : got), size}));
                    }
                } catch (const std::exception& error) {
                    LogMsg(
                        Format("TNTFSfile.SaveToEncrypted: EXCEPTION %s in checking written file from $EFS",
                               {error.what()}));
                }
            } else {
                LogMsg(Format("TNTFSFile.SaveToEncrypted: %s: import failed: %s",
                              {PathToUtf16(Target), importError}));
            }
        }
        if (!imported) {
            State.Notes.push_back(
                {"encrypted", Target,
                 Format(TR("saved as its raw export %s (the import did not re-create the file)"),
                        {PathToUtf16(exportPath)})});
        }
        return true;
    } catch (const std::exception& error) {
        LogMsg(Format(
            "TNTFSfile.SaveToEncrypted: EXCEPTION occured: %s (file %s, MFTfileRef %d, destination %s)",
            {error.what(), GetName(), MFTfileRef, PathToUtf16(Target)}));
        State.LastError = TR("Could not read source file!");
        return false;
    }
}

std::unique_ptr<TFileStream> TNTFSFile::OpenStream() {
    std::unique_ptr<TNTFSStream> stream = CreateStream();
    const std::int64_t size = stream != nullptr ? stream->State.Size : 0;
    return AdaptStream(
        std::move(stream), size, [](TNTFSStream& S, std::int64_t Offset) { return S.Seek(Offset, 0); },
        [](const TNTFSStream& S) { return S.Failed(); });
}

} // namespace recovery
