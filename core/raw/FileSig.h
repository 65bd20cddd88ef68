// One file signature of the signature database: the type it names, up to three byte patterns at fixed
// offsets that recognise the start of such a file, and how to derive the file's size from its header
// (a size field) or which size to assume.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace recovery {

struct TFileSigPattern {
    std::vector<std::uint8_t> Data; // empty: the pattern is absent
    std::int32_t Offset = 0;

    bool Present() const { return !Data.empty(); }
    // Offset + Length, the first offset after the pattern (64-bit, so no offset overflows it).
    std::int64_t End() const {
        return static_cast<std::int64_t>(Offset) + static_cast<std::int64_t>(Data.size());
    }
};

class TFileSig {
public:
    // Patterns and size fields never reach past this many bytes from the start of a file.
    static constexpr std::int64_t MaxPatternEnd = 65536;

    std::string Extension;
    std::string Text2, Text3, Text4, Text5;
    TFileSigPattern Pattern[3];
    std::int32_t DefaultSize = 0;
    std::int32_t SizeFieldWidth = 0;
    std::int32_t SizeFieldOffset = 0;
    std::int32_t SizeMultiplier = 0;
    std::int32_t SizeAddend = 0;

    // The byte the patterns require at offset i (the first present pattern covering it), or -1.
    int ByteAt(std::int64_t i) const;
    // The smallest offset of the present patterns (INT32_MAX when none is present).
    std::int32_t FirstOffset() const;
    // The largest Offset + Length - 1 of the present patterns, at least 0.
    std::int32_t LastOffset() const;
    // Every present pattern lies in 0 .. MaxPatternEnd; a signature that fails this is never loaded.
    bool PatternsInRange() const;
    // All present patterns equal the bytes of Data at their offsets (a pattern past Data's end fails).
    bool Matches(std::span<const std::uint8_t> Data) const;
    // The size the header of Data gives: the size field's value * SizeMultiplier + SizeAddend in 64-bit
    // arithmetic; 0 without a size field or when the field lies beyond Data. A negative 32-bit field
    // counts as 0.
    std::int64_t SizeFromHeader(std::span<const std::uint8_t> Data) const;
};

} // namespace recovery
