#include "core/ntfs/Lznt1.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

namespace recovery::ntfs {

namespace {

// Every chunk stands for 4096 bytes of decoded data; only the last one of a stream may give fewer.
constexpr std::size_t ChunkSize = 4096;
// Chunk header: bits 0-11 = stored size of the chunk body - 1 (the whole chunk with its header is that
// + 3 bytes), bit 15 = the body is compressed. Bits 12-14 hold a signature (3) that is not relied on.
constexpr std::uint16_t HeaderSizeMask = 0x0FFF;
constexpr std::uint16_t HeaderCompressed = 0x8000;

std::atomic<bool> DecompressAvailable{true};

constexpr std::size_t CorruptChunk = static_cast<std::size_t>(-1);

// Decodes the compressed body [In, InEnd) of one chunk to Out, which may be filled up to Limit (at most
// one chunk). Returns the number of bytes decoded, or CorruptChunk when the body is corrupt: a token
// cut by the body's end, a back-reference before the chunk start, or output past Limit.
//
// Where there is room, literals and references are copied eight bytes at a time and may write a few
// bytes past the data decoded so far; later items overwrite them, and the ones left after the last
// item are cleared before returning, so the bytes after the chunk's data stay zero.
std::size_t DecodeChunk(const std::uint8_t* In, const std::uint8_t* InEnd, std::uint8_t* Out,
                        std::uint8_t* Limit) {
    std::uint8_t* const start = Out;
    while (In != InEnd) {
        // A flag byte: bit i set means item i of the group is a back-reference, else a literal.
        unsigned flags = *In++;
        unsigned items = 8;
        while (items > 0 && In != InEnd) {
            if ((flags & 1) == 0) {
                // The literals up to the next reference or the end of the group.
                std::size_t run = static_cast<std::size_t>(std::countr_zero(flags | (1U << items)));
                run = std::min(run, static_cast<std::size_t>(InEnd - In));
                if (run > static_cast<std::size_t>(Limit - Out)) {
                    return CorruptChunk;
                }
                if (InEnd - In >= 8 && Limit - Out >= 8) {
                    std::memcpy(Out, In, 8);
                } else {
                    std::memcpy(Out, In, run);
                }
                In += run;
                Out += run;
                flags >>= run;
                items -= static_cast<unsigned>(run);
                continue;
            }
            flags >>= 1;
            --items;
            if (InEnd - In < 2) {
                return CorruptChunk;
            }
            const unsigned token = static_cast<unsigned>(In[0]) | (static_cast<unsigned>(In[1]) << 8);
            In += 2;
            // The displacement takes as many high bits as the position in the chunk needs (at least
            // 4, at most 12); the length takes the rest.
            const std::size_t position = static_cast<std::size_t>(Out - start);
            if (position == 0) {
                return CorruptChunk;
            }
            const int displacementBits = std::max(4, static_cast<int>(std::bit_width(position - 1)));
            const int lengthBits = 16 - displacementBits;
            const std::size_t length = (token & ((1U << lengthBits) - 1)) + 3;
            const std::size_t displacement = (token >> lengthBits) + 1;
            if (displacement > position) {
                return CorruptChunk;
            }
            const std::size_t room = static_cast<std::size_t>(Limit - Out);
            if (length > room) {
                return CorruptChunk;
            }
            const std::uint8_t* from = Out - displacement;
            if (displacement >= 8 && room - length >= 8) {
                // Each eight-byte step reads bytes at least eight behind it, all decoded already.
                std::uint8_t* to = Out;
                std::uint8_t* const end = Out + length;
                do {
                    std::memcpy(to, from, 8);
                    to += 8;
                    from += 8;
                } while (to < end);
            } else if (displacement == 1) {
                std::memset(Out, *from, length);
            } else if (displacement >= length) {
                std::memcpy(Out, from, length);
            } else {
                // A short overlapping copy repeats the last `displacement` bytes: byte by byte.
                for (std::size_t i = 0; i < length; ++i) {
                    Out[i] = from[i];
                }
            }
            Out += length;
        }
    }
    if (Out != Limit) {
        std::memset(Out, 0, std::min<std::size_t>(8, static_cast<std::size_t>(Limit - Out)));
    }
    return static_cast<std::size_t>(Out - start);
}

} // namespace

bool Lznt1Decompress(std::span<const std::uint8_t> Compressed, std::span<std::uint8_t> Uncompressed,
                     std::size_t& FinalSize) {
    FinalSize = 0;
    std::fill(Uncompressed.begin(), Uncompressed.end(), std::uint8_t{0});
    const std::size_t inSize = Compressed.size();
    const std::size_t outSize = Uncompressed.size();
    std::size_t in = 0;
    std::size_t produced = 0;
    while (in < inSize) {
        // A chunk after one that decoded to fewer than 4096 bytes still starts at the next chunk
        // boundary; the gap stays zero. Once the output is full, the bytes after the last chunk (the
        // slack of the unit's last cluster) are not read.
        const std::size_t chunkStart = (produced + ChunkSize - 1) / ChunkSize * ChunkSize;
        if (chunkStart >= outSize) {
            break;
        }
        // The stream ends at a zero header or where the stored bytes end; one byte left can only be
        // the first half of a zero header whose second half lies beyond the unit's last cluster.
        if (inSize - in < 2) {
            if (Compressed[in] != 0) {
                return false;
            }
            break;
        }
        const std::uint16_t header =
            static_cast<std::uint16_t>(Compressed[in] | (static_cast<unsigned>(Compressed[in + 1]) << 8));
        if (header == 0) {
            break;
        }
        in += 2;
        const std::size_t bodySize = static_cast<std::size_t>(header & HeaderSizeMask) + 1;
        if (bodySize > inSize - in) {
            return false;
        }
        const std::size_t room = std::min(ChunkSize, outSize - chunkStart);
        const std::uint8_t* body = Compressed.data() + in;
        std::uint8_t* out = Uncompressed.data() + chunkStart;
        if ((header & HeaderCompressed) != 0) {
            const std::size_t decoded = DecodeChunk(body, body + bodySize, out, out + room);
            if (decoded == CorruptChunk) {
                return false;
            }
            produced = chunkStart + decoded;
        } else {
            if (bodySize > room) {
                return false;
            }
            std::memcpy(out, body, bodySize);
            produced = chunkStart + bodySize;
        }
        in += bodySize;
    }
    FinalSize = produced;
    return true;
}

bool IsDecompressAvailable() {
    return DecompressAvailable.load(std::memory_order_relaxed);
}

void SetDecompressAvailable(bool Available) {
    DecompressAvailable.store(Available, std::memory_order_relaxed);
}

} // namespace recovery::ntfs
