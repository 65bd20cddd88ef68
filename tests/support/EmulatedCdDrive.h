// An emulated CD (EmulatedCd.h) in the CD/DVD drive sr0 of a fake system tree, read by the real Linux
// logical back-end installed in the current program context and detected by the device list, so a test
// reads it from the CDB up: TEmulatedCdDrive drive(layout); TLocalDevice* device = drive.Device();
// device->TocData, device->FullTocData, device->ReadSec(...), device->ReadAudioSectors(...).
#pragma once

#include "tests/support/EmulatedCd.h"

#include <memory>
#include <string>

namespace recovery {
class TLocalDevice;
}

namespace recovery::test {

// The emulated disc in the CD/DVD drive sr0 of a fake system tree, read by the real Linux logical
// back-end installed in the current program context, and detected as a TLocalDevice (TocData and
// FullTocData filled by detection).
class TEmulatedCdDrive {
public:
    explicit TEmulatedCdDrive(const TEmulatedCdLayout& Layout);
    ~TEmulatedCdDrive();
    TEmulatedCdDrive(const TEmulatedCdDrive&) = delete;
    TEmulatedCdDrive& operator=(const TEmulatedCdDrive&) = delete;

    // Null when the layout could not be loaded (Error says why) or the drive was not detected.
    TLocalDevice* Device() const;
    TEmulatedCd& Disc() { return Cd; }
    const std::string& Error() const { return LoadError; }

private:
    struct TState;
    std::unique_ptr<TState> State;
    TEmulatedCd Cd;
    std::string LoadError;
};

} // namespace recovery::test
