#include "tests/support/Lznt1Encoder.h"

#include <algorithm>
#include <array>
#include <bit>

namespace recovery::test {

namespace {

constexpr std::size_t ChunkSize = 4096;
constexpr std::size_t MinMatch = 3;
constexpr std::size_t HashSize = 4096;
constexpr int ChainLimit = 256;

std::size_t Hash3(const std::uint8_t* P) {
    return ((static_cast<std::size_t>(P[0]) << 8) ^ (static_cast<std::size_t>(P[1]) << 4) ^ P[2]) % HashSize;
}

// Split of a back-reference token at Position (> 0) in the chunk: displacement bits, at least 4.
int DisplacementBits(std::size_t Position) {
    return std::max(4, static_cast<int>(std::bit_width(Position - 1)));
}

// The compressed body of one chunk: groups of a flag byte and eight items, each a literal or a
// back-reference (bit set) found greedily through hash chains of three-byte prefixes.
std::vector<std::uint8_t> CompressChunk(const std::uint8_t* Data, std::size_t Size) {
    std::vector<std::uint8_t> body;
    std::array<int, HashSize> head;
    head.fill(-1);
    std::array<int, ChunkSize> previous{};
    auto insert = [&](std::size_t At) {
        if (Size - At >= MinMatch) {
            const std::size_t h = Hash3(Data + At);
            previous[At] = head[h];
            head[h] = static_cast<int>(At);
        }
    };
    std::size_t position = 0;
    while (position < Size) {
        const std::size_t flagAt = body.size();
        body.push_back(0);
        for (int item = 0; item < 8 && position < Size; ++item) {
            std::size_t bestLength = 0;
            std::size_t bestDisplacement = 0;
            if (position > 0 && Size - position >= MinMatch) {
                const int lengthBits = 16 - DisplacementBits(position);
                const std::size_t maxLength =
                    std::min<std::size_t>((std::size_t{1} << lengthBits) - 1 + MinMatch, Size - position);
                int candidate = head[Hash3(Data + position)];
                for (int steps = 0; candidate >= 0 && steps < ChainLimit; ++steps) {
                    const std::size_t from = static_cast<std::size_t>(candidate);
                    std::size_t length = 0;
                    while (length < maxLength && Data[from + length] == Data[position + length]) {
                        ++length;
                    }
                    if (length > bestLength) {
                        bestLength = length;
                        bestDisplacement = position - from;
                        if (length == maxLength) {
                            break;
                        }
                    }
                    candidate = previous[from];
                }
            }
            if (bestLength >= MinMatch) {
                const int lengthBits = 16 - DisplacementBits(position);
                const std::size_t token = ((bestDisplacement - 1) << lengthBits) | (bestLength - MinMatch);
                body[flagAt] = static_cast<std::uint8_t>(body[flagAt] | (1U << item));
                body.push_back(static_cast<std::uint8_t>(token));
                body.push_back(static_cast<std::uint8_t>(token >> 8));
                for (std::size_t i = 0; i < bestLength; ++i) {
                    insert(position + i);
                }
                position += bestLength;
            } else {
                body.push_back(Data[position]);
                insert(position);
                ++position;
            }
        }
    }
    return body;
}

void PutHeader(std::vector<std::uint8_t>& Out, std::size_t BodySize, bool Compressed) {
    const unsigned header = static_cast<unsigned>(BodySize - 1) | 0x3000U | (Compressed ? 0x8000U : 0U);
    Out.push_back(static_cast<std::uint8_t>(header));
    Out.push_back(static_cast<std::uint8_t>(header >> 8));
}

} // namespace

std::vector<std::uint8_t> Lznt1Encode(std::span<const std::uint8_t> Data, TLznt1Chunks Chunks) {
    std::vector<std::uint8_t> out;
    for (std::size_t at = 0; at < Data.size(); at += ChunkSize) {
        const std::size_t size = std::min(ChunkSize, Data.size() - at);
        const std::uint8_t* chunk = Data.data() + at;
        std::vector<std::uint8_t> body;
        if (Chunks != TLznt1Chunks::Stored) {
            body = CompressChunk(chunk, size);
        }
        const bool fits = !body.empty() && body.size() <= ChunkSize;
        const bool compressed = Chunks == TLznt1Chunks::Compressed ? fits : fits && body.size() < size;
        if (compressed) {
            PutHeader(out, body.size(), true);
            out.insert(out.end(), body.begin(), body.end());
        } else {
            PutHeader(out, size, false);
            out.insert(out.end(), chunk, chunk + size);
        }
    }
    return out;
}

} // namespace recovery::test
