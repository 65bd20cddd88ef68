#include "tests/support/CompoundFileWriter.h"

#include <cstring>
#include <functional>

namespace recovery::test {

namespace {

void Put16(std::vector<std::uint8_t>& B, std::size_t At, std::uint32_t V) {
    B[At] = static_cast<std::uint8_t>(V);
    B[At + 1] = static_cast<std::uint8_t>(V >> 8);
}
void Put32(std::vector<std::uint8_t>& B, std::size_t At, std::uint32_t V) {
    Put16(B, At, V & 0xFFFF);
    Put16(B, At + 2, V >> 16);
}

} // namespace

std::vector<std::uint8_t> CompoundFile(const std::vector<TCompoundElement>& Elements, int SectorShift) {
    const std::size_t sectorBytes = std::size_t{1} << SectorShift;
    const std::size_t entriesPerSector = sectorBytes / 128;
    const std::size_t entries = Elements.size() + 1;
    const std::size_t dirSectors = (entries + entriesPerSector - 1) / entriesPerSector;
    std::vector<std::size_t> streamSectors;
    std::size_t dataSectors = 0;
    for (const TCompoundElement& element : Elements) {
        streamSectors.push_back((element.Data.size() + sectorBytes - 1) / sectorBytes);
        dataSectors += streamSectors.back();
    }
    const std::size_t fatEntries = sectorBytes / 4;
    std::size_t fatSectors = 1;
    while (fatSectors * fatEntries < fatSectors + dirSectors + dataSectors) {
        ++fatSectors;
    }
    const std::size_t total = fatSectors + dirSectors + dataSectors;
    std::vector<std::uint8_t> file((total + 1) * sectorBytes, 0);
    const auto sectorAt = [&](std::size_t n) { return (n + 1) * sectorBytes; };

    const std::uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(file.data(), signature, 8);
    Put16(file, 24, 0x3E);
    Put16(file, 26, SectorShift == 12 ? 4 : 3);
    Put16(file, 28, 0xFFFE);
    Put16(file, 30, static_cast<std::uint32_t>(SectorShift));
    Put16(file, 32, 6);
    Put32(file, 40, SectorShift == 12 ? static_cast<std::uint32_t>(dirSectors) : 0);
    Put32(file, 44, static_cast<std::uint32_t>(fatSectors));
    Put32(file, 48, static_cast<std::uint32_t>(fatSectors));
    Put32(file, 56, 4096);
    Put32(file, 60, 0xFFFFFFFE);
    Put32(file, 68, 0xFFFFFFFE);
    for (std::size_t i = 0; i < 109; ++i) {
        Put32(file, 76 + 4 * i, i < fatSectors ? static_cast<std::uint32_t>(i) : 0xFFFFFFFF);
    }

    std::vector<std::uint32_t> fat(fatSectors * fatEntries, 0xFFFFFFFF);
    for (std::size_t i = 0; i < fatSectors; ++i) {
        fat[i] = 0xFFFFFFFD;
    }
    const auto chain = [&](std::size_t first, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            fat[first + i] = i + 1 < count ? static_cast<std::uint32_t>(first + i + 1) : 0xFFFFFFFE;
        }
    };
    chain(fatSectors, dirSectors);
    std::vector<std::size_t> starts;
    std::size_t next = fatSectors + dirSectors;
    for (std::size_t e = 0; e < Elements.size(); ++e) {
        starts.push_back(streamSectors[e] > 0 ? next : 0xFFFFFFFE);
        chain(next, streamSectors[e]);
        if (!Elements[e].Data.empty()) {
            std::memcpy(file.data() + sectorAt(next), Elements[e].Data.data(), Elements[e].Data.size());
        }
        next += streamSectors[e];
    }
    for (std::size_t i = 0; i < fat.size(); ++i) {
        Put32(file, sectorAt(i / fatEntries) + 4 * (i % fatEntries), fat[i]);
    }

    // Entry 0 is the root; the elements 1..n form a balanced tree in their order.
    std::vector<std::uint32_t> left(entries, 0xFFFFFFFF), right(entries, 0xFFFFFFFF);
    const std::function<std::uint32_t(std::size_t, std::size_t)> build =
        [&](std::size_t from, std::size_t to) -> std::uint32_t {
        if (from >= to) {
            return 0xFFFFFFFF;
        }
        const std::size_t middle = (from + to) / 2;
        left[middle] = build(from, middle);
        right[middle] = build(middle + 1, to);
        return static_cast<std::uint32_t>(middle);
    };
    const std::uint32_t top = build(1, entries);
    for (std::size_t e = 0; e < entries; ++e) {
        const std::size_t at = sectorAt(fatSectors) + e * 128;
        const std::u16string name = e == 0 ? u"Root Entry" : Elements[e - 1].Name;
        for (std::size_t i = 0; i < name.size() && i < 31; ++i) {
            Put16(file, at + 2 * i, name[i]);
        }
        Put16(file, at + 64, static_cast<std::uint32_t>((std::min<std::size_t>(name.size(), 31) + 1) * 2));
        file[at + 66] = static_cast<std::uint8_t>(e == 0 ? 5 : Elements[e - 1].Type);
        file[at + 67] = 1;
        Put32(file, at + 68, left[e]);
        Put32(file, at + 72, right[e]);
        Put32(file, at + 76, e == 0 ? top : 0xFFFFFFFF);
        Put32(file, at + 116, e == 0 ? 0xFFFFFFFE : static_cast<std::uint32_t>(starts[e - 1]));
        Put32(file, at + 120, e == 0 ? 0 : static_cast<std::uint32_t>(Elements[e - 1].Data.size()));
    }
    return file;
}

} // namespace recovery::test
