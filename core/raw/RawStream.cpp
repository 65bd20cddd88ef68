#include "core/raw/RawStream.h"

#include "core/diskio/Device.h"
#include "core/model/CustomDrive.h"
#include "core/raw/RawFile.h"

#include <algorithm>
#include <cstring>

namespace recovery {

namespace {
// The largest run read at once into the stream's own buffer (reads into the caller's buffer are as
// large as that buffer).
constexpr std::size_t ScratchBytes = 256 * 1024;
} // namespace

TRawStream::TRawStream(const TRawFile& File)
    : Drive(File.Drive), StartSector(File.StartSector), Length(std::max<std::int64_t>(File.Size, 0)) {
    if (Drive != nullptr && Drive->Device != nullptr) {
        BytesPerSec = Drive->Device->BytesPerSec;
    }
}

// A run that failed (the user chose Abort, or nobody may ignore the error) is read again one sector at
// a time without asking again, so the sectors before the bad one are still delivered. Returns the
// sectors read in a row from Sector on.
std::uint32_t TRawStream::ReadSectors(std::int64_t Sector, std::uint32_t Count,
                                      std::span<std::uint8_t> Into) {
    if (Drive->ReadSec(Count, Into.first(static_cast<std::size_t>(Count) * BytesPerSec), true, Sector)) {
        return Count;
    }
    std::uint32_t done = 0;
    while (done < Count &&
           Drive->ReadSec(1, Into.subspan(static_cast<std::size_t>(done) * BytesPerSec, BytesPerSec), false,
                          Sector + done)) {
        ++done;
    }
    return done;
}

std::size_t TRawStream::Read(std::span<std::uint8_t> Buffer) {
    if (Drive == nullptr || BytesPerSec == 0 || Pos >= Length || Buffer.empty()) {
        return 0;
    }
    const std::size_t wanted = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(Buffer.size()), Length - Pos));
    std::size_t done = 0;
    while (done < wanted) {
        const std::int64_t sector = StartSector + Pos / BytesPerSec;
        const auto within = static_cast<std::size_t>(Pos % BytesPerSec);
        const std::size_t left = wanted - done;
        std::span<std::uint8_t> out = Buffer.subspan(done);
        if (within == 0 && left >= BytesPerSec) {
            // Whole sectors straight into the caller's buffer.
            const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(left / BytesPerSec, 0x10000));
            const std::uint32_t read = ReadSectors(sector, count, out);
            const std::size_t bytes = static_cast<std::size_t>(read) * BytesPerSec;
            done += bytes;
            Pos += static_cast<std::int64_t>(bytes);
            if (read < count) {
                Failed = true;
                break;
            }
            continue;
        }
        // A part of a sector (the start or the end of the request) goes through the scratch buffer.
        const std::size_t span = within + left;
        const auto count = static_cast<std::uint32_t>(
            std::min<std::size_t>((span + BytesPerSec - 1) / BytesPerSec, ScratchBytes / BytesPerSec));
        Scratch.resize(static_cast<std::size_t>(count) * BytesPerSec);
        const std::uint32_t read = ReadSectors(sector, count, Scratch);
        const std::size_t readBytes = static_cast<std::size_t>(read) * BytesPerSec;
        const std::size_t bytes = readBytes > within ? std::min(left, readBytes - within) : 0;
        std::memcpy(out.data(), Scratch.data() + within, bytes);
        done += bytes;
        Pos += static_cast<std::int64_t>(bytes);
        if (read < count) {
            Failed = true;
            break;
        }
    }
    return done;
}

std::int64_t TRawStream::Seek(std::int64_t Offset, TOrigin Origin) {
    const std::int64_t base = Origin == TOrigin::Begin ? 0 : (Origin == TOrigin::Current ? Pos : Length);
    if ((Offset > 0 && base > INT64_MAX - Offset) || (Offset < 0 && base < INT64_MIN - Offset)) {
        return Pos;
    }
    const std::int64_t target = base + Offset;
    if (target >= 0 && target < Length) {
        Pos = target;
    }
    return Pos;
}

} // namespace recovery
