#include "core/fat/LostFAT.h"

#include "core/diskio/ByteReader.h"
#include "core/fat/FATChecks.h"

#include <algorithm>
#include <map>

namespace recovery::fat {

namespace {

// The entry count of Buffer read as FAT entries of Type.
std::size_t EntryCount(std::size_t Length, std::uint8_t Type) {
    switch (Type) {
    case FAT32:
        return Length / 4;
    case FAT16:
        return Length / 2;
    default:
        return Length * 2 / 3;
    }
}

// Entry Index of Type; the caller keeps Index below EntryCount.
std::uint32_t Entry(TByteReader& Reader, std::size_t Index, std::uint8_t Type) {
    switch (Type) {
    case FAT32:
        return Reader.U32At(4 * Index) & 0x0FFFFFFF;
    case FAT16:
        return Reader.U16At(2 * Index);
    default: {
        // Two 12-bit entries share three bytes: the even one the low bits, the odd one the high bits.
        const std::size_t at = Index + Index / 2;
        const std::uint32_t pair = Reader.U8At(at) | (static_cast<std::uint32_t>(Reader.U8At(at + 1)) << 8);
        return (Index % 2 == 0) ? (pair & 0x0FFF) : (pair >> 4);
    }
    }
}

bool Within(std::int64_t Value, std::int64_t Centre) {
    const std::int64_t slack = Centre * 2 / 100;
    return Centre - slack <= Value && Value <= Centre + slack;
}

} // namespace

bool IsFATStartOfType(std::span<const std::uint8_t> Buffer, std::uint8_t Type) {
    TByteReader reader(Buffer);
    std::uint32_t first = 0;
    std::uint32_t base = 0;
    switch (Type) {
    case FAT12:
        first = reader.U16At(0);
        base = 0x0F00;
        break;
    case FAT16:
        first = reader.U16At(0);
        base = 0xFF00;
        break;
    case FAT32:
        first = reader.U32At(0);
        base = 0x0FFFFF00;
        break;
    default:
        return false;
    }
    if (!reader.Ok()) {
        return false;
    }
    return std::any_of(MediaValues.begin(), MediaValues.end(), [&](std::uint8_t Media) {
        const std::uint32_t pattern = base + Media;
        return (first & pattern) == pattern;
    });
}

std::uint8_t FATStartType(std::span<const std::uint8_t> Buffer) {
    for (const std::uint8_t type : {FAT32, FAT16, FAT12}) {
        if (IsFATStartOfType(Buffer, type)) {
            return type;
        }
    }
    return FATTypeNone;
}

std::optional<TFATTypeGuess> DetectFATType(std::span<const std::uint8_t> Buffer) {
    for (const std::uint8_t type : {FAT32, FAT16, FAT12}) {
        TByteReader reader(Buffer);
        const std::size_t entries = EntryCount(Buffer.size(), type);
        const bool start = IsFATStartOfType(Buffer, type);
        std::size_t pairs = 0;
        std::uint32_t largest = 0;
        std::uint32_t previous = 0;
        for (std::size_t i = start ? 2 : 0; i < entries; ++i) {
            const std::uint32_t value = Entry(reader, i, type);
            if (GetClusterKind(type, value) == ClusterInUse) {
                largest = std::max(largest, value);
            }
            if (i > (start ? 2u : 0u) && GetClusterKind(type, previous) == ClusterInUse &&
                GetClusterKind(type, value) == ClusterInUse && value == previous + 1) {
                ++pairs;
            }
            previous = value;
        }
        if (pairs > 32) {
            return TFATTypeGuess{type, largest, start};
        }
    }
    return std::nullopt;
}

std::uint16_t GuessSecPerClus(std::uint8_t FATType, std::int64_t TotalSec) {
    const std::int64_t t = TotalSec;
    switch (FATType) {
    case FAT12:
        return (Within(t, 180) || Within(t, 360) || Within(t, 1474)) ? 2 : 1;
    case FAT16:
        if (t < 65536) {
            return 1;
        }
        if (t < 131072) {
            return 2;
        }
        if (t < 262144) {
            return 4;
        }
        if (t < 524288) {
            return 8;
        }
        if (t < 4194304) {
            return 16;
        }
        if (t < 8388608) {
            return 128;
        }
        if (t < 16777216) {
            return 256;
        }
        if (t < 33554432) {
            return 2048;
        }
        return 0;
    case FAT32:
        if (t < 131072) {
            return 1;
        }
        if (t < 262144) {
            return 2;
        }
        if (t < 524288) {
            return 4;
        }
        if (t < 16777216) {
            return 8;
        }
        if (t < 33554432) {
            return 16;
        }
        if (t < 67108864) {
            return 32;
        }
        return 0;
    default:
        return 0;
    }
}

std::uint16_t TableSecPerClus(std::uint8_t FATType, std::int64_t TotalSec) {
    struct TRow {
        std::int64_t Limit;
        std::uint16_t SecPerClus;
    };
    // The disk-size tables of the FAT format rules: the first row whose limit is at least the size.
    static constexpr TRow fat16[] = {{8400, 0},     {32680, 2},    {262144, 4},   {524288, 8},
                                     {1048576, 16}, {2097152, 32}, {4194304, 64}, {0xFFFFFFFF, 0}};
    static constexpr TRow fat32[] = {{66600, 0},     {532480, 1},    {16777216, 8},
                                     {33554432, 16}, {67108864, 32}, {0xFFFFFFFF, 64}};
    std::span<const TRow> table;
    if (FATType == FAT16) {
        table = fat16;
    } else if (FATType == FAT32) {
        table = fat32;
    } else {
        return 1;
    }
    for (const TRow& row : table) {
        if (row.Limit >= TotalSec) {
            return row.SecPerClus != 0 ? row.SecPerClus : 1;
        }
    }
    return 1;
}

std::array<std::uint8_t, 90> BuildBootSector(const TRebuiltFAT& Volume) {
    std::array<std::uint8_t, 90> boot{};
    auto put16 = [&](std::size_t At, std::uint32_t Value) {
        boot[At] = static_cast<std::uint8_t>(Value & 0xFF);
        boot[At + 1] = static_cast<std::uint8_t>((Value >> 8) & 0xFF);
    };
    auto put32 = [&](std::size_t At, std::uint32_t Value) {
        put16(At, Value & 0xFFFF);
        put16(At + 2, Value >> 16);
    };
    constexpr std::int64_t limit = 0x7FFFFFFF;
    const std::int64_t fatSectors = std::clamp<std::int64_t>(Volume.FATSectors, 0, limit);
    const std::uint32_t secPerClus = std::min<std::uint32_t>(Volume.SecPerClus, 128);
    const std::uint32_t numFATs = std::min<std::uint32_t>(Volume.NumFATs, 255);
    put16(11, 512);                                   // BPB_BytesPSec
    boot[13] = static_cast<std::uint8_t>(secPerClus); // BPB_SecPerClus
    put16(14, 1);                                     // BPB_RsvdSecCnt
    boot[16] = static_cast<std::uint8_t>(numFATs);    // BPB_NumFATs
    boot[21] = Volume.Floppy ? 0xF0 : 0xF8;           // BPB_Media
    std::int64_t rootSectors = 0;
    if (Volume.Type == FAT32) {
        put32(36, static_cast<std::uint32_t>(fatSectors)); // BPB_FATSz32
        put32(44, Volume.RootClus);                        // BPB_RootClus
    } else {
        const std::uint32_t rootEntries = std::min<std::uint32_t>(Volume.RootEntCnt, 0xFFFF);
        put16(17, rootEntries);                                                            // BPB_RootEntCnt
        put16(22, static_cast<std::uint32_t>(std::min<std::int64_t>(fatSectors, 0xFFFF))); // BPB_FATSz16
        rootSectors = (static_cast<std::int64_t>(rootEntries) * 32 + 511) / 512;
    }
    const std::int64_t clusters = std::clamp<std::int64_t>(Volume.Clusters, 0, limit);
    std::int64_t total = clusters * secPerClus + rootSectors + numFATs * fatSectors + 1;
    total = std::min(total, limit);
    if (total <= 0xFFFF) {
        put16(19, static_cast<std::uint32_t>(total)); // BPB_TotSec16
    } else {
        put32(32, static_cast<std::uint32_t>(total)); // BPB_TotSec32
    }
    return boot;
}

namespace {

constexpr std::uint8_t MarkBytes[3] = {'R', 'B', 'L'};
constexpr std::uint8_t MarkNoFAT = 0x80;

} // namespace

void PutRebuiltMark(std::span<std::uint8_t> Boot, const TRebuiltMark& Mark) {
    if (Boot.size() < 11) {
        return;
    }
    std::copy(std::begin(MarkBytes), std::end(MarkBytes), Boot.begin() + 3);
    Boot[6] = static_cast<std::uint8_t>((Mark.Type & 0x03) | (Mark.NoFAT ? MarkNoFAT : 0));
    for (std::size_t i = 0; i < 4; ++i) {
        Boot[7 + i] = static_cast<std::uint8_t>((Mark.FirstDataSector >> (8 * i)) & 0xFF);
    }
}

std::optional<TRebuiltMark> GetRebuiltMark(std::span<const std::uint8_t> Boot) {
    if (Boot.size() < 11 || !std::equal(std::begin(MarkBytes), std::end(MarkBytes), Boot.begin() + 3) ||
        (Boot[6] & ~(MarkNoFAT | 0x03)) != 0) {
        return std::nullopt;
    }
    TRebuiltMark mark;
    mark.Type = Boot[6] & 0x03;
    mark.NoFAT = (Boot[6] & MarkNoFAT) != 0;
    for (std::size_t i = 0; i < 4; ++i) {
        mark.FirstDataSector |= static_cast<std::uint32_t>(Boot[7 + i]) << (8 * i);
    }
    return mark;
}

std::vector<TDataArea> PairSubDirs(const std::vector<TDirPosition>& Dirs, std::int64_t TotalSec) {
    constexpr std::uint32_t sizes[] = {1, 2, 4, 8, 16, 32, 64};
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    // Per (cluster size, data start): the first directory on it, and the first one after it whose
    // cluster differs from that one's, so every directory finds its first partner in one look-up.
    struct TLine {
        std::size_t First = none;
        std::size_t Other = none;
    };
    std::map<std::pair<std::uint32_t, std::int64_t>, TLine> lines;
    auto dataStart = [&](const TDirPosition& Dir, std::uint32_t Size) -> std::optional<std::int64_t> {
        if (Dir.FirstCluster < 2 || Dir.Sector < 0) {
            return std::nullopt;
        }
        const std::int64_t start = Dir.Sector - static_cast<std::int64_t>(Dir.FirstCluster - 2u) * Size;
        if (start <= 0 || start >= TotalSec) {
            return std::nullopt;
        }
        return start;
    };
    for (std::size_t i = 0; i < Dirs.size(); ++i) {
        for (const std::uint32_t size : sizes) {
            const std::optional<std::int64_t> start = dataStart(Dirs[i], size);
            if (!start) {
                continue;
            }
            TLine& line = lines[{size, *start}];
            if (line.First == none) {
                line.First = i;
            } else if (line.Other == none && Dirs[line.First].FirstCluster != Dirs[i].FirstCluster) {
                line.Other = i;
            }
        }
    }
    std::vector<TDataArea> result(Dirs.size());
    for (std::size_t i = 0; i < Dirs.size(); ++i) {
        std::size_t best = none;
        for (const std::uint32_t size : sizes) {
            const std::optional<std::int64_t> start = dataStart(Dirs[i], size);
            if (!start) {
                continue;
            }
            const TLine& line = lines[{size, *start}];
            const std::size_t partner =
                Dirs[line.First].FirstCluster != Dirs[i].FirstCluster ? line.First : line.Other;
            if (partner != none && (best == none || partner < best)) {
                best = partner;
                result[i] = TDataArea{size, *start, partner};
            }
        }
    }
    return result;
}

} // namespace recovery::fat
