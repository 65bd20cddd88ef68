#include "core/diskio/LocalDevice.h"

#include "core/diskio/LDiskIO.h"
#include "core/diskio/PDiskIO.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"

namespace recovery {

namespace {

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

bool TLocalDevice::ReadAudioRun(std::int64_t StartSec, std::uint32_t Count, std::span<std::uint8_t> Buffer) {
    TProgramContext* context = Context();
    if (context == nullptr || Driver != DriverLogical || !context->LDiskIO || DriveNo > 0xFFFF) {
        return false;
    }
    return context->LDiskIO->ReadAudio(static_cast<int>(DriveNo), StartSec, Buffer, Count);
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
