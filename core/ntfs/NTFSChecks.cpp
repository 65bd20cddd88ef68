#include "core/ntfs/NTFSChecks.h"

#include "core/diskio/ByteReader.h"

#include <algorithm>
#include <string_view>

namespace recovery::ntfs {

bool IsBootSector(std::span<const std::uint8_t> Sector) {
    if (Sector.size() < 512) {
        return false;
    }
    TByteReader reader(Sector);
    const std::uint16_t bytesPerSector = reader.U16At(11);
    const bool sizeOk = bytesPerSector == 512 || bytesPerSector == 1024 || bytesPerSector == 2048 ||
                        bytesPerSector == 4096 || bytesPerSector == 8192;
    constexpr std::string_view name = "NTFS    ";
    return reader.U8At(510) == 0x55 && reader.U8At(511) == 0xAA && reader.U8At(0) == 0xEB && sizeOk &&
           std::equal(name.begin(), name.end(), Sector.begin() + 3);
}

} // namespace recovery::ntfs
