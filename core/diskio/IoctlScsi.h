// The MMC commands the program sends to CD/DVD drives, built as standard CDBs and carried by an
// IScsiTransport: READ(12) for data, READ CD for audio, READ CAPACITY(10), READ TOC formats 0 and 2.
#pragma once

#include "core/diskio/ScsiTransport.h"

#include <array>
#include <cstdint>
#include <span>

namespace recovery {

class TIoctlScsi {
public:
    static constexpr std::uint32_t DataSectorSize = 2048;
    static constexpr std::uint32_t AudioSectorSize = 2352;
    static constexpr std::size_t TocSize = 804;
    static constexpr std::size_t FullTocSize = 1104;

    // The transport is borrowed (the logical back-end owns the device it talks to); may be null.
    void SetTransport(IScsiTransport* NewTransport) { Transport = NewTransport; }
    // The transfer buffer; refused when its size is 0 or not a multiple of 4096.
    bool SetAlignedDataBuf(std::uint8_t* Buffer, std::size_t Size);
    // Shrinks the transfer size to the adapter's maximum transfer length.
    bool adjustSCSIBufToDeviceCapabilities();

    bool readSectors(std::span<std::uint8_t> Buffer, std::int64_t StartSec, std::uint32_t Count);
    bool readAudioCDSectors(std::span<std::uint8_t> Buffer, std::int64_t StartSec, std::uint32_t Count);
    bool readCapacity(std::uint32_t& LastLba, std::uint32_t& BlockLen);
    bool readTOC(std::span<std::uint8_t, TocSize> Buffer);
    bool readTOCFull(std::span<std::uint8_t, FullTocSize> Buffer);

    std::size_t TransferSize() const { return AlignedDataSize; }

private:
    // One kind of block read: its log name, block size, largest count per command and CDB.
    struct TBlockRead {
        const char* Operation;
        std::uint32_t BlockSize;
        std::uint32_t MaxBlocks;
        std::array<std::uint8_t, 12> (*MakeCdb)(std::uint32_t Lba, std::uint32_t Blocks);
    };
    // Reads Count blocks in requests that fit the transfer buffer, each copied to Buffer.
    bool ReadBlocks(std::span<std::uint8_t> Buffer, std::int64_t StartSec, std::uint32_t Count,
                    const TBlockRead& Read);

    IScsiTransport* Transport = nullptr;
    std::uint8_t* AlignedData = nullptr;
    std::size_t AlignedDataSize = 0;
};

} // namespace recovery
