// A read-only stream over a CD file's data: whole sectors go straight into the caller's buffer, a
// partial first or last sector through the drive's sector buffer; a multi-extent file reads its
// extents one after another. Positions and sizes are 64-bit.
#pragma once

#include "core/cdfs/CDFSFile.h"

#include <cstdint>
#include <span>
#include <vector>

namespace recovery {

class TCDFSDrive;

class TCDFSStream {
public:
    enum : int { FromBeginning = 0, FromCurrent = 1, FromEnd = 2 };

    TCDFSStream(TCDFSDrive& Drive, TCDFSFile& File);
    // Up to Buffer.size() bytes from Position; fewer at the end; 0 on a failed read (Failed() then).
    std::size_t Read(std::span<std::uint8_t> Buffer);
    // The new position; a target at or beyond Size (or before 0) is refused and the position kept.
    // FromEnd with Offset 0 returns Size without moving.
    std::int64_t Seek(std::int64_t Offset, int Origin);
    std::size_t Write(std::span<const std::uint8_t> Buffer) {
        (void)Buffer;
        return 0;
    }
    bool Failed() const { return ReadError; }

    std::uint64_t Position = 0;
    std::uint64_t Size = 0;

private:
    // Reads Count bytes at Offset of one extent into Out; Done counts the bytes copied.
    bool ReadExtent(const TCDFSExtent& Piece, std::uint64_t Offset, std::span<std::uint8_t> Out,
                    std::size_t& Done);

    TCDFSDrive& Drive;
    std::vector<TCDFSExtent> Extents;
    bool ReadError = false;
};

} // namespace recovery
