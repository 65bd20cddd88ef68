#include "core/raw/ZipFile.h"

#include <algorithm>
#include <vector>

namespace recovery {

namespace {

std::uint32_t LE32(std::span<const std::uint8_t> B, std::size_t At) {
    return static_cast<std::uint32_t>(B[At]) | (static_cast<std::uint32_t>(B[At + 1]) << 8) |
           (static_cast<std::uint32_t>(B[At + 2]) << 16) | (static_cast<std::uint32_t>(B[At + 3]) << 24);
}
std::uint16_t LE16(std::span<const std::uint8_t> B, std::size_t At) {
    return static_cast<std::uint16_t>(B[At] | (B[At + 1] << 8));
}
std::uint64_t LE64(std::span<const std::uint8_t> B, std::size_t At) {
    return static_cast<std::uint64_t>(LE32(B, At)) | (static_cast<std::uint64_t>(LE32(B, At + 4)) << 32);
}

constexpr std::uint32_t LocalHeader = 0x04034B50;
constexpr std::uint32_t CentralHeader = 0x02014B50;
constexpr std::uint32_t EndOfCentral = 0x06054B50;
constexpr std::uint32_t Zip64Locator = 0x07064B50;
constexpr std::uint32_t Zip64End = 0x06064B50;
constexpr std::size_t CentralBytes = 46;
constexpr std::size_t EndBytes = 22;

bool ReadExactly(const TFileReader& Read, std::int64_t At, std::vector<std::uint8_t>& Out, std::size_t N) {
    Out.resize(N);
    return N == 0 || Read(At, Out) == N;
}

} // namespace

// The end record at Pos closes this archive when it names no other disk and its central directory
// (offset + size, from the archive's start) ends exactly at the record, or, for Zip64, at the Zip64 end
// record its locator points to.
bool TZipFile::EndRecordCloses(const TFileReader& Read, std::int64_t Pos,
                               std::span<const std::uint8_t> Record) {
    if (LE16(Record, 4) != 0 || LE16(Record, 6) != 0) {
        return false;
    }
    const std::uint32_t size = LE32(Record, 12);
    const std::uint32_t offset = LE32(Record, 16);
    if (size != 0xFFFFFFFFu && offset != 0xFFFFFFFFu) {
        return static_cast<std::int64_t>(offset) + static_cast<std::int64_t>(size) == Pos;
    }
    std::vector<std::uint8_t> locator;
    if (Pos < 20 || !ReadExactly(Read, Pos - 20, locator, 20) || LE32(locator, 0) != Zip64Locator ||
        LE32(locator, 4) != 0) {
        return false;
    }
    const std::uint64_t endPos = LE64(locator, 8);
    std::vector<std::uint8_t> end;
    if (endPos >= static_cast<std::uint64_t>(Pos) ||
        !ReadExactly(Read, static_cast<std::int64_t>(endPos), end, 56) || LE32(end, 0) != Zip64End) {
        return false;
    }
    const std::uint64_t cdSize = LE64(end, 40);
    const std::uint64_t cdOffset = LE64(end, 48);
    return cdOffset <= endPos && cdSize == endPos - cdOffset;
}

bool TZipFile::Analyse(const TFileReader& Read, std::int64_t StreamSize) {
    Items.clear();
    EndRecord.clear();
    ArchiveComment.clear();
    ArchiveSize = 0;
    std::vector<std::uint8_t> chunk;
    if (!ReadExactly(Read, 0, chunk, 4) || LE32(chunk, 0) != LocalHeader) {
        return false;
    }
    const std::int64_t limit = std::min(StreamSize, MaxSize);
    std::int64_t base = 0; // where the chunk starts in the archive
    while (base < limit) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(ChunkBytes, limit - base));
        if (n <= CentralBytes) {
            return false;
        }
        chunk.resize(n);
        const std::size_t got = Read(base, chunk);
        if (got < n) {
            return false;
        }
        const bool last = base + static_cast<std::int64_t>(n) >= limit;
        // Consecutive chunks overlap by a central header's length; the last one is scanned up to the
        // last place an end record fits.
        const std::size_t scanEnd = last ? n - EndBytes + 1 : n - CentralBytes;
        std::int64_t next = base + static_cast<std::int64_t>(n - CentralBytes);
        for (std::size_t p = 0; p < scanEnd; ++p) {
            if (chunk[p] != 'P' || chunk[p + 1] != 'K') {
                continue;
            }
            const std::uint32_t signature = LE32(chunk, p);
            if (signature == CentralHeader && p <= n - CentralBytes) {
                const std::size_t nameLength = LE16(chunk, p + 28);
                const std::size_t extraLength = LE16(chunk, p + 30);
                const std::size_t commentLength = LE16(chunk, p + 32);
                const std::size_t total = CentralBytes + nameLength + extraLength + commentLength;
                if (total <= n - p) {
                    TZipFileItem item;
                    item.Header.assign(chunk.begin() + static_cast<std::ptrdiff_t>(p),
                                       chunk.begin() + static_cast<std::ptrdiff_t>(p + CentralBytes));
                    const auto text = [&](std::size_t From, std::size_t Length) {
                        return std::string(chunk.begin() + static_cast<std::ptrdiff_t>(From),
                                           chunk.begin() + static_cast<std::ptrdiff_t>(From + Length));
                    };
                    item.Name = text(p + CentralBytes, nameLength);
                    item.Extra = text(p + CentralBytes + nameLength, extraLength);
                    item.Comment = text(p + CentralBytes + nameLength + extraLength, commentLength);
                    Items.push_back(std::move(item));
                    p += total - 1;
                    continue;
                }
                // The header runs past the chunk: the next chunk starts at it, unless it starts this
                // one already (then it cannot fit any chunk, and the walk moves on by one byte).
                if (p > 0 && !last) {
                    next = base + static_cast<std::int64_t>(p);
                    break;
                }
                continue;
            }
            if (signature == EndOfCentral && p <= n - EndBytes) {
                const std::int64_t pos = base + static_cast<std::int64_t>(p);
                const std::span<const std::uint8_t> record(chunk.data() + p, EndBytes);
                if (!EndRecordCloses(Read, pos, record)) {
                    continue;
                }
                const std::size_t commentLength = LE16(record, 20);
                std::vector<std::uint8_t> comment;
                if (pos + static_cast<std::int64_t>(EndBytes + commentLength) > StreamSize ||
                    !ReadExactly(Read, pos + static_cast<std::int64_t>(EndBytes), comment, commentLength)) {
                    return false;
                }
                EndRecord.assign(record.begin(), record.begin() + 20);
                ArchiveComment.assign(comment.begin(), comment.end());
                ArchiveSize = pos + static_cast<std::int64_t>(EndBytes + commentLength);
                return ArchiveSize <= MaxSize;
            }
        }
        if (last) {
            return false;
        }
        base = next;
    }
    return false;
}

} // namespace recovery
