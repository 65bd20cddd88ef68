#include "tests/support/EmulatedCdDrive.h"

#include "core/diskio/DeviceList.h"
#include "core/diskio/LocalDevice.h"
#include "core/diskio/platform/posix/PosixDiskIO.h"
#include "core/startup/ProgramContext.h"
#include "tests/support/EmulatedScsi.h"
#include "tests/support/FakeSysfs.h"

namespace recovery::test {

struct TEmulatedCdDrive::TState {
    TFakeSysfs Sys;
    TDeviceList Devices;
    TLocalDevice* Device = nullptr;
};

TEmulatedCdDrive::TEmulatedCdDrive(const TEmulatedCdLayout& Layout) : State(std::make_unique<TState>()) {
    if (!Cd.Load(Layout, LoadError)) {
        return;
    }
    TProgramContext* context = TProgramContext::Current();
    if (context == nullptr) {
        LoadError = "no program context";
        return;
    }
    State->Sys.AddCdDrive("sr0");
    context->LDiskIO = CreatePosixLDiskIO(State->Sys.Config(),
                                          [this](int, const std::string&) { return BorrowTransport(Cd); });
    for (const TDiskEntry& entry : context->LDiskIO->ListDrives()) {
        if (entry.KernelName == "sr0" && entry.Readable) {
            State->Device = State->Devices.AddLocalDevice(entry, DriverLogical);
        }
    }
    if (State->Device == nullptr) {
        LoadError = "the drive sr0 was not detected";
    }
}

TEmulatedCdDrive::~TEmulatedCdDrive() {
    if (TProgramContext* context = TProgramContext::Current()) {
        context->LDiskIO.reset();
    }
}

TLocalDevice* TEmulatedCdDrive::Device() const {
    return State->Device;
}

} // namespace recovery::test
