#include "tests/support/NtfsRecords.h"

#include "core/diskio/ByteReader.h"

#include <cstring>

namespace recovery::test {

std::vector<std::uint8_t> Utf16Bytes(const std::u16string& Text) {
    std::vector<std::uint8_t> bytes;
    for (const char16_t c : Text) {
        bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return bytes;
}

std::vector<std::uint8_t> FileNameValue(const std::u16string& Name, std::uint64_t ParentRef,
                                        std::uint8_t Namespace, std::uint32_t Flags, std::int64_t RealSize) {
    std::vector<std::uint8_t> value(66, 0);
    PutLE64(value, 0, ParentRef);
    PutLE64(value, 48, static_cast<std::uint64_t>(RealSize));
    PutLE32(value, 56, Flags);
    value[64] = static_cast<std::uint8_t>(Name.size());
    value[65] = Namespace;
    const std::vector<std::uint8_t> name = Utf16Bytes(Name);
    value.insert(value.end(), name.begin(), name.end());
    return value;
}

TRecordBuilder::TRecordBuilder(std::uint32_t Size, std::uint64_t BaseRef, std::uint32_t Number)
    : Record(Size, 0) {
    std::memcpy(Record.data(), "FILE", 4);
    PutLE16(Record, 0x14, 0x38);
    PutLE16(Record, 0x16, 1); // in use
    PutLE64(Record, 0x20, BaseRef);
    PutLE32(Record, 0x2C, Number);
}

TRecordBuilder& TRecordBuilder::Resident(std::uint32_t Type, const std::vector<std::uint8_t>& Value,
                                         const std::u16string& Name, std::uint16_t Flags) {
    const std::vector<std::uint8_t> name = Utf16Bytes(Name);
    const std::size_t valueOffset = (24 + name.size() + 7) / 8 * 8;
    const std::size_t length = (valueOffset + Value.size() + 7) / 8 * 8;
    std::span<std::uint8_t> a(Record.data() + Offset, length);
    PutLE32(a, 0, Type);
    PutLE32(a, 4, static_cast<std::uint32_t>(length));
    a[8] = 0;
    a[9] = static_cast<std::uint8_t>(Name.size());
    PutLE16(a, 10, 24);
    PutLE16(a, 12, Flags);
    PutLE32(a, 16, static_cast<std::uint32_t>(Value.size()));
    PutLE16(a, 20, static_cast<std::uint16_t>(valueOffset));
    if (!name.empty()) {
        std::memcpy(a.data() + 24, name.data(), name.size());
    }
    if (!Value.empty()) {
        std::memcpy(a.data() + valueOffset, Value.data(), Value.size());
    }
    Offset += length;
    return *this;
}

TRecordBuilder& TRecordBuilder::NonResident(std::uint32_t Type, const std::vector<std::uint8_t>& Runs,
                                            std::int64_t FirstVCN, std::int64_t LastVCN,
                                            std::int64_t AllocatedSize, std::int64_t DataSize,
                                            const std::u16string& Name, std::uint16_t Flags) {
    const std::vector<std::uint8_t> name = Utf16Bytes(Name);
    const std::size_t runOffset = (64 + name.size() + 7) / 8 * 8;
    const std::size_t length = (runOffset + Runs.size() + 1 + 7) / 8 * 8;
    std::span<std::uint8_t> a(Record.data() + Offset, length);
    PutLE32(a, 0, Type);
    PutLE32(a, 4, static_cast<std::uint32_t>(length));
    a[8] = 1;
    a[9] = static_cast<std::uint8_t>(Name.size());
    PutLE16(a, 10, 64);
    PutLE16(a, 12, Flags);
    PutLE64(a, 16, static_cast<std::uint64_t>(FirstVCN));
    PutLE64(a, 24, static_cast<std::uint64_t>(LastVCN));
    PutLE16(a, 32, static_cast<std::uint16_t>(runOffset));
    PutLE64(a, 40, static_cast<std::uint64_t>(AllocatedSize));
    PutLE64(a, 48, static_cast<std::uint64_t>(DataSize));
    PutLE64(a, 56, static_cast<std::uint64_t>(DataSize));
    if (!name.empty()) {
        std::memcpy(a.data() + 64, name.data(), name.size());
    }
    if (!Runs.empty()) {
        std::memcpy(a.data() + runOffset, Runs.data(), Runs.size());
    }
    Offset += length;
    return *this;
}

std::vector<std::uint8_t> TRecordBuilder::Bytes() const {
    std::vector<std::uint8_t> out = Record;
    PutLE32(out, Offset, 0xFFFFFFFF);
    PutLE32(out, 0x18, static_cast<std::uint32_t>(Offset + 8));
    return out;
}

std::vector<std::uint8_t> NtfsBootSector(std::uint8_t SectorsPerCluster, std::uint64_t TotalSectors,
                                         std::uint64_t MFTLcn, std::uint32_t RecordCode,
                                         std::uint32_t IndexCode) {
    std::vector<std::uint8_t> s(512, 0);
    s[0] = 0xEB;
    s[1] = 0x52;
    s[2] = 0x90;
    std::memcpy(s.data() + 3, "NTFS    ", 8);
    PutLE16(s, 0x0B, 512);
    s[0x0D] = SectorsPerCluster;
    PutLE64(s, 0x28, TotalSectors);
    PutLE64(s, 0x30, MFTLcn);
    PutLE32(s, 0x40, RecordCode);
    PutLE32(s, 0x44, IndexCode);
    s[510] = 0x55;
    s[511] = 0xAA;
    return s;
}

} // namespace recovery::test
