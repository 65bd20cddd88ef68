#include "core/fat/FATChecks.h"

#include "core/diskio/ByteReader.h"
#include "core/fat/FATDirectory.h"
#include "core/fat/FATdrive.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace recovery::fat {

namespace {

constexpr std::size_t RecordBytes = 32;

bool ValidBytesPerSector(std::uint16_t Value) {
    return Value == 512 || Value == 1024 || Value == 2048 || Value == 4096 || Value == 8192;
}

bool ValidTime(std::uint16_t Time) {
    return (Time & 0x1F) <= 29 && ((Time >> 5) & 0x3F) <= 59 && (Time >> 11) <= 23;
}

bool ValidDate(std::uint16_t Date) {
    const int day = Date & 0x1F;
    const int month = (Date >> 5) & 0x0F;
    return day >= 1 && day <= 31 && month >= 1 && month <= 12;
}

// The record test shared by IsValidDirEntry and IsDirSector (which allows "." and bounds the size).
bool RecordPasses(std::span<const std::uint8_t> Record, std::uint32_t MaxClus, bool AllowDot,
                  const std::uint32_t* MaxSize) {
    if (Record.size() < RecordBytes) {
        return false;
    }
    TByteReader reader(Record);
    const std::uint8_t attr = reader.U8At(11);
    if (attr == 0x0F && reader.U16At(26) == 0) {
        return true;
    }
    if (std::all_of(Record.begin(), Record.begin() + RecordBytes, [](std::uint8_t b) { return b == 0; })) {
        return true;
    }
    constexpr std::string_view forbidden = "\"*+,./:;<=>?[\\]|";
    for (std::size_t i = 0; i < 11; ++i) {
        const std::uint8_t c = Record[i];
        if (c < 0x20 && !(i == 0 && c == 0x05)) {
            return false;
        }
        if (c < 0x80 && forbidden.find(static_cast<char>(c)) != std::string_view::npos &&
            !(AllowDot && c == '.')) {
            return false;
        }
    }
    const std::uint32_t cluster = (static_cast<std::uint32_t>(reader.U16At(20)) << 16) | reader.U16At(26);
    if ((attr & 0x08) != 0 ? cluster != 0
                           : static_cast<std::uint64_t>(cluster) > static_cast<std::uint64_t>(MaxClus) + 1) {
        return false;
    }
    if ((attr & 0xC0) != 0) {
        return false;
    }
    const std::uint16_t modifiedTime = reader.U16At(22);
    const std::uint16_t createdTime = reader.U16At(14);
    if (!ValidTime(modifiedTime) || (createdTime != 0 && !ValidTime(createdTime))) {
        return false;
    }
    for (const std::size_t offset : {std::size_t{24}, std::size_t{16}, std::size_t{18}}) {
        const std::uint16_t date = reader.U16At(offset);
        if (date != 0 && !ValidDate(date)) {
            return false;
        }
    }
    return MaxSize == nullptr || reader.U32At(28) <= *MaxSize;
}

} // namespace

bool IsBootSector(std::span<const std::uint8_t> Sector) {
    if (Sector.size() < 512) {
        return false;
    }
    TByteReader reader(Sector);
    return reader.U8At(510) == 0x55 && reader.U8At(511) == 0xAA && reader.U8At(0) == 0xEB &&
           ValidBytesPerSector(reader.U16At(11));
}

bool HasPlausibleBPB(std::span<const std::uint8_t> Sector) {
    if (!IsBootSector(Sector)) {
        return false;
    }
    TByteReader reader(Sector);
    const std::uint8_t secPerClus = reader.U8At(13);
    const std::uint8_t numFATs = reader.U8At(16);
    const bool powerOfTwo = secPerClus != 0 && (secPerClus & (secPerClus - 1)) == 0;
    const bool sized = reader.U16At(19) != 0 || reader.U32At(32) != 0;
    return powerOfTwo && (numFATs == 1 || numFATs == 2) && reader.U16At(14) != 0 && sized;
}

std::uint8_t GetClusterKind(std::uint8_t FATtype, std::uint32_t Value) {
    if (Value == 0) {
        return ClusterFree;
    }
    std::uint32_t badFirst = 0;
    std::uint32_t endFirst = 0;
    switch (FATtype) {
    case FAT12:
        badFirst = 0xFF1;
        endFirst = 0xFF8;
        break;
    case FAT16:
        badFirst = 0xFFF1;
        endFirst = 0xFFF8;
        break;
    case FAT32:
        badFirst = 0x0FFFFFF1;
        endFirst = 0x0FFFFFF8;
        break;
    default:
        return ClusterInUse;
    }
    if (Value >= endFirst) {
        return ClusterEnd;
    }
    if (Value >= badFirst) {
        return ClusterBad;
    }
    return ClusterInUse;
}

