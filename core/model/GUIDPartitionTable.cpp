#include "core/model/GUIDPartitionTable.h"

#include "core/diskio/ByteReader.h"
#include "core/diskio/Device.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"

#include <algorithm>
#include <cstring>

namespace recovery {

namespace {

constexpr std::uint32_t GPTRevision1 = 0x00010000;
constexpr std::uint32_t MinHeaderSize = 92;
constexpr std::uint32_t EntryNameOffset = 56;
constexpr std::uint32_t EntryNameBytes = 72;

TError Corrupt(std::string Message) {
    return TError{TErrorCode::Corrupt, std::move(Message)};
}

struct TKnownType {
    const char* Guid;
    const char* Name;
};

// The partition types users meet on Windows, Linux and Mac disks.
constexpr TKnownType KnownTypes[] = {
    {"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", "Basic data"},
    {"C12A7328-F81F-11D2-BA4B-00A0C93EC93B", "EFI System"},
    {"E3C9E316-0B5C-4DB8-817D-F92DF00215AE", "Microsoft reserved"},
    {"DE94BBA4-06D1-4D40-A16A-BFD50179D6AC", "Windows recovery"},
    {"0FC63DAF-8483-4772-8E79-3D69D8477DE4", "Linux filesystem"},
    {"0657FD6D-A4AB-43C4-84E5-0933C84B4F4F", "Linux swap"},
    {"E6D6D379-F507-44C2-A23C-238F2A3DF928", "Linux LVM"},
    {"A19D880F-05FC-4D3B-A006-743F0F84911E", "Linux RAID"},
    {"21686148-6449-6E6F-744E-656564454649", "BIOS boot"},
    {"48465300-0000-11AA-AA11-00306543ECAC", "Apple HFS+"},
    {"7C3457EF-0000-11AA-AA11-00306543ECAC", "Apple APFS"},
};

// Reads Count sectors at LBA into a buffer of exactly that size; empty when the read fails.
std::vector<std::uint8_t> ReadSectors(TDevice& Device, std::uint64_t LBA, std::uint32_t Count) {
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(Count) * Device.BytesPerSec, 0);
    if (LBA > static_cast<std::uint64_t>(INT64_MAX) ||
        !Device.ReadSec(Count, buffer, true, static_cast<std::int64_t>(LBA))) {
        return {};
    }
    return buffer;
}

// The entry array of Header, checked against its CRC, turned into the used partitions.
Result<std::vector<TGPTPartition>> ReadEntries(TDevice& Device, const TGPTHeader& Header) {
    const std::uint64_t bytes = static_cast<std::uint64_t>(Header.NumberOfEntries) * Header.SizeOfEntry;
    const std::uint64_t sectors = (bytes + Device.BytesPerSec - 1) / Device.BytesPerSec;
    std::vector<std::uint8_t> array;
    if (sectors > 0) {
        array = ReadSectors(Device, Header.PartitionEntryLBA, static_cast<std::uint32_t>(sectors));
        if (array.empty()) {
            return Corrupt(Format("entry array at LBA %u cannot be read", {Header.PartitionEntryLBA}));
        }
    }
    const std::span<const std::uint8_t> entries(array.data(), static_cast<std::size_t>(bytes));
    if (Crc32(entries) != Header.EntryArrayCRC32) {
        return Corrupt(Format("entry array CRC32 %x differs from the header's %x",
                              {Crc32(entries), Header.EntryArrayCRC32}));
    }
    std::vector<TGPTPartition> partitions;
    for (std::uint32_t i = 0; i < Header.NumberOfEntries; ++i) {
        const auto entry =
            entries.subspan(static_cast<std::size_t>(i) * Header.SizeOfEntry, Header.SizeOfEntry);
        TGPTPartition partition;
        std::copy_n(entry.begin(), 16, partition.TypeGuid.begin());
        if (std::all_of(partition.TypeGuid.begin(), partition.TypeGuid.end(),
                        [](auto b) { return b == 0; })) {
            continue;
        }
        TByteReader reader(entry);
        const std::uint64_t first = reader.U64At(32);
        std::uint64_t last = reader.U64At(40);
        if (first > last || first < Header.FirstUsableLBA || first > Header.LastUsableLBA) {
            LogMsg(Format("TDriveList.DetectPartitions: GPT entry %u (%u-%u) lies outside the usable range "
                          "%u-%u, skipped",
                          {i, first, last, Header.FirstUsableLBA, Header.LastUsableLBA}));
            continue;
        }
        if (last > Header.LastUsableLBA) {
            LogMsg(Format("TDriveList.DetectPartitions: GPT entry %u ends at %u behind the usable range, "
                          "clamped to %u",
                          {i, last, Header.LastUsableLBA}));
            last = Header.LastUsableLBA;
        }
        const auto deviceLast = static_cast<std::uint64_t>(Device.TotalSec - 1);
        if (first > deviceLast) {
            LogMsg(
                Format("TDriveList.DetectPartitions: GPT entry %u starts at %u behind the device's end %u, "
                       "skipped",
                       {i, first, deviceLast}));
            continue;
        }
        if (last > deviceLast) {
            LogMsg(Format("TDriveList.DetectPartitions: GPT entry %u ends at %u behind the device's end, "
                          "clamped to %u",
                          {i, last, deviceLast}));
            last = deviceLast;
        }
        // Both lie on the device now, so they fit 63 bits.
        partition.FirstLBA = static_cast<std::int64_t>(first);
        partition.LastLBA = static_cast<std::int64_t>(last);
        for (std::size_t at = 0; at + 1 < EntryNameBytes; at += 2) {
            const auto c = static_cast<char16_t>(reader.U16At(EntryNameOffset + at));
            if (c == 0) {
                break;
            }
            partition.Name.push_back(c);
        }
        bool twice = false;
        for (const TGPTPartition& earlier : partitions) {
            if (earlier.FirstLBA == partition.FirstLBA) {
                twice = true;
            } else if (earlier.FirstLBA <= partition.LastLBA && partition.FirstLBA <= earlier.LastLBA) {
                LogMsg(Format("TDriveList.DetectPartitions: GPT entry %u (%d-%d) overlaps the partition at "
                              "%d-%d, both kept",
                              {i, partition.FirstLBA, partition.LastLBA, earlier.FirstLBA, earlier.LastLBA}));
            }
        }
        if (twice) {
            LogMsg(
                Format("TDriveList.DetectPartitions: GPT entry %u starts at %d like an earlier one, skipped",
                       {i, partition.FirstLBA}));
            continue;
        }
        partitions.push_back(std::move(partition));
    }
    return partitions;
}

Result<TGPTTable> ReadTableAt(TDevice& Device, std::uint64_t LBA, bool Backup) {
    std::vector<std::uint8_t> sector = ReadSectors(Device, LBA, 1);
    if (sector.empty()) {
        return Corrupt(Format("header at LBA %u cannot be read", {LBA}));
    }
    Result<TGPTHeader> header = ParseGPTHeader(sector, LBA, Device.TotalSec, Device.BytesPerSec);
    if (!header.Ok()) {
        return header.Error();
    }
    Result<std::vector<TGPTPartition>> entries = ReadEntries(Device, header.Value());
    if (!entries.Ok()) {
        return entries.Error();
    }
    TGPTTable table;
    table.Header = header.Value();
    table.FromBackup = Backup;
    table.Partitions = std::move(entries.Value());
    return table;
}

} // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> Bytes) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::uint8_t b : Bytes) {
        crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

