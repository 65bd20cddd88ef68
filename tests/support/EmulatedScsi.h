// An emulated CD/DVD drive behind the SCSI pass-through port: it answers READ CAPACITY(10), READ TOC
// formats 0 and 2, READ(12) and READ CD from a disc of known bytes, checks each CDB's length and the
// transfer length it asks for, records every command, and fails chosen commands with CHECK CONDITION.
#pragma once

#include "core/diskio/ScsiTransport.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace recovery::test {

class TEmulatedScsi final : public IScsiTransport {
public:
    struct TTrack {
        std::uint8_t Number = 1;
        std::uint8_t Control = 0x14; // ADR 1, data track
        std::uint32_t StartLba = 0;
    };

    struct TRecord {
        std::vector<std::uint8_t> Cdb;
        std::size_t DataSize = 0;
        TScsiDirection Direction = TScsiDirection::None;
        std::uint32_t TimeoutSeconds = 0;
    };

    std::uint32_t LastLba = 999;
    std::uint32_t BlockLength = 2048;
    std::uint32_t MaxTransfer = 65536;
    std::vector<TTrack> Tracks{TTrack{}};
    bool NoDisc = false;       // every medium command answers NOT READY, medium not present
    bool Refuse = false;       // the system refuses every request (Sent = false)
    std::uint32_t ShortBy = 0; // reads report this many bytes as not transferred

    // A read (READ(12) or READ CD) that covers Lba fails with a MEDIUM ERROR, unrecovered read error.
    std::optional<std::uint32_t> FailAtLba;
    // Every command with this operation code fails with CHECK CONDITION and the sense key/ASC/ASCQ.
    std::optional<std::uint8_t> FailOpcode;
    std::uint8_t FailKey = 0x03, FailAsc = 0x11, FailAscq = 0x00;

    std::vector<TRecord> Commands;

    // The disc's bytes: a user-data byte of a 2048-byte sector, and a byte of a 2352-byte audio sector.
    static std::uint8_t DataByte(std::uint32_t Lba, std::size_t Offset);
    static std::uint8_t AudioByte(std::uint32_t Lba, std::size_t Offset);
    // What the drive answers to READ TOC before it is cut to the allocation length.
    std::vector<std::uint8_t> TocBytes(bool Msf) const;
    std::vector<std::uint8_t> FullTocBytes() const;
    // The fixed-format sense bytes the drive returns for a key, ASC and ASCQ.
    static std::array<std::uint8_t, 32> SenseBytes(std::uint8_t Key, std::uint8_t Asc, std::uint8_t Ascq);

    TScsiReply Execute(const TScsiRequest& Request) override;
    std::uint32_t MaximumTransferLength() override { return MaxTransfer; }
};

// A transport that forwards to one owned elsewhere, for a factory that must hand out unique_ptrs.
std::unique_ptr<IScsiTransport> BorrowTransport(IScsiTransport& Target);

} // namespace recovery::test
