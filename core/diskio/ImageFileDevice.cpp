#include "core/diskio/ImageFileDevice.h"

#include "core/config/Translation.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/NativeText.h"
#include "core/startup/ProgramContext.h"
#include "core/startup/UserInteraction.h"

#include <array>

namespace recovery {

namespace {

constexpr std::size_t ProbeBytes = 2048;

bool ValidImageSectorSize(std::uint32_t Size) {
    return Size >= 128 && Size <= 4096 && (Size & (Size - 1)) == 0;
}

} // namespace

TImageFileDevice::TImageFileDevice() {
    DevType = DevTypeRemovable;
    SecPerTrack = 1;
    TracksPerHead = 1;
}

std::u16string DetectImageLayout(std::span<const std::uint8_t> FirstBytes) {
    if (FirstBytes.size() >= 512 && FirstBytes[510] == 0x55 && FirstBytes[511] == 0xAA) {
        return FirstBytes[0] == 0xEB ? TR("Image has no partition table")
                                     : TR("Image is using partition table");
    }
    return TR("Invalid image");
}

bool TImageFileDevice::OpenImageFile(const std::filesystem::path& Path, const TImageGuesser& Guess) {
    const std::string shown = EscapeForLog(PathToUtf8(Path));
    Result<TImageFile> opened = TImageFile::OpenRead(Path);
    if (!opened.Ok()) {
        LogMsg(
            Format("TImageFileDevice.OpenImageFile: Error opening %s (%s)", {shown, opened.Error().Message}));
        return false;
    }
    TImageFile file = std::move(opened.Value());
    std::vector<std::uint8_t> first(ProbeBytes, 0);
    const std::int64_t size = file.Size();
    if (size < 0 || file.ReadAt(0, first) < 0) {
        LogMsg(Format("TImageFileDevice.OpenImageFile: Error reading from %s", {shown}));
        return false;
    }
    // Image paths are kept absolute, so a session names the file wherever it is loaded from.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(Path, error);
    FileName = PathToUtf16(error ? Path : absolute);
    DevType = DevTypeRemovable;
    SecPerTrack = 1;
    TracksPerHead = 1;
    Name = Format(TR("Image file: %s"), {PathToUtf16(Path.filename())});

    if (BytesPerSec == 0) {
        TImageGuess guess;
        if (Guess) {
            guess = Guess(first, size);
        } else {
            guess.DetectionText = DetectImageLayout(first);
            guess.PartitionTable = first[510] == 0x55 && first[511] == 0xAA && first[0] != 0xEB;
        }
        TImageQuestion question;
        question.FileName = FileName;
        question.FirstBytes = first;
        question.FileSize = size;
        question.AutoSectorSize = guess.SectorSize;
        question.AutoPartitionTable = guess.PartitionTable;
        question.DetectionText = guess.DetectionText;
        TProgramContext* context = TProgramContext::Current();
        IUserInteraction* port = context != nullptr ? context->Interaction : nullptr;

        question.Text = Format(TR("Enter sector size of image in bytes (usually %d)"), {512});
        std::uint32_t sectorSize = guess.SectorSize;
        if (port != nullptr) {
            sectorSize = port->AskSectorSize(question).value_or(512);
        }
        if (!ValidImageSectorSize(sectorSize)) {
            LogMsg(Format(
                "TImageFileDevice.OpenImageFile: sector size %u refused (a power of two from 128 to 4096)",
                {sectorSize}));
            return false;
        }
        BytesPerSec = static_cast<std::uint16_t>(sectorSize);

        question.Text =
            Format(TR("Does this media have a partition table? (Floppy disk images and logical disk "
                      "images do not have one)\n\nDetected by program: %s"),
                   {guess.DetectionText});
        const bool table = port != nullptr ? port->AskPartitionTable(question) : guess.PartitionTable;
        if (table) {
            InfoFlags |= InfoHasPartitionTable;
        }
    } else if (!ValidImageSectorSize(BytesPerSec)) {
        LogMsg(Format("TImageFileDevice.OpenImageFile: sector size %u refused", {BytesPerSec}));
        return false;
    }
    ResetReadAhead();
    TotalSec = size / BytesPerSec;
    InfoFlags |= InfoIsImageFile;
    File = std::move(file);
    Writable = false;
    LogMsg(Format("TImageFileDevice.OpenImageFile: %s opened, TotalSec: %d, BytesPerSec: %d, InfoFlags: %d",
                  {shown, TotalSec, BytesPerSec, InfoFlags}));
    return true;
}

bool TImageFileDevice::OpenForWriting(const std::filesystem::path& Path, std::uint16_t SectorSize) {
    if (!ValidImageSectorSize(SectorSize)) {
        return false;
    }
    Result<TImageFile> opened = TImageFile::OpenReadWrite(Path);
    if (!opened.Ok()) {
        LogMsg(Format("TImageFileDevice.OpenForWriting: %s", {EscapeForLog(opened.Error().Message)}));
        return false;
    }
    const std::int64_t size = opened.Value().Size();
    if (size < 0) {
        return false;
    }
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(Path, error);
    FileName = PathToUtf16(error ? Path : absolute);
    Name = Format(TR("Image file: %s"), {PathToUtf16(Path.filename())});
    BytesPerSec = SectorSize;
    TotalSec = size / SectorSize;
    InfoFlags |= InfoIsImageFile;
    ResetReadAhead();
    File = std::move(opened.Value());
    Writable = true;
    return true;
}

bool TImageFileDevice::ReadSectors(std::uint32_t Count, std::span<std::uint8_t> Buffer, std::int64_t Sector) {
    const std::uint64_t bytes = static_cast<std::uint64_t>(Count) * BytesPerSec;
    if (!File.IsOpen() || Sector < 0 || BytesPerSec == 0 || bytes > Buffer.size()) {
        return false;
    }
    // Only a complete read succeeds; the last, partial sector of an image is unreadable.
    std::span<std::uint8_t> target = Buffer.first(static_cast<std::size_t>(bytes));
    return File.ReadAt(Sector * BytesPerSec, target) == static_cast<std::int64_t>(bytes);
}

bool TImageFileDevice::WriteSectors(std::uint32_t Count, std::span<const std::uint8_t> Buffer, std::uint8_t,
                                    std::int64_t Sector) {
    const std::uint64_t bytes = static_cast<std::uint64_t>(Count) * BytesPerSec;
    if (!Writable || !File.IsOpen() || Sector < 0 || BytesPerSec == 0 || Count == 0 ||
        bytes > Buffer.size()) {
        return false;
    }
    return File.WriteAt(Sector * BytesPerSec, Buffer.first(static_cast<std::size_t>(bytes)));
}

void TImageFileDevice::SaveToStream(TSessionWriter& Stream) const {
    TDevice::SaveToStream(Stream);
    Stream.WideString(FileName);
}

bool TImageFileDevice::LoadFromStream(TSessionReader& Stream, std::string& Fault) {
    const bool ok = TDevice::LoadFromStream(Stream, Fault);
    FileName = Stream.WideString();
    return ok && Stream.Ok();
}

} // namespace recovery
