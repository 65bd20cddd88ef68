#include "tests/support/GPTBuilder.h"

#include "core/diskio/ByteReader.h"
#include "core/model/GUIDPartitionTable.h"
#include "tests/support/ImageBuilder.h"

#include <algorithm>
#include <cstring>

namespace recovery::test {

const std::vector<std::uint8_t> GPTBasicData = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                                0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
const std::vector<std::uint8_t> GPTEFISystem = {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11,
                                                0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B};
const std::vector<std::uint8_t> GPTLinuxFilesystem = {0xAF, 0x3D, 0xC6, 0x0F, 0x83, 0x84, 0x72, 0x47,
                                                      0x8E, 0x79, 0x3D, 0x69, 0xD8, 0x47, 0x7D, 0xE4};

std::uint64_t TGPTDisk::ArraySectors() const {
    const std::uint64_t bytes = static_cast<std::uint64_t>(EntryCount) * EntrySize;
    return (bytes + SectorSize - 1) / SectorSize;
}

std::uint64_t TGPTDisk::LastUsable() const {
    return static_cast<std::uint64_t>(TotalSectors) - 2 - ArraySectors();
}

std::int64_t TGPTDisk::BackupArrayLBA() const {
    return TotalSectors - 1 - static_cast<std::int64_t>(ArraySectors());
}

void SealGPTHeader(std::vector<std::uint8_t>& Header) {
    const std::uint32_t size = GetLE32(Header, 12);
    PutLE32(Header, 16, 0);
    const std::size_t n = std::min<std::size_t>(size, Header.size());
    PutLE32(Header, 16, Crc32(std::span(Header.data(), n)));
}

std::map<std::int64_t, std::vector<std::uint8_t>> TGPTDisk::Sectors() const {
    std::vector<std::uint8_t> array(ArraySectors() * SectorSize, 0);
    for (std::size_t i = 0; i < Entries.size() && i < EntryCount; ++i) {
        const TGPTEntrySpec& e = Entries[i];
        const std::size_t at = i * EntrySize;
        std::copy(e.Type.begin(), e.Type.end(), array.begin() + static_cast<std::ptrdiff_t>(at));
        array[at + 16] = static_cast<std::uint8_t>(i + 1); // a unique GUID
        PutLE64(array, at + 32, e.First);
        PutLE64(array, at + 40, e.Last);
        for (std::size_t c = 0; c < e.Name.size() && c < 36; ++c) {
            PutLE16(array, at + 56 + 2 * c, static_cast<std::uint16_t>(e.Name[c]));
        }
    }
    const std::uint32_t arrayCrc =
        Crc32(std::span(array.data(), static_cast<std::size_t>(EntryCount) * EntrySize));
    const auto header = [&](std::uint64_t My, std::uint64_t Alternate, std::uint64_t ArrayLBA) {
        std::vector<std::uint8_t> h(SectorSize, 0);
        std::memcpy(h.data(), "EFI PART", 8);
        PutLE32(h, 8, 0x00010000);
        PutLE32(h, 12, 92);
        PutLE64(h, 24, My);
        PutLE64(h, 32, Alternate);
        PutLE64(h, 40, FirstUsable());
        PutLE64(h, 48, LastUsable());
        h[56] = 0x42; // disk GUID
        PutLE64(h, 72, ArrayLBA);
        PutLE32(h, 80, EntryCount);
        PutLE32(h, 84, EntrySize);
        PutLE32(h, 88, arrayCrc);
        SealGPTHeader(h);
        return h;
    };
    std::map<std::int64_t, std::vector<std::uint8_t>> sectors;
    const auto last = static_cast<std::uint64_t>(BackupHeaderLBA());
    std::vector<std::uint8_t> mbr =
        TableSector({{0, 0xEE, 1, static_cast<std::uint32_t>(std::min<std::uint64_t>(last, 0xFFFFFFFF))}});
    mbr.resize(SectorSize, 0);
    sectors[0] = mbr;
    sectors[1] = header(1, last, 2);
    sectors[2] = array;
    sectors[BackupArrayLBA()] = array;
    sectors[BackupHeaderLBA()] = header(last, 1, static_cast<std::uint64_t>(BackupArrayLBA()));
    return sectors;
}

} // namespace recovery::test
