// The Windows SCSI transport: one MMC command per IOCTL_SCSI_PASS_THROUGH_DIRECT call on a CD/DVD
// drive's volume handle, with the sense bytes returned beside the request, and the adapter's transfer
// limit from IOCTL_SCSI_GET_CAPABILITIES.
#pragma once

#include "core/diskio/ScsiTransport.h"
#include "core/diskio/platform/win32/WinDisk.h"

#include <cstdint>
#include <memory>
#include <windows.h>

namespace recovery::win32 {

class TScsiPassThrough final : public IScsiTransport {
public:
    // Device is borrowed: the logical back-end owns the handle and outlives every command sent here.
    explicit TScsiPassThrough(HANDLE Device);

    TScsiReply Execute(const TScsiRequest& Request) override;
    std::uint32_t MaximumTransferLength() override;

private:
    bool QueryCapabilities();

    HANDLE Device;
    bool CapabilitiesAsked = false; // asked once per handle, whatever the answer
    bool CapabilitiesKnown = false;
    std::uint32_t MaximumTransfer = 0;
    std::uint32_t MaximumPages = 0;
    std::uint32_t AlignmentMask = 0;
    // A page-aligned stand-in for small caller buffers the adapter's alignment rule would refuse.
    std::unique_ptr<TAlignedBuffer> Bounce;
};

} // namespace recovery::win32
