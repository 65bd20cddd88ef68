#include "core/exfat/ExFATChecks.h"

#include <algorithm>
#include <cstring>

namespace recovery::exfat {

bool IsBootSector(std::span<const std::uint8_t> Sector) {
    if (Sector.size() < 512 || Sector[0] != 0xEB || Sector[1] != 0x76 || Sector[2] != 0x90 ||
        std::memcmp(Sector.data() + 3, "EXFAT   ", 8) != 0 || Sector[510] != 0x55 || Sector[511] != 0xAA) {
        return false;
    }
    return std::all_of(Sector.begin() + 11, Sector.begin() + 64, [](std::uint8_t b) { return b == 0; });
}

std::uint32_t BootChecksum(std::span<const std::uint8_t> Bytes) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < Bytes.size(); ++i) {
        if (i == 106 || i == 107 || i == 112) {
            continue;
        }
        sum = ((sum & 1) != 0 ? 0x80000000u : 0u) + (sum >> 1) + Bytes[i];
    }
    return sum;
}

std::uint16_t EntrySetChecksum(std::span<const std::uint8_t> Entries) {
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < Entries.size(); ++i) {
        if (i == 2 || i == 3) {
            continue;
        }
        sum = static_cast<std::uint16_t>(((sum & 1) != 0 ? 0x8000u : 0u) + (sum >> 1) + Entries[i]);
    }
    return sum;
}

std::vector<char16_t> ExpandUpcaseTable(std::span<const std::uint8_t> Table) {
    std::vector<char16_t> map(65536);
    for (std::size_t c = 0; c < map.size(); ++c) {
        map[c] = static_cast<char16_t>(c);
    }
    std::size_t next = 0;
    for (std::size_t at = 0; at + 1 < Table.size() && next < map.size(); at += 2) {
        const auto value = static_cast<std::uint16_t>(Table[at] | (Table[at + 1] << 8));
        if (value == 0xFFFF && at + 3 < Table.size()) {
            at += 2;
            next += static_cast<std::uint16_t>(Table[at] | (Table[at + 1] << 8));
            continue;
        }
        map[next++] = static_cast<char16_t>(value);
    }
    return map;
}

std::uint16_t NameHash(std::u16string_view Name, std::span<const char16_t> Upcase) {
    std::uint16_t hash = 0;
    for (const char16_t c : Name) {
        const char16_t upper = c < Upcase.size() ? Upcase[c] : c;
        for (const auto byte :
             {static_cast<std::uint8_t>(upper & 0xFF), static_cast<std::uint8_t>(upper >> 8)}) {
            hash = static_cast<std::uint16_t>(((hash & 1) != 0 ? 0x8000u : 0u) + (hash >> 1) + byte);
        }
    }
    return hash;
}

} // namespace recovery::exfat
