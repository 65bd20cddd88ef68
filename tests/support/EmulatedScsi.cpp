#include "tests/support/EmulatedScsi.h"

#include <algorithm>

namespace recovery::test {

namespace {

constexpr std::uint32_t DataBlock = 2048;
constexpr std::uint32_t AudioBlock = 2352;

std::uint32_t Be32(const std::uint8_t* In) {
    return (std::uint32_t{In[0]} << 24) | (std::uint32_t{In[1]} << 16) | (std::uint32_t{In[2]} << 8) | In[3];
}

void PutBe32(std::vector<std::uint8_t>& Out, std::uint32_t Value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        Out.push_back(static_cast<std::uint8_t>(Value >> shift));
    }
}

// Minute, second and frame of a block address; the program area starts 2 seconds (150 frames) in.
std::array<std::uint8_t, 3> Msf(std::uint32_t Lba) {
    const std::uint32_t frames = Lba + 150;
    return {static_cast<std::uint8_t>(frames / (60 * 75)), static_cast<std::uint8_t>(frames / 75 % 60),
            static_cast<std::uint8_t>(frames % 75)};
}

void PutAddress(std::vector<std::uint8_t>& Out, std::uint32_t Lba, bool AsMsf) {
    if (AsMsf) {
        const auto msf = Msf(Lba);
        Out.push_back(0);
        Out.insert(Out.end(), msf.begin(), msf.end());
    } else {
        PutBe32(Out, Lba);
    }
}

void PutLength(std::vector<std::uint8_t>& Out) {
    const std::size_t length = Out.size() - 2; // the TOC data length excludes its own two bytes
    Out[0] = static_cast<std::uint8_t>(length >> 8);
    Out[1] = static_cast<std::uint8_t>(length);
}

TScsiReply CheckCondition(std::uint8_t Key, std::uint8_t Asc, std::uint8_t Ascq) {
    TScsiReply reply;
    reply.Sent = true;
    reply.ScsiStatus = 2;
    reply.Sense = TEmulatedScsi::SenseBytes(Key, Asc, Ascq);
    return reply;
}

std::size_t ExpectedCdbLength(std::uint8_t Opcode) {
    switch (Opcode) {
    case 0xA8:
    case 0xBE:
        return 12;
    case 0x25:
    case 0x43:
        return 10;
    default:
        return 0;
    }
}

class TBorrowedTransport final : public IScsiTransport {
public:
    explicit TBorrowedTransport(IScsiTransport& Lender) : Target(Lender) {}
    TScsiReply Execute(const TScsiRequest& Request) override { return Target.Execute(Request); }
    std::uint32_t MaximumTransferLength() override { return Target.MaximumTransferLength(); }

private:
    IScsiTransport& Target;
};

} // namespace

std::uint8_t TEmulatedScsi::DataByte(std::uint32_t Lba, std::size_t Offset) {
    return static_cast<std::uint8_t>((Lba * 7u) ^ (Lba >> 8) ^
                                     static_cast<std::uint32_t>(Offset * 13u + Offset / 256));
}

std::uint8_t TEmulatedScsi::AudioByte(std::uint32_t Lba, std::size_t Offset) {
    return static_cast<std::uint8_t>(~DataByte(Lba, Offset) + 1);
}

std::array<std::uint8_t, 32> TEmulatedScsi::SenseBytes(std::uint8_t Key, std::uint8_t Asc,
                                                       std::uint8_t Ascq) {
    std::array<std::uint8_t, 32> sense{};
    sense[0] = 0x70; // current error, fixed format
    sense[2] = Key;
    sense[7] = 10; // additional sense length
    sense[12] = Asc;
    sense[13] = Ascq;
    return sense;
}

std::vector<std::uint8_t> TEmulatedScsi::TocBytes(bool AsMsf) const {
    std::vector<std::uint8_t> out{0, 0, Tracks.front().Number, Tracks.back().Number};
    for (const TTrack& track : Tracks) {
        out.insert(out.end(), {0, track.Control, track.Number, 0});
        PutAddress(out, track.StartLba, AsMsf);
    }
    out.insert(out.end(), {0, 0x14, 0xAA, 0}); // the lead-out
    PutAddress(out, LastLba + 1, AsMsf);
    PutLength(out);
    return out;
}

