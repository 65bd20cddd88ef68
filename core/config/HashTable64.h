// An open-addressing hash table with 64-bit non-negative keys and pointer-sized values it never owns; it
// indexes the signature database and the clusters and records met by the FAT and NTFS analysers.
// Capacities are powers of two, so a probe steps by masking with Capacity - 1.
#pragma once

#include "core/config/HashSlots.h"

#include <cstdint>
#include <vector>

namespace recovery {

class THashTable64 : public TIntegerHashTable<std::int64_t, std::uint64_t, true, 0x7FFFFFF> {
public:
    // As the base, but a negative key, which no entry can have, finds nothing instead of raising.
    TValue Find(std::int64_t key) override { return key < 0 ? 0 : TIntegerHashTable::Find(key); }
};

} // namespace recovery
