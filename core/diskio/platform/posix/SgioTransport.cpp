#include "core/diskio/platform/posix/SgioTransport.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <linux/fs.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

namespace recovery {

namespace {

constexpr std::uint32_t TransferCeiling = 65536;
// driver_status bit: the sense buffer was filled. With a GOOD status that is only information.
constexpr std::uint16_t DriverSense = 0x08;
constexpr std::size_t MaxCdbLength = 16;

} // namespace

TScsiReply TSgioTransport::Execute(const TScsiRequest& Request) {
    TScsiReply reply;
    if (Fd < 0) {
        reply.Error = "no device";
        return reply;
    }
    if (Request.Cdb.empty() || Request.Cdb.size() > MaxCdbLength || Request.Data.size() > UINT32_MAX ||
        (Request.Direction == TScsiDirection::None) != Request.Data.empty()) {
        reply.Error = "malformed request";
        return reply;
    }
    // The header wants writable pointers; the CDB is copied so the caller's bytes stay const.
    std::array<unsigned char, MaxCdbLength> cdb{};
    std::copy(Request.Cdb.begin(), Request.Cdb.end(), cdb.begin());
    std::array<unsigned char, 32> sense{};

    sg_io_hdr_t header{};
    header.interface_id = 'S';
    switch (Request.Direction) {
    case TScsiDirection::None:
        header.dxfer_direction = SG_DXFER_NONE;
        break;
    case TScsiDirection::In:
        header.dxfer_direction = SG_DXFER_FROM_DEV;
        break;
    case TScsiDirection::Out:
        header.dxfer_direction = SG_DXFER_TO_DEV;
        break;
    }
    header.cmd_len = static_cast<unsigned char>(Request.Cdb.size());
    header.cmdp = cdb.data();
    header.mx_sb_len = static_cast<unsigned char>(sense.size());
    header.sbp = sense.data();
    header.dxfer_len = static_cast<unsigned int>(Request.Data.size());
    header.dxferp = Request.Data.empty() ? nullptr : Request.Data.data();
    header.timeout = Request.TimeoutSeconds * 1000; // milliseconds

    int result = 0;
    do {
        result = ::ioctl(Fd, SG_IO, &header);
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        reply.Error = std::strerror(errno);
        return reply;
    }
    reply.Sent = true;
    reply.ScsiStatus = header.status;
    reply.HostStatus = header.host_status;
    reply.DriverStatus = header.driver_status;
    if (header.status == 0 && header.driver_status == DriverSense) {
        reply.DriverStatus = 0;
    }
    if (header.resid > 0) {
        reply.Residual = std::min(static_cast<std::uint32_t>(header.resid), header.dxfer_len);
    }
    const std::size_t senseBytes = std::min<std::size_t>(header.sb_len_wr, sense.size());
    std::copy_n(sense.begin(), senseBytes, reply.Sense.begin());
    return reply;
}

std::uint32_t TSgioTransport::MaximumTransferLength() {
    struct stat info {};
    if (Fd < 0 || ::fstat(Fd, &info) != 0) {
        return TransferCeiling;
    }
    std::uint64_t bytes = 0;
    if (S_ISBLK(info.st_mode)) {
        // A block node answers in 512-byte sectors, as an unsigned short.
        unsigned short sectors = 0;
        if (::ioctl(Fd, BLKSECTGET, &sectors) == 0) {
            bytes = std::uint64_t{sectors} * 512;
        }
    } else if (S_ISCHR(info.st_mode)) {
        // An sg node answers in bytes, as an int.
        int length = 0;
        if (::ioctl(Fd, BLKSECTGET, &length) == 0 && length > 0) {
            bytes = static_cast<std::uint64_t>(length);
        }
    }
    if (bytes == 0) {
        return TransferCeiling;
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, TransferCeiling));
}

} // namespace recovery
