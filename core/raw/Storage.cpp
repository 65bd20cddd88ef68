#include "core/raw/Storage.h"

#include "core/diskio/ByteReader.h"

#include <algorithm>
#include <cstring>

namespace recovery {

namespace {

constexpr std::uint8_t Signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::uint32_t EndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t FreeSector = 0xFFFFFFFF;
constexpr std::uint32_t NoStream = 0xFFFFFFFF;
constexpr std::uint32_t MaxRegular = 0xFFFFFFFA;
constexpr std::size_t EntryBytes = 128;

} // namespace

bool TStorage::ReadChain(std::uint32_t Start, std::vector<std::uint8_t>& Out) const {
    Out.clear();
    const std::size_t sectorBytes = std::size_t{1} << SectorShift;
    std::uint32_t sector = Start;
    // A chain never has more links than there are sectors: more is a loop.
    for (std::uint64_t links = 0; sector != EndOfChain; ++links) {
        if (links >= SectorCount || sector > MaxRegular || sector >= SectorCount || sector >= Fat.size()) {
            return false;
        }
        const std::size_t at = (static_cast<std::size_t>(sector) + 1) << SectorShift;
        Out.insert(Out.end(), Data.begin() + static_cast<std::ptrdiff_t>(at),
                   Data.begin() + static_cast<std::ptrdiff_t>(at + sectorBytes));
        sector = Fat[sector];
    }
    return true;
}

bool TStorage::Open(std::span<const std::uint8_t> Bytes) {
    Data = Bytes;
    Fat.clear();
    Entries.clear();
    Left.clear();
    Right.clear();
    Child.clear();
    if (Bytes.size() < 512 || std::memcmp(Bytes.data(), Signature, 8) != 0) {
        return false;
    }
    TByteReader header(Bytes.first(512));
    const std::uint16_t byteOrder = header.U16At(28);
    SectorShift = header.U16At(30);
    if (byteOrder != 0xFFFE || (SectorShift != 9 && SectorShift != 12)) {
        return false;
    }
    const std::size_t sectorBytes = std::size_t{1} << SectorShift;
    if (Bytes.size() < sectorBytes) {
        return false;
    }
    // Sector n starts at (n + 1) << shift; only whole sectors inside the data count.
    SectorCount = (Bytes.size() - sectorBytes) >> SectorShift;
    const std::uint32_t fatSectors = header.U32At(44);
    const std::uint32_t firstDirectory = header.U32At(48);
    std::uint32_t difatSector = header.U32At(68);
    const std::uint32_t difatCount = header.U32At(72);
    if (fatSectors == 0 || fatSectors > SectorCount) {
        return false;
    }
    // The allocation table's sectors: 109 in the header, the rest in the DIFAT chain.
    std::vector<std::uint32_t> fatList;
    for (std::size_t i = 0; i < 109 && fatList.size() < fatSectors; ++i) {
        fatList.push_back(header.U32At(76 + 4 * i));
    }
    const std::size_t perSector = sectorBytes / 4;
    for (std::uint32_t d = 0; d < difatCount && fatList.size() < fatSectors; ++d) {
        if (difatSector >= SectorCount) {
            return false;
        }
        TByteReader difat(
            Bytes.subspan((static_cast<std::size_t>(difatSector) + 1) << SectorShift, sectorBytes));
        for (std::size_t i = 0; i + 1 < perSector && fatList.size() < fatSectors; ++i) {
            fatList.push_back(difat.U32At(4 * i));
        }
        difatSector = difat.U32At(4 * (perSector - 1));
    }
    if (fatList.size() < fatSectors) {
        return false;
    }
    for (const std::uint32_t sector : fatList) {
        if (sector >= SectorCount) {
            return false;
        }
        TByteReader table(Bytes.subspan((static_cast<std::size_t>(sector) + 1) << SectorShift, sectorBytes));
        for (std::size_t i = 0; i < perSector; ++i) {
            Fat.push_back(table.U32At(4 * i));
        }
    }
    std::vector<std::uint8_t> directory;
    if (!ReadChain(firstDirectory, directory)) {
        return false;
    }
    for (std::size_t at = 0; EntryBytes <= directory.size() - at; at += EntryBytes) {
        TByteReader entry(std::span<const std::uint8_t>(directory).subspan(at, EntryBytes));
        TStorageElement element;
        const std::size_t nameBytes = std::min<std::size_t>(entry.U16At(64), 64);
        for (std::size_t i = 0; i + 1 < nameBytes; i += 2) {
            const char16_t c = static_cast<char16_t>(entry.U16At(i));
            if (c == 0) {
                break;
            }
            element.Name.push_back(c);
        }
        element.Type = entry.U8At(66);
        element.StartSector = entry.U32At(116);
        element.Size = entry.U64At(120);
        Entries.push_back(std::move(element));
        Left.push_back(entry.U32At(68));
        Right.push_back(entry.U32At(72));
        Child.push_back(entry.U32At(76));
    }
    return !Entries.empty() && Entries[0].Type == TypeRoot;
}

void TStorage::EnumElements(const std::function<bool(const TStorageElement&)>& Callback) const {
    if (Entries.empty()) {
        return;
    }
    // In-order walk of the root's child tree (left, node, right) with an explicit stack; an entry met
    // twice, or more steps than entries, means a damaged tree and ends the walk.
    std::vector<bool> seen(Entries.size(), false);
    std::vector<std::uint32_t> stack;
    std::uint32_t node = Child[0];
    std::size_t steps = 0;
    while ((node != NoStream || !stack.empty()) && steps <= Entries.size()) {
        while (node != NoStream) {
            if (node >= Entries.size() || seen[node]) {
                return;
            }
            seen[node] = true;
            stack.push_back(node);
            node = Left[node];
            ++steps;
        }
        node = stack.back();
        stack.pop_back();
        if (Entries[node].Type != 0 && !Callback(Entries[node])) {
            return;
        }
        node = Right[node];
    }
}

bool DetectOfficeType(std::span<const std::uint8_t> Data, std::string& Type) {
    static const std::vector<std::pair<std::u16string, const char*>> names = {
        {u"WordDocument", "DOC"},
        {u"Workbook", "XLS"},
        {u"PP40", "PPT"},
        {u"PowerPoint Document", "PPT"},
        {u"Contents", "PPF"},
        {u"PageMaker", "P65"},
        {u"LtfMainImage", "UFO"},
        {u"MN0", "WDB"},
        {u"CONTENTS", "WPS"},
        {u"VisioDocument", "VSD"},
        {u"StarDrawDocument3", "SDA"},
        {u"StarWriterDocument", "SDW"},
        {u"StarCalcDocument", "VOR"},
    };
    if (Data.empty()) {
        return false;
    }
    TStorage storage;
    if (!storage.Open(Data)) {
        return false;
    }
    bool found = false;
    storage.EnumElements([&](const TStorageElement& Element) {
        if (Element.Type != TStorage::TypeStream) {
            return true;
        }
        for (const auto& [name, type] : names) {
            if (Element.Name == name) {
                Type = type;
                found = true;
                return false;
            }
        }
        return true;
    });
    return found;
}

} // namespace recovery