std::vector<std::uint8_t> TEmulatedScsi::FullTocBytes() const {
    std::vector<std::uint8_t> out{0, 0, 1, 1}; // first and last session
    const auto point = [&out](std::uint8_t Control, std::uint8_t Point, std::array<std::uint8_t, 3> P) {
        out.insert(out.end(), {1, Control, 0, Point, 0, 0, 0, 0, P[0], P[1], P[2]});
    };
    point(0x14, 0xA0, {Tracks.front().Number, 0, 0});
    point(0x14, 0xA1, {Tracks.back().Number, 0, 0});
    point(0x14, 0xA2, Msf(LastLba + 1));
    for (const TTrack& track : Tracks) {
        point(track.Control, track.Number, Msf(track.StartLba));
    }
    PutLength(out);
    return out;
}

TScsiReply TEmulatedScsi::Execute(const TScsiRequest& Request) {
    TRecord record;
    record.Cdb.assign(Request.Cdb.begin(), Request.Cdb.end());
    record.DataSize = Request.Data.size();
    record.Direction = Request.Direction;
    record.TimeoutSeconds = Request.TimeoutSeconds;
    Commands.push_back(record);

    TScsiReply reply;
    if (Refuse) {
        reply.Error = "refused";
        return reply;
    }
    if (Request.Cdb.empty()) {
        return CheckCondition(0x05, 0x20, 0x00);
    }
    const std::uint8_t opcode = Request.Cdb[0];
    // A drive takes the CDB length from the operation code; any other length is a malformed command.
    if (ExpectedCdbLength(opcode) == 0 || Request.Cdb.size() != ExpectedCdbLength(opcode)) {
        return CheckCondition(0x05, 0x20, 0x00); // invalid command operation code
    }
    if (Request.Direction != TScsiDirection::In) {
        return CheckCondition(0x05, 0x24, 0x00); // invalid field in CDB
    }
    if (FailOpcode && *FailOpcode == opcode) {
        return CheckCondition(FailKey, FailAsc, FailAscq);
    }
    if (NoDisc) {
        return CheckCondition(0x02, 0x3A, 0x00);
    }
    const std::uint8_t* cdb = Request.Cdb.data();
    reply.Sent = true;
    switch (opcode) {
    case 0x25: {
        if (Request.Data.size() != 8) {
            return CheckCondition(0x05, 0x24, 0x00);
        }
        std::vector<std::uint8_t> answer;
        PutBe32(answer, LastLba);
        PutBe32(answer, BlockLength);
        std::copy(answer.begin(), answer.end(), Request.Data.begin());
        return reply;
    }
    case 0x43: {
        const std::size_t allocation = (std::size_t{cdb[7]} << 8) | cdb[8];
        if (Request.Data.size() != allocation) {
            return CheckCondition(0x05, 0x24, 0x00);
        }
        const std::uint8_t format = cdb[2] & 0x0F;
        const bool asMsf = (cdb[1] & 0x02) != 0;
        std::vector<std::uint8_t> answer;
        if (format == 0) {
            answer = TocBytes(asMsf);
        } else if (format == 2) {
            answer = FullTocBytes();
        } else {
            return CheckCondition(0x05, 0x24, 0x00);
        }
        const std::size_t copied = std::min(answer.size(), allocation);
        std::copy_n(answer.begin(), copied, Request.Data.begin());
        reply.Residual = static_cast<std::uint32_t>(Request.Data.size() - copied);
        return reply;
    }
    case 0xA8:
    case 0xBE: {
        const bool audio = opcode == 0xBE;
        const std::uint32_t lba = Be32(cdb + 2);
        const std::uint32_t count =
            audio ? (std::uint32_t{cdb[6]} << 16) | (std::uint32_t{cdb[7]} << 8) | cdb[8] : Be32(cdb + 6);
        const std::uint32_t block = audio ? AudioBlock : DataBlock;
        if (Request.Data.size() != std::size_t{count} * block) {
            return CheckCondition(0x05, 0x24, 0x00);
        }
        if (lba > LastLba || count > LastLba - lba + 1) {
            return CheckCondition(0x05, 0x21, 0x00); // logical block address out of range
        }
        if (FailAtLba && *FailAtLba >= lba && *FailAtLba - lba < count) {
            return CheckCondition(0x03, 0x11, 0x00);
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            for (std::size_t b = 0; b < block; ++b) {
                Request.Data[std::size_t{i} * block + b] =
                    audio ? AudioByte(lba + i, b) : DataByte(lba + i, b);
            }
        }
        reply.Residual = std::min<std::uint32_t>(ShortBy, static_cast<std::uint32_t>(Request.Data.size()));
        return reply;
    }
    default:
        return CheckCondition(0x05, 0x20, 0x00);
    }
}

std::unique_ptr<IScsiTransport> BorrowTransport(IScsiTransport& Target) {
    return std::make_unique<TBorrowedTransport>(Target);
}

} // namespace recovery::test
