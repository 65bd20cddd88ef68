#include "core/model/SessionFile.h"

#include "core/config/Translation.h"
#include "core/diskio/CDImageDevice.h"
#include "core/diskio/DeviceList.h"
#include "core/diskio/ImageFile.h"
#include "core/diskio/ImageFileDevice.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/NativeText.h"
#include "core/startup/ProgramContext.h"
#include "core/startup/UserInteraction.h"

#include <chrono>

namespace recovery {

namespace {

// A session larger than this is not a session of ours.
constexpr std::int64_t MaxSessionBytes = std::int64_t{1} << 30;

TError Damaged(const std::string& Why) {
    return MakeError(TErrorCode::Corrupt, "damaged session file: " + Why);
}

void ShowError(const std::u16string& Text) {
    TProgramContext* context = TProgramContext::Current();
    if (context != nullptr && context->Interaction != nullptr) {
        context->Interaction->ShowMessage(TMessageKind::Error, TR("Error"), Text);
    }
}

// The image device for a stored one: an image already in the list is shared (two drives of one image
// reload both), a new one is opened only after its path was checked.
TDevice* AssignImage(TImageFileDevice& Stored, TDeviceList& Devices, std::string& Why) {
    const std::filesystem::path path = PathFromUtf16(Stored.FileName);
    for (std::size_t i = 0; i < Devices.Count(); ++i) {
        auto* image = dynamic_cast<TImageFileDevice*>(Devices.Items(i));
        if (image != nullptr && image->BytesPerSec == Stored.BytesPerSec &&
            std::string(image->ClassName()) == Stored.ClassName() &&
            (image->FileName == Stored.FileName || SameFile(PathFromUtf16(image->FileName), path))) {
            return image;
        }
    }
    if (!path.is_absolute()) {
        Why = Format("the image path %s is not absolute", {PathToUtf8(path)});
        return nullptr;
    }
    if (GetPathKind(path) != TPathKind::Regular) {
        Why = Format("the image %s is not a regular file", {PathToUtf8(path)});
        return nullptr;
    }
    if (!TImageFile::OpenRead(path).Ok()) {
        Why = Format("the image %s cannot be read", {PathToUtf8(path)});
        return nullptr;
    }
    if (dynamic_cast<const TCDImageDevice*>(&Stored) != nullptr) {
        // A CD image knows its own sector size and table of contents: both are made again from the file.
        auto cd = std::make_unique<TCDImageDevice>();
        cd->BadSecList = Stored.BadSecList;
        cd->UseBadSecList = Stored.UseBadSecList;
        if (!cd->OpenCdImage(path)) {
            Why = Format("the CD image %s cannot be opened", {PathToUtf8(path)});
            return nullptr;
        }
        return Devices.Add(std::move(cd));
    }
    auto device = std::make_unique<TImageFileDevice>();
    device->BytesPerSec = Stored.BytesPerSec;
    device->InfoFlags = static_cast<std::uint16_t>(Stored.InfoFlags & InfoHasPartitionTable);
    device->BadSecList = Stored.BadSecList;
    device->UseBadSecList = Stored.UseBadSecList;
    if (!device->OpenImageFile(path)) {
        Why = Format("the image %s cannot be opened", {PathToUtf8(path)});
        return nullptr;
    }
    return Devices.Add(std::move(device));
}

} // namespace

Result<TSessionParse> ParseSession(std::span<const std::uint8_t> Bytes) {
    TSessionReader stream(Bytes);
    if (!stream.ExpectTag(SessionDriveListTag, "drive list")) {
        return Damaged(stream.Reason());
    }
    const std::uint32_t count = stream.U32();
    if (!stream.Ok()) {
        return Damaged(stream.Reason());
    }
    if (count > MaxSessionDrives) {
        return Damaged(Format("%u drives (at most %u)", {count, MaxSessionDrives}));
    }
    if (count > stream.Remaining() / 16) {
        return Damaged(Format("an index table of %u drives does not fit the file", {count}));
    }
    const std::size_t table = stream.Pos();
    TSessionParse parse;
    for (std::uint32_t i = 0; i < count; ++i) {
        stream.Seek(table + 16 * static_cast<std::size_t>(i));
        const std::uint64_t drivePos = stream.U64();
        const std::uint64_t rootPos = stream.U64();
        if (!stream.Ok()) {
            return Damaged(stream.Reason());
        }
        if (drivePos >= Bytes.size() || rootPos >= Bytes.size() || rootPos < drivePos) {
            return Damaged(Format("drive %u: positions %u and %u lie outside the file of %u bytes",
                                  {i, drivePos, rootPos, Bytes.size()}));
        }
        stream.Seek(static_cast<std::size_t>(drivePos));
        if (!stream.ExpectTag(SessionDriveTag, "drive record")) {
            return Damaged(stream.Reason());
        }
        const std::string className = stream.String8();
        if (!stream.Ok()) {
            return Damaged(stream.Reason());
        }
        std::unique_ptr<TCustomDrive> drive = CreateDriveOfClass(className);
        if (!drive) {
            parse.Skipped.push_back(Format("drive %u: drives of class \"%s\" are not read in this version",
                                           {i, EscapeForLog(className)}));
            continue;
        }
        std::string fault;
        drive->LoadFromStream(stream, fault);
        if (!stream.Ok()) {
            return Damaged(Format("drive %u: %s", {i, stream.Reason()}));
        }
        if (stream.Pos() > rootPos) {
            return Damaged(Format("drive %u: its record runs into its root records", {i}));
        }
        drive->CreateRootDirs();
        stream.Seek(static_cast<std::size_t>(rootPos));
        TItemLoadContext items;
        items.CreateItem = CreateItemOfKind;
        drive->LoadRootItems(stream, items);
        if (!stream.Ok()) {
            return Damaged(Format("drive %u: %s", {i, stream.Reason()}));
        }
        if (fault.empty() && items.Stopped()) {
            fault = items.Fault;
        }
        parse.Drives.push_back(std::move(drive));
        parse.Faults.push_back(fault);
    }
    return parse;
}

Result<TSessionLoadReport> LoadSessionFile(const std::filesystem::path& FileName, TDeviceList& Devices,
                                           TDriveList& Drives,
                                           const std::function<void()>& DetectLocalDevices) {
    LogMsgTimed(
        Format("TDriveList.LoadFromStream: loading session %s", {EscapeForLog(PathToUtf8(FileName))}));
    Result<TImageFile> opened = TImageFile::OpenRead(FileName);
    if (!opened.Ok()) {
        return MakeError(TErrorCode::IoError, opened.Error().Message);
    }
    const std::int64_t size = opened.Value().Size();
    if (size < 0 || size > MaxSessionBytes) {
        return MakeError(TErrorCode::IoError,
                         Format("%s: size %d is not that of a session", {PathToUtf8(FileName), size}));
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (opened.Value().ReadAt(0, bytes) != size) {
        return MakeError(TErrorCode::IoError, Format("%s cannot be read", {PathToUtf8(FileName)}));
    }
    opened.Value().Close();

    Result<TSessionParse> parsed = ParseSession(bytes);
    if (!parsed.Ok()) {
        LogMsg(Format("TDriveList.LoadFromStream: %s refused: %s",
                      {EscapeForLog(PathToUtf8(FileName)), parsed.Error().Message}));
        return parsed.Error();
    }
    TSessionParse& parse = parsed.Value();
    TSessionLoadReport report;
    report.Messages = parse.Skipped;
    bool localDetected = false;
    TDriveList loaded;
    for (std::size_t i = 0; i < parse.Drives.size(); ++i) {
        std::unique_ptr<TCustomDrive> drive = std::move(parse.Drives[i]);
        std::string why = parse.Faults[i];
        std::unique_ptr<TDevice> stored = std::move(drive->LoadedDevice);
        TDevice* device = nullptr;
        if (why.empty() && stored) {
            if (auto* image = dynamic_cast<TImageFileDevice*>(stored.get())) {
                device = AssignImage(*image, Devices, why);
                if (device == nullptr) {
                    ShowError(Format(TR("Error opening imagefile %s."), {image->FileName}));
                }
            } else {
                if (!localDetected && DetectLocalDevices) {
                    DetectLocalDevices();
                }
                localDetected = true;
                device = Devices.FindEqual(*stored);
                if (device != nullptr) {
                    device->BadSecList = stored->BadSecList;
                } else {
                    why = "no device of this machine matches the stored one";
                }
            }
        }
        if (device == nullptr) {
            // The drive keeps its items and its stored device record, so a later save keeps them too.
            drive->DriveFlags |= DriveUnusable;
            drive->LoadedDevice = std::move(stored);
            ShowError(Format(
                TR("Drive %s could not be assigned to a system device. Please assign the drive manually."),
                {drive->GetDisplayName()}));
            report.Messages.push_back(Format("drive %u (%s): %s", {i, drive->GetDisplayName(), why}));
        } else {
            drive->Device = device;
            if (!drive->RemountFromSession()) {
                drive->DriveFlags |= DriveUnusable;
                report.Messages.push_back(
                    Format("drive %u (%s): does not mount", {i, drive->GetDisplayName()}));
            }
        }
        if ((drive->DriveFlags & DriveUnusable) != 0) {
            ++report.Unusable;
        }
        loaded.Add(std::move(drive));
    }
    report.Drives = loaded.Count();
    Drives.Swap(loaded);
    LogMsgTimed(
        Format("TDriveList.LoadFromStream: %u drives loaded, %u unusable", {report.Drives, report.Unusable}));
    return report;
}

Result<void> SaveSessionFile(const std::filesystem::path& FileName, const TDriveList& Drives) {
    if (Drives.Count() > MaxSessionDrives) {
        return MakeError(TErrorCode::InvalidArgument,
                         Format("%u drives do not fit into a session file (at most %u)",
                                {Drives.Count(), MaxSessionDrives}));
    }
    const TPathKind kind = GetPathKind(FileName);
    if (kind != TPathKind::Missing && kind != TPathKind::Regular) {
        return MakeError(TErrorCode::IoError,
                         Format("%s exists and is not a regular file", {PathToUtf8(FileName)}));
    }
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    std::filesystem::path temporary = FileName;
    temporary += Format(".tmp%x", {static_cast<unsigned long long>(stamp)});
    Result<TImageFile> created = TImageFile::Create(temporary, false);
    if (!created.Ok()) {
        return MakeError(TErrorCode::IoError, created.Error().Message);
    }
    // Written into the temporary file as it is made: a large session is never held whole.
    TSessionWriter stream;
    TImageFile& file = created.Value();
    stream.SetSink([&file](std::uint64_t Offset, std::span<const std::uint8_t> Data) {
        return file.WriteAt(static_cast<std::int64_t>(Offset), Data);
    });
    Drives.SaveToStream(stream);
    const bool written = stream.Flush();
    file.Close();
    std::error_code error;
    if (written) {
        std::filesystem::rename(temporary, FileName, error);
    }
    if (!written || error) {
        std::filesystem::remove(temporary, error);
        return MakeError(TErrorCode::IoError, Format("%s cannot be written", {PathToUtf8(FileName)}));
    }
    LogMsgTimed(Format("TDriveList.SaveToStream: session %s written, %u drives, %u bytes",
                       {EscapeForLog(PathToUtf8(FileName)), Drives.Count(), stream.Pos()}));
    return {};
}

} // namespace recovery
