// NTFS structures built in memory field by field for the tests of the attribute and index code: MFT
// records with resident and non-resident attributes, file name values, and a synthetic boot sector.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace recovery::test {

// A file name attribute value (66 bytes and the UTF-16 name).
std::vector<std::uint8_t> FileNameValue(const std::u16string& Name, std::uint64_t ParentRef,
                                        std::uint8_t Namespace, std::uint32_t Flags = 0,
                                        std::int64_t RealSize = 0);
std::vector<std::uint8_t> Utf16Bytes(const std::u16string& Text);

// One MFT record: "FILE", the first attribute at 0x38, the attributes in the order added, the end
// marker. No update sequence array (word count 0), so the fix-up leaves it alone.
class TRecordBuilder {
public:
    explicit TRecordBuilder(std::uint32_t Size = 1024, std::uint64_t BaseRef = 0, std::uint32_t Number = 0);
    TRecordBuilder& Resident(std::uint32_t Type, const std::vector<std::uint8_t>& Value,
                             const std::u16string& Name = {}, std::uint16_t Flags = 0);
    TRecordBuilder& NonResident(std::uint32_t Type, const std::vector<std::uint8_t>& Runs,
                                std::int64_t FirstVCN, std::int64_t LastVCN, std::int64_t AllocatedSize,
                                std::int64_t DataSize, const std::u16string& Name = {},
                                std::uint16_t Flags = 0);
    // The offset the next attribute will get.
    std::size_t Next() const { return Offset; }
    std::vector<std::uint8_t> Bytes() const;

private:
    std::vector<std::uint8_t> Record;
    std::size_t Offset = 0x38;
};

// A 512-byte NTFS boot sector of TotalSectors sectors with the MFT at cluster MFTLcn.
std::vector<std::uint8_t> NtfsBootSector(std::uint8_t SectorsPerCluster, std::uint64_t TotalSectors,
                                         std::uint64_t MFTLcn, std::uint32_t RecordCode = 0xF6,
                                         std::uint32_t IndexCode = 1);

} // namespace recovery::test
