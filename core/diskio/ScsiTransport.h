// The pass-through port that carries one SCSI (MMC) command to a CD/DVD drive: SG_IO on Linux,
// IOCTL_SCSI_PASS_THROUGH_DIRECT on Windows, an emulated drive in tests.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace recovery {

enum class TScsiDirection : std::uint8_t { None, In, Out };

struct TScsiRequest {
    std::span<const std::uint8_t> Cdb;
    std::span<std::uint8_t> Data; // transfer buffer, its size is the transfer length
    TScsiDirection Direction = TScsiDirection::In;
    std::uint32_t TimeoutSeconds = 10;
};

struct TScsiReply {
    bool Sent = false;             // the system accepted and ran the request
    std::uint8_t ScsiStatus = 0;   // 0 GOOD, 2 CHECK CONDITION, ...
    std::uint16_t HostStatus = 0;  // adapter status (Linux host_status), 0 when fine
    std::uint16_t DriverStatus = 0;
    std::uint32_t Residual = 0;    // bytes not transferred
    std::array<std::uint8_t, 32> Sense{};
    std::string Error;             // the system's reason when Sent is false

    bool Ok() const { return Sent && ScsiStatus == 0 && HostStatus == 0 && DriverStatus == 0; }
};

class IScsiTransport {
public:
    virtual ~IScsiTransport() = default;
    virtual TScsiReply Execute(const TScsiRequest& Request) = 0;
    // The adapter's largest transfer in bytes, 0 when unknown.
    virtual std::uint32_t MaximumTransferLength() = 0;
};

} // namespace recovery
