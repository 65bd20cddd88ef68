// The stateless NTFS test the drive list and the boot-sector search call: is a sector an NTFS boot
// sector (boot signature, jump, bytes per sector, and the "NTFS    " system name).
#pragma once

#include <cstdint>
#include <span>

namespace recovery::ntfs {

bool IsBootSector(std::span<const std::uint8_t> Sector);

} // namespace recovery::ntfs