bool IsValidDirEntry(std::span<const std::uint8_t> Record, std::uint32_t MaxClus) {
    return RecordPasses(Record, MaxClus, false, nullptr);
}

bool IsDirSector(std::span<const std::uint8_t> Buffer, std::uint32_t MaxSize, std::uint32_t MaxClus) {
    constexpr std::size_t records = 16;
    if (Buffer.size() / RecordBytes < records || Buffer[0] == 0) {
        return false;
    }
    for (std::size_t i = 0; i < records; ++i) {
        std::span<const std::uint8_t> record = Buffer.subspan(i * RecordBytes, RecordBytes);
        if (record[11] == 0x0F) {
            // A long-name record that starts a set (0x40) or continues one passes.
            continue;
        }
        if (!RecordPasses(record, MaxClus, true, &MaxSize)) {
            return false;
        }
    }
    return true;
}

bool IsDirCluster(TFATdrive& Drive, std::uint32_t Cluster, std::uint32_t Sector) {
    std::vector<std::uint8_t> buffer(Drive.BPB.BytesPSec, 0);
    std::uint32_t cluster = Cluster;
    std::uint32_t sector = Sector;
    std::uint16_t index = 0;
    if (!Drive.ReadDataSec(cluster, sector, buffer, index)) {
        return false;
    }
    const std::uint64_t maxSize = static_cast<std::uint64_t>(Drive.TotDataSec) * Drive.BPB.BytesPSec;
    return IsDirSector(buffer, static_cast<std::uint32_t>(std::min<std::uint64_t>(maxSize, 0xFFFFFFFF)),
                       Drive.CountOfClusters);
}

namespace {

bool IsDotRecord(std::span<const std::uint8_t> Rec, std::string_view Dots) {
    if ((Rec[11] & 0x10) == 0 || Rec[11] == 0x0F) {
        return false;
    }
    for (std::size_t i = 0; i < 11; ++i) {
        const char expected = i < Dots.size() ? Dots[i] : ' ';
        if (Rec[i] != static_cast<std::uint8_t>(expected)) {
            return false;
        }
    }
    return true;
}

} // namespace

bool IsSubDirStart(TFATdrive& Drive, std::uint32_t Cluster, std::uint32_t& Parent, std::uint32_t Sector) {
    if (Cluster == 0 && Sector == 0) {
        return false;
    }
    TRecordCursor cursor(Drive, Cluster, Sector, false);
    std::array<std::uint8_t, 32> self{};
    std::array<std::uint8_t, 32> up{};
    if (!cursor.Next(self) || !cursor.Next(up) || !IsDotRecord(self, ".") || !IsDotRecord(up, "..")) {
        return false;
    }
    TByteReader reader(up);
    Parent = (static_cast<std::uint32_t>(reader.U16At(20)) << 16) | reader.U16At(26);
    return true;
}

bool IsEmptyDir(TFATdrive& Drive, std::uint32_t Cluster, std::uint32_t Sector) {
    TRecordCursor cursor(Drive, Cluster, Sector, false);
    std::array<std::uint8_t, 32> rec{};
    if (!cursor.Next(rec) || !cursor.Next(rec)) {
        return true;
    }
    std::u16string name;
    bool longName = false;
    return !GetNextEntry(cursor, false, name, rec, longName);
}

bool IsRootDirCluster(TFATdrive& Drive, std::uint32_t Cluster, std::uint32_t Sector) {
    TRecordCursor cursor(Drive, Cluster, Sector, false);
    std::array<std::uint8_t, 32> rec{};
    int labels = 0;
    const int records = Drive.BPB.SecPerClus * 16;
    for (int i = 0; i < records && cursor.Next(rec); ++i) {
        TByteReader reader(rec);
        const std::uint32_t cluster = (static_cast<std::uint32_t>(reader.U16At(20)) << 16) | reader.U16At(26);
        const bool startsLongName = rec[11] == 0x0F && (rec[0] & 0x40) != 0;
        if ((rec[11] & 0x08) != 0 && cluster == 0 && !startsLongName) {
            ++labels;
        }
    }
    return labels == 1;
}

} // namespace recovery::fat
