#include "core/diskio/IoctlScsi.h"

#include "core/diskio/CdToc.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace recovery {

namespace {

constexpr std::uint8_t OpRead12 = 0xA8;
constexpr std::uint8_t OpReadCd = 0xBE;
constexpr std::uint8_t OpReadCapacity10 = 0x25;
constexpr std::uint8_t OpReadToc = 0x43;
constexpr std::uint32_t CommandTimeoutSeconds = 10;
// No command moves more than 64 KiB, whatever the adapter reports: the largest transfer every CD/DVD
// path of both systems accepts.
constexpr std::size_t MaxCommandBytes = 65536;
// Block addresses of the 12-byte reads are 32 bits wide.
constexpr std::uint64_t LbaLimit = std::uint64_t{1} << 32;

void PutBe16(std::uint8_t* Out, std::uint16_t Value) {
    Out[0] = static_cast<std::uint8_t>(Value >> 8);
    Out[1] = static_cast<std::uint8_t>(Value);
}

void PutBe24(std::uint8_t* Out, std::uint32_t Value) {
    Out[0] = static_cast<std::uint8_t>(Value >> 16);
    Out[1] = static_cast<std::uint8_t>(Value >> 8);
    Out[2] = static_cast<std::uint8_t>(Value);
}

void PutBe32(std::uint8_t* Out, std::uint32_t Value) {
    Out[0] = static_cast<std::uint8_t>(Value >> 24);
    Out[1] = static_cast<std::uint8_t>(Value >> 16);
    Out[2] = static_cast<std::uint8_t>(Value >> 8);
    Out[3] = static_cast<std::uint8_t>(Value);
}

std::uint32_t GetBe32(const std::uint8_t* In) {
    return (static_cast<std::uint32_t>(In[0]) << 24) | (static_cast<std::uint32_t>(In[1]) << 16) |
           (static_cast<std::uint32_t>(In[2]) << 8) | static_cast<std::uint32_t>(In[3]);
}

std::string SenseHex(const std::array<std::uint8_t, 32>& Sense) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(Sense.size() * 2);
    for (const std::uint8_t byte : Sense) {
        text.push_back(Digits[byte >> 4]);
        text.push_back(Digits[byte & 0x0F]);
    }
    return text;
}

// Checks the caller's request against the buffer and the 32-bit address space of the CDB.
bool RunFits(std::span<std::uint8_t> Buffer, std::int64_t StartSec, std::uint32_t Count,
             std::uint32_t BlockSize) {
    if (StartSec < 0 || static_cast<std::uint64_t>(StartSec) > LbaLimit - Count) {
        return false;
    }
    return std::uint64_t{Count} * BlockSize <= Buffer.size();
}

} // namespace

bool TIoctlScsi::SetAlignedDataBuf(std::uint8_t* Buffer, std::size_t Size) {
    LogMsg(Format("TIoctlScsi.SetAlignedDataBuf: buf=%x, bufsize=%d",
                  {static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(Buffer)),
                   static_cast<unsigned long long>(Size)}));
    if (Buffer == nullptr || Size == 0 || Size % 4096 != 0) {
        LogMsg("TIoctlScsi.SetAlignedDataBuf: error - bufsize mod 4096<>0 or buf=nil");
        return false;
    }
    AlignedData = Buffer;
    AlignedDataSize = Size;
    return true;
}

bool TIoctlScsi::adjustSCSIBufToDeviceCapabilities() {
    if (Transport == nullptr) {
        return false;
    }
    const std::uint32_t maximum = Transport->MaximumTransferLength();
    const bool known = maximum != 0;
    // The pass-through ports report no page count of their own; 0 stands for "not reported".
    LogMsg(Format("TIoctlScsi.adjustSCSIBufToDeviceCapabilities: result=%d, caps.MaximumTransferLength=%d "
                  "caps.MaximumPhysicalPages=%d",
                  {known ? 1 : 0, maximum, 0}));
    if (known && AlignedDataSize > maximum) {
        AlignedDataSize = maximum;
        LogMsg(Format("TIoctlScsi.adjustSCSIBufToDeviceCapabilities: resized aligneddataSize to %d",
                      {static_cast<unsigned long long>(AlignedDataSize)}));
    }
    return known;
}

bool TIoctlScsi::ReadBlocks(std::span<std::uint8_t> Buffer, std::int64_t StartSec, std::uint32_t Count,
                            const TBlockRead& Read) {
    if (Transport == nullptr || AlignedData == nullptr) {
        return false;
    }
    if (!RunFits(Buffer, StartSec, Count, Read.BlockSize)) {
        return false;
    }
    const auto perRequest = static_cast<std::uint32_t>(
        std::min<std::size_t>(std::min(AlignedDataSize, MaxCommandBytes) / Read.BlockSize, Read.MaxBlocks));
    if (perRequest == 0 && Count > 0) {
        return false;
    }
    std::uint32_t done = 0;
    while (done < Count) {
        const std::uint32_t blocks = std::min(Count - done, perRequest);
        const auto lba = static_cast<std::uint32_t>(StartSec + done);
        const std::size_t bytes = std::size_t{blocks} * Read.BlockSize;
        const std::array<std::uint8_t, 12> cdb = Read.MakeCdb(lba, blocks);
        TScsiRequest request;
        request.Cdb = cdb;
        request.Data = std::span<std::uint8_t>(AlignedData, bytes);
        request.Direction = TScsiDirection::In;
        request.TimeoutSeconds = CommandTimeoutSeconds;
        const TScsiReply reply = Transport->Execute(request);
        // A piece that arrived short is as much a failure as one that was refused.
        if (!reply.Ok() || reply.Residual != 0) {
            LogMsgTimed(
                Format("%s: read error at startsec=%d, transfer=%d, sptdwb.sptd.ScsiStatus=%d, sensebuf=%s",
                       {Read.Operation, lba, blocks, reply.ScsiStatus, SenseHex(reply.Sense)}));
            return false;
        }
        std::memcpy(Buffer.data() + std::size_t{done} * Read.BlockSize, AlignedData, bytes);
        done += blocks;
    }
    return true;
}

