// An NTFS volume as far as it is recognised, listed and stored: the boot sector's geometry checked and
// corrected as allowed, the record and index block sizes derived, MFT record 0 loaded with its fix-ups
// and the volume name read from $Volume. Reading the MFT's folders comes with the NTFS reader, so the
// drive lists no items yet (and says so in the log).
#pragma once

#include "core/model/CustomDrive.h"

#include <array>
#include <cstdint>
#include <vector>

namespace recovery {

// The boot-sector fields the volume uses (offsets in the sector).
struct TNTFSBootParams {
    std::uint16_t BytesPerSector = 0;        // 0x0B
    std::uint8_t SectorsPerCluster = 0;      // 0x0D
    std::uint64_t TotalSectors = 0;          // 0x28
    std::uint64_t MFTStartLcn = 0;           // 0x30
    std::uint64_t MFTMirrLcn = 0;            // 0x38
    std::uint32_t ClustersPerFileRecord = 0; // 0x40
    std::uint32_t ClustersPerIndexBlock = 0; // 0x44

    static TNTFSBootParams Parse(std::span<const std::uint8_t> BootSector);
    void Store(std::span<std::uint8_t> BootSector) const;
};

class TNTFSdrive : public TCustomDrive {
public:
    static constexpr std::size_t BootBytes = 512;

    const char* ClassName() const override { return "TNTFSDRIVE"; }
    std::u16string GetFileSystemName() const override { return u"NTFS"; }
    bool MountDrive(bool Quiet) override;
    void CreateRootDirs() override;
    void SaveToStream(TSessionWriter& Stream) const override;
    void LoadFromStream(TSessionReader& Stream, std::string& Fault) override;
    bool RemountFromSession() override;

    bool CalcDriveInfo(bool Quiet);
    bool LoadMFT(bool Quiet);
    // Reads MFT record Index (taking the MFT as contiguous) into Buffer; true when it starts with "FILE".
    bool ReadFileRecord(std::uint32_t Index, std::span<std::uint8_t> Buffer);
    // Applies the update sequence array of a record or index block of Buffer.size() bytes.
    static void FixupRecord(std::span<std::uint8_t> Buffer);

    bool SkipBadClusters = false;
    std::uint32_t BytesPerFileRecord = 0;
    std::uint16_t SecPerFileRecord = 0;
    std::uint16_t ClusPerFileRecord = 0;
    std::uint32_t BytesPerIndexBlock = 0;
    std::uint16_t SecPerIndexBlock = 0;
    std::uint16_t ClusPerIndexBlock = 0;
    std::uint32_t BytesPerClus = 0;
    std::int16_t FileRecordsPerClus = 0;
    std::int64_t CountOfClusters = 0;
    std::int64_t EndSector = 0;
    std::array<std::uint8_t, BootBytes> bootb{};
    TNTFSBootParams Boot;
    std::vector<std::uint8_t> MFTRecord; // empty until LoadMFT

private:
    void ReadVolumeName(bool Quiet);
};

} // namespace recovery
