#include "core/model/ImageProbe.h"

#include "core/config/Translation.h"
#include "core/diskio/ByteReader.h"
#include "core/diskio/CDImageDevice.h"
#include "core/diskio/ImageFile.h"
#include "core/exfat/ExFATChecks.h"
#include "core/fat/FATChecks.h"
#include "core/ntfs/NTFSChecks.h"
#include "core/startup/Format.h"
#include "core/startup/NativeText.h"

#include <cstring>
#include <system_error>
#include <vector>

namespace recovery {

bool PlausiblePartitionTable(std::span<const std::uint8_t> Sector, std::int64_t DeviceSectors) {
    if (Sector.size() < 512 || Sector[510] != 0x55 || Sector[511] != 0xAA) {
        return false;
    }
    TByteReader reader(Sector);
    int used = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t at = 446 + 16 * i;
        const std::uint8_t status = reader.U8At(at);
        const std::uint8_t type = reader.U8At(at + 4);
        const std::uint64_t start = reader.U32At(at + 8);
        const std::uint64_t count = reader.U32At(at + 12);
        if (status != 0 && status != 0x80) {
            return false;
        }
        if (type == 0 && start == 0 && count == 0) {
            continue;
        }
        // A protective GPT entry may claim more than the disk (0xFFFFFFFF above 2 TiB, or counted in
        // 4096-byte sectors): it only has to start on it.
        if (type == 0xEE && count != 0 && start < static_cast<std::uint64_t>(DeviceSectors)) {
            ++used;
            continue;
        }
        if (type == 0 || count == 0 || start + count > static_cast<std::uint64_t>(DeviceSectors)) {
            return false;
        }
        ++used;
    }
    return used > 0;
}

TImageGuess ProbeImage(std::span<const std::uint8_t> FirstBytes, std::int64_t FileSize) {
    TImageGuess guess;
    const bool ntfs = ntfs::IsBootSector(FirstBytes);
    const bool fatVolume = fat::HasPlausibleBPB(FirstBytes);
    if (ntfs || fatVolume) {
        TByteReader reader(FirstBytes);
        const std::uint16_t size = reader.U16At(11);
        guess.SectorSize = size >= 128 && size <= 4096 ? size : 512;
        guess.PartitionTable = false;
        guess.DetectionText = TR("Image has no partition table");
        return guess;
    }
    if (exfat::IsBootSector(FirstBytes)) {
        const std::uint8_t shift = FirstBytes[108]; // BytesPerSectorShift
        guess.SectorSize = shift >= 9 && shift <= 12 ? 1u << shift : 512;
        guess.PartitionTable = false;
        guess.DetectionText = TR("Image has no partition table");
        return guess;
    }
    guess.SectorSize = 512;
    guess.PartitionTable = PlausiblePartitionTable(FirstBytes, FileSize / 512);
    // A GUID partition table of a 4096-byte-sector disk has its header at byte 4096, not 512.
    if (guess.PartitionTable && FirstBytes.size() >= 4096 + 8 &&
        std::memcmp(FirstBytes.data() + 512, "EFI PART", 8) != 0 &&
        std::memcmp(FirstBytes.data() + 4096, "EFI PART", 8) == 0) {
        guess.SectorSize = 4096;
    }
    guess.DetectionText = guess.PartitionTable ? TR("Image is using partition table") : TR("Invalid image");
    return guess;
}

std::u16string ImageFileRefusal(const std::filesystem::path& Path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(Path, error);
    if (Path.empty()) {
        return ToUtf16(std::make_error_code(std::errc::no_such_file_or_directory).message());
    }
    if (error) {
        return ToUtf16(error.message());
    }
    if (std::filesystem::is_directory(status)) {
        return TR("is a folder");
    }
    // A block or character device would be a disk, not a file: disks are opened as drives.
    if (!std::filesystem::is_regular_file(status)) {
        return TR("is no regular file");
    }
    Result<TImageFile> opened = TImageFile::OpenRead(Path);
    if (!opened.Ok()) {
        // The open error reads "<path>: <the system's words>"; the caller names the file itself.
        std::string reason = opened.Error().Message;
        const std::string prefix = PathToUtf8(Path) + ": ";
        if (reason.starts_with(prefix)) {
            reason.erase(0, prefix.size());
        }
        return ToUtf16(reason);
    }
    std::vector<std::uint8_t> first(512, 0);
    const std::int64_t got = opened.Value().ReadAt(0, first);
    if (got < 0) {
        return ToUtf16(std::make_error_code(std::errc::io_error).message());
    }
    // A CUE sheet is a short text that names the image's files.
    if (got < static_cast<std::int64_t>(first.size()) && !IsCueSheetName(Path)) {
        return TR("holds less than one sector (512 bytes)");
    }
    return {};
}

} // namespace recovery
