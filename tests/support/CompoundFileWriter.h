// Writes small compound files (structured storage) for the tests of the raw scan's Office typing: a
// root with the given elements in the given order (as a balanced tree, so the reader must walk it in
// order), each stream's data in whole sectors, sector shift 9 or 12.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace recovery::test {

struct TCompoundElement {
    std::u16string Name;
    int Type = 2; // 1 storage, 2 stream
    std::vector<std::uint8_t> Data;
};

std::vector<std::uint8_t> CompoundFile(const std::vector<TCompoundElement>& Elements, int SectorShift = 9);

} // namespace recovery::test
