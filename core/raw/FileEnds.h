// Exact ends of found files whose format tells where they end: JPEG by its segments and entropy data
// up to EOI, PNG by its chunks (each CRC checked) up to IEND, GIF by its blocks up to the trailer, PDF
// by the "%%EOF" whose startxref points at a cross-reference (extended over incremental updates), BMP
// and WAV by their header size where the pixel layout or the RIFF chunks agree. The walkers read the
// data sequentially through a small window and never more than MaxBytes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace recovery {

// Reads up to Buffer.size() bytes at Offset from the file's start; the count delivered (fewer at the
// end of what can be read).
using TFileReader = std::function<std::size_t(std::int64_t Offset, std::span<std::uint8_t> Buffer)>;

// True for the types FindFileEnd knows.
bool HasFormatEnd(const std::string& Type);

// The file's length as its format gives it, or nothing when the data does not follow the format
// (or its end lies beyond MaxBytes).
std::optional<std::int64_t> FindFileEnd(const std::string& Type, const TFileReader& Read,
                                        std::int64_t MaxBytes);

} // namespace recovery
