// A plain greedy LZNT1 encoder, written independently of the decoder in core/ntfs so that round trips
// test the decoder against streams it did not make: chunks of 4096 input bytes, each compressed or
// stored as asked, with no end marker (callers append one where a test wants it).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace recovery::test {

enum class TLznt1Chunks {
    Smallest,   // compressed when that is smaller than the stored bytes, else stored
    Compressed, // compressed whenever the body fits a chunk header (incompressible chunks stay stored)
    Stored,     // every chunk stored
};

std::vector<std::uint8_t> Lznt1Encode(std::span<const std::uint8_t> Data,
                                      TLznt1Chunks Chunks = TLznt1Chunks::Smallest);

} // namespace recovery::test