bool TIoctlScsi::readSectors(std::span<std::uint8_t> Buffer, std::int64_t StartSec, std::uint32_t Count) {
    // READ(12): bytes 2-5 the first block, bytes 6-9 the block count, both big-endian.
    const TBlockRead read{"TIoctlScsi.readSectors", DataSectorSize, 0xFFFFFFFF,
                          [](std::uint32_t Lba, std::uint32_t Blocks) {
                              std::array<std::uint8_t, 12> cdb{};
                              cdb[0] = OpRead12;
                              PutBe32(&cdb[2], Lba);
                              PutBe32(&cdb[6], Blocks);
                              return cdb;
                          }};
    return ReadBlocks(Buffer, StartSec, Count, read);
}

bool TIoctlScsi::readAudioCDSectors(std::span<std::uint8_t> Buffer, std::int64_t StartSec,
                                    std::uint32_t Count) {
    // READ CD: byte 1 = 0 accepts any sector type, bytes 2-5 the first block, 6-8 the count (24 bits; the
    // transfer buffer keeps requests far below it), byte 9 = 10h selects the user data (all 2352 bytes
    // of a CD-DA sector).
    const TBlockRead read{"TIoctlScsi.readAudioCDSectors", AudioSectorSize, 0xFFFFFF,
                          [](std::uint32_t Lba, std::uint32_t Blocks) {
                              std::array<std::uint8_t, 12> cdb{};
                              cdb[0] = OpReadCd;
                              PutBe32(&cdb[2], Lba);
                              PutBe24(&cdb[6], Blocks);
                              cdb[9] = 0x10;
                              return cdb;
                          }};
    return ReadBlocks(Buffer, StartSec, Count, read);
}

bool TIoctlScsi::readCapacity(std::uint32_t& LastLba, std::uint32_t& BlockLen) {
    if (Transport == nullptr) {
        return false;
    }
    std::array<std::uint8_t, 10> cdb{};
    cdb[0] = OpReadCapacity10;
    std::array<std::uint8_t, 8> data{};
    TScsiRequest request;
    request.Cdb = cdb;
    request.Data = data;
    request.Direction = TScsiDirection::In;
    request.TimeoutSeconds = CommandTimeoutSeconds;
    const TScsiReply reply = Transport->Execute(request);
    // The answer is 8 bytes: the last block address, then the block length, both big-endian.
    const bool result = reply.Ok() && reply.Residual == 0;
    std::uint32_t lba = 0;
    std::uint32_t length = 0;
    if (result) {
        lba = GetBe32(&data[0]);
        length = GetBe32(&data[4]);
        LastLba = lba;
        BlockLen = length;
    }
    LogMsg(Format("TIoctlScsi.readCapacity: result=%d, lba=%d, blocklen=%d", {result ? 1 : 0, lba, length}));
    return result;
}

namespace {

// READ TOC: byte 1 bit 1 asks for MSF addresses, byte 2 the format, bytes 7-8 the allocation length.
// A drive returns only as much as the disc has, so a residual count is normal here; the answer is cut to
// the bytes that arrived and to whole descriptors, so a data length the drive got wrong promises nothing
// that is not there.
bool ReadTocFormat(IScsiTransport* Transport, std::span<std::uint8_t> Buffer, std::uint8_t Format, bool Msf,
                   std::size_t DescriptorSize, const char* LogPattern) {
    std::fill(Buffer.begin(), Buffer.end(), std::uint8_t{0});
    if (Transport == nullptr) {
        return false;
    }
    std::array<std::uint8_t, 10> cdb{};
    cdb[0] = OpReadToc;
    cdb[1] = Msf ? 0x02 : 0x00;
    cdb[2] = Format;
    PutBe16(&cdb[7], static_cast<std::uint16_t>(Buffer.size()));
    TScsiRequest request;
    request.Cdb = cdb;
    request.Data = Buffer;
    request.Direction = TScsiDirection::In;
    request.TimeoutSeconds = CommandTimeoutSeconds;
    const TScsiReply reply = Transport->Execute(request);
    bool result = reply.Ok();
    if (result) {
        const std::size_t received = Buffer.size() - std::min<std::size_t>(reply.Residual, Buffer.size());
        result = ClampTocAnswer(Buffer, received, DescriptorSize) != 0;
    } else {
        std::fill(Buffer.begin(), Buffer.end(), std::uint8_t{0});
    }
    LogMsg(recovery::Format(LogPattern, {result ? 1 : 0, reply.Sent ? 1 : 0, reply.ScsiStatus}));
    return result;
}

} // namespace

bool TIoctlScsi::readTOC(std::span<std::uint8_t, TocSize> Buffer) {
    return ReadTocFormat(Transport, Buffer, 0, false, CdTocDescriptorBytes,
                         "TIoctlScsi.readTOC: result=%d, status=%d, sptdwb.sptd.ScsiStatus=%d");
}

bool TIoctlScsi::readTOCFull(std::span<std::uint8_t, FullTocSize> Buffer) {
    return ReadTocFormat(Transport, Buffer, 2, true, CdFullTocDescriptorBytes,
                         "TIoctlScsi.readTOCFull: result=%d, status=%d, sptdwb.sptd.ScsiStatus=%d");
}

} // namespace recovery
