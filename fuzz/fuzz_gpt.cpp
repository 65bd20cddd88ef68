// Fuzzes the GUID partition table: the input is a disk's first sectors (protective MBR, header, entry
// array). With the first byte odd, the header's and the entry array's CRCs are sealed again after
// mutation, so the checks behind them and the partitions the entries point to are reached as well.
#include "core/diskio/ByteReader.h"
#include "core/model/DriveList.h"
#include "core/model/GUIDPartitionTable.h"
#include "core/startup/ProgramContext.h"
#include "fuzz/MemoryDevice.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t SectorBytes = 512;
constexpr std::int64_t DiskSectors = 8192;

// Seals the header at sector 1 of Image: the entry array's CRC over what the image holds of it, then
// the header's own.
void Seal(std::vector<std::uint8_t>& Image) {
    std::span<std::uint8_t> header(Image.data() + SectorBytes, SectorBytes);
    if (std::memcmp(header.data(), "EFI PART", 8) != 0) {
        return;
    }
    recovery::TByteReader reader(header);
    const std::uint32_t headerSize = std::clamp<std::uint32_t>(reader.U32At(12), 92, SectorBytes);
    const std::uint64_t entryLBA = reader.U64At(72);
    const std::uint64_t entryBytes = static_cast<std::uint64_t>(reader.U32At(80)) * reader.U32At(84);
    if (entryLBA < Image.size() / SectorBytes && entryBytes <= Image.size() - entryLBA * SectorBytes) {
        recovery::PutLE32(header, 88,
                          recovery::Crc32(std::span<const std::uint8_t>(
                              Image.data() + entryLBA * SectorBytes, static_cast<std::size_t>(entryBytes))));
    }
    recovery::PutLE32(header, 16, 0);
    recovery::PutLE32(header, 16, recovery::Crc32(header.first(headerSize)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    if (Size > 256 * SectorBytes) {
        return 0;
    }
    recovery::TProgramContext context;
    context.DebugLevel = 0;
    std::vector<std::uint8_t> image(Data, Data + Size);
    image.resize(std::max<std::size_t>((image.size() + SectorBytes - 1) / SectorBytes, 34) * SectorBytes, 0);
    (void)recovery::ParseGPTHeader(std::span<const std::uint8_t>(image.data() + SectorBytes, SectorBytes), 1,
                                   DiskSectors, SectorBytes);
    if (Size > 0 && (Data[0] & 1) != 0) {
        Seal(image);
    }
    const auto sectors = static_cast<std::int64_t>(image.size() / SectorBytes);
    recovery::fuzz::TMemoryDevice device(std::move(image), DiskSectors - sectors);
    device.InfoFlags = recovery::InfoHasPartitionTable;
    (void)recovery::ReadGPT(device);
    recovery::TDriveList drives;
    drives.DetectDrives(device);
    return 0;
}
