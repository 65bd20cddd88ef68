// Our own decoder of LZNT1, the compression of NTFS data in 16-cluster units: a sequence of chunks of
// up to 4096 bytes, each with a 16-bit header (stored size and a compressed flag), compressed chunks as
// flag bytes over literals and back-references whose length/displacement split moves with the position
// inside the chunk. Also the switch that tells the file code whether decoding is available.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace recovery::ntfs {

// Decodes Compressed into Uncompressed, which is zeroed first; FinalSize = the bytes produced. False on
// a back-reference before the start of its chunk, a chunk header or chunk body cut by the end of the
// input, or output that would pass Uncompressed's end. A unit shorter than Uncompressed (the end of the
// stored chunks) leaves the rest zero, as NTFS expects; once Uncompressed is full, the input after the
// last chunk is not read.
bool Lznt1Decompress(std::span<const std::uint8_t> Compressed, std::span<std::uint8_t> Uncompressed,
                     std::size_t& FinalSize);

// Whether compressed units are decoded (true unless a test switched it off to see the stored clusters).
bool IsDecompressAvailable();
void SetDecompressAvailable(bool Available);

} // namespace recovery::ntfs
