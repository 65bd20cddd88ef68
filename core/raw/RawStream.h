// A read-only view of a found file's data: from the file's start sector on, at most Size bytes. Reads
// go to the drive in whole-sector runs, falling back to single sectors after a failed run; a sector that
// cannot be read ends the read as a failure, after the bytes before it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace recovery {

class TCustomDrive;
class TRawFile;

class TRawStream {
public:
    enum class TOrigin : std::uint8_t { Begin, Current, End };

    // The position record {StartSector, Position, Size} is taken from File now.
    explicit TRawStream(const TRawFile& File);

    // Up to Buffer.size() bytes from the position on, never past Size; the count delivered.
    std::size_t Read(std::span<std::uint8_t> Buffer);
    // The new position; a target before 0 or at or beyond Size leaves the position as it was.
    std::int64_t Seek(std::int64_t Offset, TOrigin Origin);
    std::int64_t Position() const { return Pos; }
    std::int64_t Size() const { return Length; }
    // A sector read failed (the stream delivered what it read before it).
    bool ReadFailed() const { return Failed; }

private:
    std::uint32_t ReadSectors(std::int64_t Sector, std::uint32_t Count, std::span<std::uint8_t> Into);

    TCustomDrive* Drive = nullptr;
    std::int64_t StartSector = 0;
    std::int64_t Pos = 0;
    std::int64_t Length = 0;
    std::uint32_t BytesPerSec = 0;
    bool Failed = false;
    std::vector<std::uint8_t> Scratch;
};

} // namespace recovery
