#include "cli/CliSource.h"

#include "core/config/Translation.h"
#include "core/diskio/CDImageDevice.h"
#include "core/diskio/DeviceList.h"
#include "core/diskio/ImageFile.h"
#include "core/diskio/ImageFileDevice.h"
#include "core/diskio/LDiskIO.h"
#include "core/diskio/LocalDevice.h"
#include "core/diskio/PDiskIO.h"
#include "core/model/DriveList.h"
#include "core/model/ImageProbe.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/NativeText.h"

#include <charconv>

namespace recovery::cli {

namespace {

// Whether Path may name a disk of the back-ends: a block device, or a node of the device folder the
// back-ends were pointed at (a test's fake tree keeps plain files there).
bool MayBeDeviceNode(const std::filesystem::path& Path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(Path, error);
    if (!error && status.type() == std::filesystem::file_type::block) {
        return true;
    }
    const std::string devRoot = EnvironmentUtf8("RECOVERY_DEV_ROOT").value_or("");
    if (devRoot.empty()) {
        return false;
    }
    const std::filesystem::path root = std::filesystem::weakly_canonical(PathFromUtf8(devRoot), error);
    const std::filesystem::path node = std::filesystem::weakly_canonical(Path, error);
    return !error && node.parent_path() == root;
}

TDevice* FindNode(TCliContext& Context, const std::filesystem::path& Path) {
    TProgramContext& program = Context.Program;
    if (program.PDiskIO) {
        program.PDiskIO->Init();
        for (const TDiskEntry& entry : program.PDiskIO->ListDisks()) {
            if (SameFile(PathFromUtf8(entry.Path), Path)) {
                if (!entry.Readable) {
                    LogMsg(Format("RecoveryCli.Source: %s: %s",
                                  {EscapeForLog(entry.Path), EscapeForLog(entry.Error)}));
                    return nullptr;
                }
                return Context.Devices->AddLocalDevice(entry, DriverPhysical);
            }
        }
    }
    if (program.LDiskIO) {
        program.LDiskIO->Init();
        for (const TDiskEntry& entry : program.LDiskIO->ListDrives()) {
            if (SameFile(PathFromUtf8(entry.Path), Path) && entry.Readable) {
                return Context.Devices->AddLocalDevice(entry, DriverLogical);
            }
        }
    }
    return nullptr;
}

} // namespace

TDevice* OpenSource(TCliContext& Context, const std::string& Source, std::string& Error) {
    const std::filesystem::path path = PathFromUtf8(Source);
    if (MayBeDeviceNode(path)) {
        if (TDevice* device = FindNode(Context, path)) {
            return device;
        }
        Error = CliText(Format(TR("%s is not a readable disk or partition of this machine"), {Source}));
        return nullptr;
    }
    // What is no image is refused with its reason (no such file, a folder, no permission, too short).
    const std::u16string refusal = ImageFileRefusal(path);
    if (!refusal.empty()) {
        Error = CliText(Format(TR("cannot open %s: %s"), {ToUtf16(Source), refusal}));
        return nullptr;
    }
    std::unique_ptr<TImageFileDevice> image = OpenImageOfKind(path, Context.Globals.ImageKind, ProbeImage);
    if (!image) {
        Error = CliText(Format(TR("Cannot open image file %s"), {Source}));
        return nullptr;
    }
    if (image->TotalSec == 0) {
        Error = CliText(Format(TR("the image file %s holds no whole sector"), {Source}));
        return nullptr;
    }
    return Context.Devices->Add(std::move(image));
}

int TakeSourceDrives(TCliContext& Context, const char* Command, std::vector<std::string>& Positional) {
    if (!Context.Globals.Session.empty()) {
        return ExitOk;
    }
    if (Positional.empty()) {
        PrintError(Context, CliText(Format(TR("%s: needs SOURCE (or --session FILE)"), {Command})));
        return ExitUsage;
    }
    std::string error;
    TDevice* device = OpenSource(Context, Positional.front(), error);
    if (device == nullptr) {
        PrintError(Context, error);
        return ExitNoSource;
    }
    Context.Drives->DetectDrives(*device);
    Positional.erase(Positional.begin());
    return ExitOk;
}

TDevice* OpenRestoreTarget(TCliContext& Context, const std::string& Target, std::string& Error) {
    const std::filesystem::path path = PathFromUtf8(Target);
    if (MayBeDeviceNode(path)) {
        if (TDevice* device = FindNode(Context, path)) {
            return device;
        }
        Error = Format("%s is not a disk or partition of this machine", {Target});
        return nullptr;
    }
    if (GetPathKind(path) != TPathKind::Regular) {
        Error = Format("%s is not an existing regular file or a device", {Target});
        return nullptr;
    }
    auto file = std::make_unique<TImageFileDevice>();
    const std::uint32_t size = Context.Globals.SectorSize != 0 ? Context.Globals.SectorSize : 512;
    if (!file->OpenForWriting(path, static_cast<std::uint16_t>(size))) {
        Error = Format("cannot open %s for writing", {Target});
        return nullptr;
    }
    return Context.Devices->Add(std::move(file));
}

std::string DevicePath(const TDevice& Device) {
    if (const auto* image = dynamic_cast<const TImageFileDevice*>(&Device)) {
        return ToUtf8(image->FileName);
    }
    if (const auto* local = dynamic_cast<const TLocalDevice*>(&Device)) {
        return local->NodePath;
    }
    return {};
}

bool ParseSector(const std::string& Text, std::int64_t& Sector) {
    std::int64_t value = 0;
    const auto parsed = std::from_chars(Text.data(), Text.data() + Text.size(), value);
    if (Text.empty() || parsed.ec != std::errc() || parsed.ptr != Text.data() + Text.size() || value < 0) {
        return false;
    }
    Sector = value;
    return true;
}

} // namespace recovery::cli