Result<TGPTHeader> ParseGPTHeader(std::span<const std::uint8_t> Sector, std::uint64_t ExpectedLBA,
                                  std::int64_t TotalSectors, std::uint32_t SectorSize) {
    if (SectorSize < 512 || Sector.size() < SectorSize || TotalSectors < 3) {
        return Corrupt("the device is too small for a GUID partition table");
    }
    if (std::memcmp(Sector.data(), "EFI PART", 8) != 0) {
        return Corrupt(Format("no header signature at LBA %u", {ExpectedLBA}));
    }
    TByteReader reader(Sector);
    TGPTHeader h;
    h.Revision = reader.U32At(8);
    h.HeaderSize = reader.U32At(12);
    h.HeaderCRC32 = reader.U32At(16);
    h.MyLBA = reader.U64At(24);
    h.AlternateLBA = reader.U64At(32);
    h.FirstUsableLBA = reader.U64At(40);
    h.LastUsableLBA = reader.U64At(48);
    h.PartitionEntryLBA = reader.U64At(72);
    h.NumberOfEntries = reader.U32At(80);
    h.SizeOfEntry = reader.U32At(84);
    h.EntryArrayCRC32 = reader.U32At(88);
    if ((h.Revision >> 16) != (GPTRevision1 >> 16)) {
        return Corrupt(Format("revision %x is not 1.x", {h.Revision}));
    }
    if (h.HeaderSize < MinHeaderSize || h.HeaderSize > SectorSize) {
        return Corrupt(Format("header size %u outside 92-%u", {h.HeaderSize, SectorSize}));
    }
    std::vector<std::uint8_t> copy(Sector.begin(), Sector.begin() + h.HeaderSize);
    PutLE32(copy, 16, 0);
    if (Crc32(copy) != h.HeaderCRC32) {
        return Corrupt(Format("header CRC32 %x differs from the stored %x", {Crc32(copy), h.HeaderCRC32}));
    }
    const auto total = static_cast<std::uint64_t>(TotalSectors);
    if (h.MyLBA != ExpectedLBA) {
        return Corrupt(Format("header names LBA %u as its own, read at %u", {h.MyLBA, ExpectedLBA}));
    }
    // A usable range past the device's end is kept: an image cut short still lists what it holds, and
    // the partitions are clamped to the device.
    if (h.FirstUsableLBA > h.LastUsableLBA || h.FirstUsableLBA >= total || h.FirstUsableLBA < 2) {
        return Corrupt(Format("usable range %u-%u does not fit the device of %u sectors",
                              {h.FirstUsableLBA, h.LastUsableLBA, total}));
    }
    if (h.SizeOfEntry < 128 || h.SizeOfEntry % 128 != 0) {
        return Corrupt(Format("entry size %u is not a multiple of 128", {h.SizeOfEntry}));
    }
    const std::uint64_t bytes = static_cast<std::uint64_t>(h.NumberOfEntries) * h.SizeOfEntry;
    if (bytes > MaxGPTEntryArrayBytes) {
        return Corrupt(Format("entry array of %u entries of %u bytes is larger than 1 MiB",
                              {h.NumberOfEntries, h.SizeOfEntry}));
    }
    const std::uint64_t arraySectors = (bytes + SectorSize - 1) / SectorSize;
    if (h.PartitionEntryLBA < 2 || h.PartitionEntryLBA >= total ||
        arraySectors > total - h.PartitionEntryLBA) {
        return Corrupt(Format("entry array at LBA %u lies outside the device", {h.PartitionEntryLBA}));
    }
    const std::uint64_t arrayLast = h.PartitionEntryLBA + arraySectors - 1;
    if (arraySectors > 0 && h.PartitionEntryLBA <= h.LastUsableLBA && h.FirstUsableLBA <= arrayLast) {
        return Corrupt(Format("entry array at LBA %u overlaps the usable range", {h.PartitionEntryLBA}));
    }
    if (arraySectors > 0 && h.PartitionEntryLBA <= ExpectedLBA && ExpectedLBA <= arrayLast) {
        return Corrupt(Format("entry array at LBA %u covers its header", {h.PartitionEntryLBA}));
    }
    return h;
}

