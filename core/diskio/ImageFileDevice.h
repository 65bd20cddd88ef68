// A disk image file as a read-only sector device. Opening asks the interaction port for the sector size
// and whether the image begins with a partition table, offering the answers the caller's probe guessed;
// a device loaded from a session already knows both and asks nothing.
#pragma once

#include "core/diskio/Device.h"
#include "core/diskio/ImageFile.h"
#include "core/startup/NativeText.h"

#include <functional>
#include <string>

namespace recovery {

// What a probe of the image's first bytes guesses (the program's auto rules).
struct TImageGuess {
    std::uint32_t SectorSize = 512;
    bool PartitionTable = false;
    std::u16string DetectionText;
};
using TImageGuesser =
    std::function<TImageGuess(std::span<const std::uint8_t> FirstBytes, std::int64_t FileSize)>;

class TImageFileDevice : public TDevice {
public:
    TImageFileDevice();

    bool ReadSectors(std::uint32_t Count, std::span<std::uint8_t> Buffer, std::int64_t Sector) override;
    // Image devices are read-only unless opened for a restore with OpenForWriting.
    bool WriteSectors(std::uint32_t Count, std::span<const std::uint8_t> Buffer, std::uint8_t Flag,
                      std::int64_t Sector) override;
    const char* ClassName() const override { return "TIMAGEFILEDEVICE"; }
    void SaveToStream(TSessionWriter& Stream) const override;
    bool LoadFromStream(TSessionReader& Stream, std::string& Fault) override;

    bool OpenImageFile(const std::filesystem::path& FileName, const TImageGuesser& Guess = {});
    // A file as the target of a restore: read and write, sector size given, no questions.
    bool OpenForWriting(const std::filesystem::path& FileName, std::uint16_t SectorSize);
    bool IsOpen() const { return File.IsOpen(); }

    std::u16string FileName;

protected:
    std::filesystem::path SourcePath() const override { return PathFromUtf16(FileName); }

private:
    TImageFile File;
    bool Writable = false;
};

// The detection text of the simple rule (boot signature, then a jump at byte 0).
std::u16string DetectImageLayout(std::span<const std::uint8_t> FirstBytes);

} // namespace recovery
