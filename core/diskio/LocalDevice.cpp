#include "core/diskio/LocalDevice.h"

#include "core/diskio/LDiskIO.h"
#include "core/diskio/PDiskIO.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"

#include <algorithm>

namespace recovery {

namespace {

constexpr std::size_t AudioSectorBytes = 2352;
constexpr int MaxAudioFailures = 5;

TProgramContext* Context() {
    return TProgramContext::Current();
}

} // namespace

bool TLocalDevice::ReadSectors(std::uint32_t Count, std::span<std::uint8_t> Buffer, std::int64_t Sector) {
    TProgramContext* context = Context();
    if (context == nullptr || DriveNo > 0xFFFF) {
        return false;
    }
    const int number = static_cast<int>(DriveNo);
    if (Driver == DriverPhysical && context->PDiskIO) {
        return context->PDiskIO->ReadSectors(number, Count, Buffer, Sector);
    }
    if (Driver == DriverLogical && context->LDiskIO) {
        return context->LDiskIO->ReadSectors(number, Count, Buffer, Sector);
    }
    return false;
}

bool TLocalDevice::WriteSectors(std::uint32_t Count, std::span<const std::uint8_t> Buffer, std::uint8_t Flag,
                                std::int64_t Sector) {
    TProgramContext* context = Context();
    if (context == nullptr || DriveNo > 0xFFFF) {
        return false;
    }
    const int number = static_cast<int>(DriveNo);
    if (Driver == DriverPhysical && context->PDiskIO) {
        return context->PDiskIO->WriteSectors(number, Count, Flag, Buffer, Sector);
    }
    if (Driver == DriverLogical && context->LDiskIO) {
        return context->LDiskIO->WriteSectors(number, Count, Buffer, Sector);
    }
    return false;
}

bool TLocalDevice::ReadAudioSectors(std::int64_t StartSec, std::uint32_t Count,
                                    std::span<std::uint8_t> Buffer) {
    TProgramContext* context = Context();
    if (context == nullptr || Driver != DriverLogical || !context->LDiskIO || DriveNo > 0xFFFF ||
        static_cast<std::uint64_t>(Count) * AudioSectorBytes > Buffer.size()) {
        return false;
    }
    const int number = static_cast<int>(DriveNo);
    std::uint32_t run = Count;
    std::size_t offset = 0;
    int failures = 0;
    while (Count > 0) {
        run = std::min(run, Count);
        std::span<std::uint8_t> target = Buffer.subspan(offset, run * AudioSectorBytes);
        if (context->LDiskIO->ReadAudio(number, StartSec, target, run)) {
            failures = 0;
        } else {
            if (++failures >= MaxAudioFailures) {
                return false;
            }
            // The first sector of the run is given up as silence; the rest goes one sector at a time.
            std::fill_n(target.begin(), AudioSectorBytes, std::uint8_t{0});
            run = 1;
        }
        StartSec += run;
        Count -= run;
        offset += run * AudioSectorBytes;
    }
    return true;
}

void TLocalDevice::SaveToStream(TSessionWriter& Stream) const {
    TDevice::SaveToStream(Stream);
    Stream.U8(Driver);
    Stream.U32(DriveNo);
}

bool TLocalDevice::LoadFromStream(TSessionReader& Stream, std::string& Fault) {
    bool ok = TDevice::LoadFromStream(Stream, Fault);
    Driver = Stream.U8();
    DriveNo = Stream.U32();
    if (Stream.Ok() && Driver != DriverPhysical && Driver != DriverLogical) {
        Fault = Format("Driver %u is neither the physical nor the logical back-end", {Driver});
        ok = false;
    }
    return ok && Stream.Ok();
}

} // namespace recovery