Result<TGPTTable> ReadGPT(TDevice& Device) {
    if (Device.BytesPerSec < 512 || Device.TotalSec < 3) {
        return Corrupt("the device is too small for a GUID partition table");
    }
    Result<TGPTTable> primary = ReadTableAt(Device, 1, false);
    if (primary.Ok()) {
        return primary;
    }
    const auto last = static_cast<std::uint64_t>(Device.TotalSec - 1);
    LogMsg(
        Format("TDriveList.DetectPartitions: primary GPT of %s is damaged (%s), trying the backup at LBA %u",
               {Device.Name, primary.Error().Message, last}));
    Result<TGPTTable> backup = ReadTableAt(Device, last, true);
    if (backup.Ok()) {
        LogMsg(Format("TDriveList.DetectPartitions: backup GPT of %s used", {Device.Name}));
        return backup;
    }
    return Corrupt(Format("primary: %s; backup: %s", {primary.Error().Message, backup.Error().Message}));
}

std::string GuidText(const TGuid& Guid) {
    // The first three groups are little-endian, the last two are bytes in order.
    static const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text.push_back('-');
        }
        const std::uint8_t b = Guid[static_cast<std::size_t>(order[i])];
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 0x0F]);
    }
    return text;
}

std::string GPTTypeName(const TGuid& Guid) {
    const std::string text = GuidText(Guid);
    for (const TKnownType& known : KnownTypes) {
        if (text == known.Guid) {
            return known.Name;
        }
    }
    return text;
}

} // namespace recovery
