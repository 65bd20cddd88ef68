#include "core/cdfs/CDFSStream.h"

#include "core/cdfs/CDFSDrive.h"
#include "core/diskio/Device.h"

#include <algorithm>
#include <cstring>

namespace recovery {

TCDFSStream::TCDFSStream(TCDFSDrive& Drive, TCDFSFile& File) : Drive(Drive), Extents(File.DataExtents()) {
    for (const TCDFSExtent& piece : Extents) {
        Size += piece.Length;
    }
}

std::int64_t TCDFSStream::Seek(std::int64_t Offset, int Origin) {
    std::int64_t base = 0;
    if (Origin == FromCurrent) {
        base = static_cast<std::int64_t>(Position);
    } else if (Origin == FromEnd) {
        if (Offset == 0) {
            return static_cast<std::int64_t>(Size);
        }
        base = static_cast<std::int64_t>(Size);
    }
    const std::int64_t target = base + Offset;
    if (target >= 0 && static_cast<std::uint64_t>(target) < Size) {
        Position = static_cast<std::uint64_t>(target);
    }
    return static_cast<std::int64_t>(Position);
}

std::size_t TCDFSStream::Read(std::span<std::uint8_t> Buffer) {
    if (Position >= Size || Buffer.empty()) {
        return 0;
    }
    std::size_t done = 0;
    std::uint64_t start = 0; // first byte of the current extent in the file
    for (const TCDFSExtent& piece : Extents) {
        if (done == Buffer.size() || Position >= Size) {
            break;
        }
        if (Position >= start + piece.Length) {
            start += piece.Length;
            continue;
        }
        const std::uint64_t offset = Position - start;
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(piece.Length - offset, Buffer.size() - done));
        std::size_t copied = 0;
        const bool ok = ReadExtent(piece, offset, Buffer.subspan(done, want), copied);
        done += copied;
        Position += copied;
        if (!ok) {
            ReadError = true;
            return 0;
        }
        start += piece.Length;
    }
    return done;
}

bool TCDFSStream::ReadExtent(const TCDFSExtent& Piece, std::uint64_t Offset, std::span<std::uint8_t> Out,
                             std::size_t& Done) {
    Done = 0;
    TDevice* device = Drive.Device;
    if (device == nullptr || device->BytesPerSec != TCDFSDrive::DataSectorBytes) {
        return false;
    }
    const std::uint64_t sectorSize = TCDFSDrive::DataSectorBytes;
    std::int64_t sector =
        static_cast<std::int64_t>(Piece.Start) + static_cast<std::int64_t>(Offset / sectorSize);
    std::size_t inSector = static_cast<std::size_t>(Offset % sectorSize);
    if (inSector != 0) {
        if (!Drive.ReadSec(1, Drive.SecBuf, true, sector)) {
            return false;
        }
        const std::size_t n = std::min(Out.size(), static_cast<std::size_t>(sectorSize) - inSector);
        std::memcpy(Out.data(), Drive.SecBuf.data() + inSector, n);
        Done += n;
        ++sector;
    }
    const std::size_t whole = (Out.size() - Done) / static_cast<std::size_t>(sectorSize);
    if (whole > 0) {
        if (whole > 0xFFFFFFFFu || !Drive.ReadSec(static_cast<std::uint32_t>(whole),
                                                  Out.subspan(Done, whole * sectorSize), true, sector)) {
            return false;
        }
        Done += whole * static_cast<std::size_t>(sectorSize);
        sector += static_cast<std::int64_t>(whole);
    }
    if (Done < Out.size()) {
        if (!Drive.ReadSec(1, Drive.SecBuf, true, sector)) {
            return false;
        }
        const std::size_t n = Out.size() - Done;
        std::memcpy(Out.data() + Done, Drive.SecBuf.data(), n);
        Done += n;
    }
    inSector = 0;
    return true;
}

} // namespace recovery
