// The Linux SCSI pass-through: one MMC command to a CD/DVD drive through the SG_IO ioctl of its open
// node. The node is borrowed from the logical back-end, which opens and closes it.
#pragma once

#include "core/diskio/ScsiTransport.h"

namespace recovery {

class TSgioTransport final : public IScsiTransport {
public:
    explicit TSgioTransport(int Node) : Fd(Node) {}

    TScsiReply Execute(const TScsiRequest& Request) override;
    // min(BLKSECTGET x 512, 64 KiB); 64 KiB when the node does not say.
    std::uint32_t MaximumTransferLength() override;

private:
    int Fd;
};

} // namespace recovery
