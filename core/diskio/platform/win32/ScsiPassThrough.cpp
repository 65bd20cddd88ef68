#include "core/diskio/platform/win32/ScsiPassThrough.h"

#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <ntddscsi.h>
#include <winioctl.h>

namespace recovery::win32 {

namespace {

// Every command gets at least this long: a drive that is still spinning a disc up answers late.
constexpr std::uint32_t MinimumTimeoutSeconds = 10;
constexpr std::size_t SenseSize = 32;
constexpr std::size_t BounceSize = 65536;
constexpr std::uint32_t PageSize = 4096;

// The request block: the system's structure with the sense bytes right behind it. The sense offset is
// taken from the compiler, since the structure is 44 bytes in a 32-bit and 56 in a 64-bit process.
struct TPassThroughWithSense {
    SCSI_PASS_THROUGH_DIRECT Sptd;
    UCHAR Sense[SenseSize];
};

UCHAR DataDirection(TScsiDirection Direction) {
    switch (Direction) {
    case TScsiDirection::In:
        return SCSI_IOCTL_DATA_IN;
    case TScsiDirection::Out:
        return SCSI_IOCTL_DATA_OUT;
    case TScsiDirection::None:
        break;
    }
    return SCSI_IOCTL_DATA_UNSPECIFIED;
}

} // namespace

TScsiPassThrough::TScsiPassThrough(HANDLE Device) : Device(Device) {}

bool TScsiPassThrough::QueryCapabilities() {
    if (CapabilitiesAsked) {
        return CapabilitiesKnown;
    }
    CapabilitiesAsked = true;
    IO_SCSI_CAPABILITIES capabilities{};
    DWORD returned = 0;
    const bool answered = DeviceIoControl(Device, IOCTL_SCSI_GET_CAPABILITIES, nullptr, 0, &capabilities,
                                          sizeof(capabilities), &returned, nullptr) != FALSE &&
                          returned >= offsetof(IO_SCSI_CAPABILITIES, AlignmentMask) + sizeof(ULONG);
    LogMsg(Format("TScsiPassThrough: IOCTL_SCSI_GET_CAPABILITIES result=%d, MaximumTransferLength=%d, "
                  "MaximumPhysicalPages=%d, AlignmentMask=%x",
                  {answered ? 1 : 0, answered ? capabilities.MaximumTransferLength : 0UL,
                   answered ? capabilities.MaximumPhysicalPages : 0UL,
                   answered ? capabilities.AlignmentMask : 0UL}),
           2);
    if (!answered) {
        return false;
    }
    MaximumTransfer = capabilities.MaximumTransferLength;
    MaximumPages = capabilities.MaximumPhysicalPages;
    // An adapter asks for at most page alignment; a larger mask is not believed.
    AlignmentMask = std::min<std::uint32_t>(capabilities.AlignmentMask, PageSize - 1);
    CapabilitiesKnown = true;
    return true;
}

std::uint32_t TScsiPassThrough::MaximumTransferLength() {
    if (!QueryCapabilities()) {
        return 0;
    }
    std::uint32_t maximum = MaximumTransfer;
    // A page-aligned transfer of n pages needs n physical pages; an adapter with fewer cannot take it.
    if (MaximumPages > 0 && MaximumPages < UINT32_MAX / PageSize) {
        maximum = std::min(maximum, MaximumPages * PageSize);
    }
    // Transfers go in whole pages, so the limit is rounded down to a multiple of the page size.
    return maximum - maximum % PageSize;
}

TScsiReply TScsiPassThrough::Execute(const TScsiRequest& Request) {
    TScsiReply reply;
    if (Device == nullptr || Device == INVALID_HANDLE_VALUE) {
        reply.Error = "no device";
        return reply;
    }
    if (Request.Cdb.empty() || Request.Cdb.size() > sizeof(SCSI_PASS_THROUGH_DIRECT::Cdb)) {
        reply.Error = "invalid command length";
        return reply;
    }
    if (Request.Data.size() > UINT32_MAX) {
        reply.Error = "transfer too large";
        return reply;
    }
    QueryCapabilities();

    // A buffer the adapter's alignment rule refuses goes through the page-aligned bounce buffer.
    std::uint8_t* data = Request.Data.data();
    const std::size_t size = Request.Data.size();
    const bool misaligned = size > 0 && (reinterpret_cast<std::uintptr_t>(data) & AlignmentMask) != 0;
    bool bounced = false;
    if (misaligned && size <= BounceSize) {
        if (Bounce == nullptr) {
            Bounce = std::make_unique<TAlignedBuffer>(BounceSize);
        }
        if (Bounce->Valid()) {
            if (Request.Direction == TScsiDirection::Out) {
                std::memcpy(Bounce->Data(), data, size);
            } else {
                std::memset(Bounce->Data(), 0, size);
            }
            data = Bounce->Data();
            bounced = true;
        }
    }

    TPassThroughWithSense block{};
    block.Sptd.Length = sizeof(SCSI_PASS_THROUGH_DIRECT);
    block.Sptd.CdbLength = static_cast<UCHAR>(Request.Cdb.size());
    block.Sptd.SenseInfoLength = static_cast<UCHAR>(SenseSize);
    block.Sptd.SenseInfoOffset = static_cast<ULONG>(offsetof(TPassThroughWithSense, Sense));
    block.Sptd.DataIn = DataDirection(Request.Direction);
    block.Sptd.DataTransferLength = static_cast<ULONG>(size);
    block.Sptd.DataBuffer = size > 0 ? data : nullptr;
    block.Sptd.TimeOutValue = std::max(Request.TimeoutSeconds, MinimumTimeoutSeconds);
    std::memcpy(block.Sptd.Cdb, Request.Cdb.data(), Request.Cdb.size());

    DWORD returned = 0;
    if (DeviceIoControl(Device, IOCTL_SCSI_PASS_THROUGH_DIRECT, &block, sizeof(block), &block, sizeof(block),
                        &returned, nullptr) == FALSE) {
        reply.Error = LastErrorText();
        return reply;
    }
    reply.Sent = true;
    reply.ScsiStatus = block.Sptd.ScsiStatus;
    // On return DataTransferLength holds the bytes actually moved.
    const std::size_t transferred = std::min<std::size_t>(block.Sptd.DataTransferLength, size);
    reply.Residual = static_cast<std::uint32_t>(size - transferred);
    const std::size_t senseLength = std::min<std::size_t>(block.Sptd.SenseInfoLength, SenseSize);
    std::memcpy(reply.Sense.data(), block.Sense, senseLength);
    if (bounced && Request.Direction != TScsiDirection::Out) {
        std::memcpy(Request.Data.data(), Bounce->Data(), transferred);
    }
    return reply;
}

} // namespace recovery::win32
