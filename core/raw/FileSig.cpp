#include "core/raw/FileSig.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace recovery {

int TFileSig::ByteAt(std::int64_t i) const {
    for (const TFileSigPattern& pattern : Pattern) {
        if (pattern.Present() && pattern.Offset <= i && i < pattern.End()) {
            return pattern.Data[static_cast<std::size_t>(i - pattern.Offset)];
        }
    }
    return -1;
}

std::int32_t TFileSig::FirstOffset() const {
    std::int32_t first = std::numeric_limits<std::int32_t>::max();
    for (const TFileSigPattern& pattern : Pattern) {
        if (pattern.Present()) {
            first = std::min(first, pattern.Offset);
        }
    }
    return first;
}

std::int32_t TFileSig::LastOffset() const {
    std::int64_t last = 0;
    for (const TFileSigPattern& pattern : Pattern) {
        if (pattern.Present()) {
            last = std::max(last, pattern.End() - 1);
        }
    }
    return static_cast<std::int32_t>(std::min<std::int64_t>(last, std::numeric_limits<std::int32_t>::max()));
}

bool TFileSig::PatternsInRange() const {
    for (const TFileSigPattern& pattern : Pattern) {
        if (pattern.Present() && (pattern.Offset < 0 || pattern.End() > MaxPatternEnd)) {
            return false;
        }
    }
    return true;
}

bool TFileSig::Matches(std::span<const std::uint8_t> Data) const {
    if (!Pattern[0].Present()) {
        return false;
    }
    for (const TFileSigPattern& pattern : Pattern) {
        if (!pattern.Present()) {
            continue;
        }
        if (pattern.Offset < 0 || pattern.End() > static_cast<std::int64_t>(Data.size())) {
            return false;
        }
        const std::uint8_t* at = Data.data() + pattern.Offset;
        if (*at != pattern.Data[0] || std::memcmp(at, pattern.Data.data(), pattern.Data.size()) != 0) {
            return false;
        }
    }
    return true;
}

std::int64_t TFileSig::SizeFromHeader(std::span<const std::uint8_t> Data) const {
    if (SizeFieldWidth < 1 || SizeFieldOffset < 0) {
        return 0;
    }
    const auto offset = static_cast<std::size_t>(SizeFieldOffset);
    const auto width = static_cast<std::size_t>(SizeFieldWidth);
    if (offset > Data.size() || width > Data.size() - offset) {
        return 0;
    }
    const std::uint8_t* field = Data.data() + offset;
    std::int64_t value = 0;
    switch (SizeFieldWidth) {
    case 1:
        value = field[0];
        break;
    case 2:
        value = field[0] | (field[1] << 8);
        break;
    case 4: {
        const std::uint32_t raw =
            static_cast<std::uint32_t>(field[0]) | (static_cast<std::uint32_t>(field[1]) << 8) |
            (static_cast<std::uint32_t>(field[2]) << 16) | (static_cast<std::uint32_t>(field[3]) << 24);
        value = raw >= 0x80000000u ? 0 : static_cast<std::int64_t>(raw);
        break;
    }
    default:
        return 0;
    }
    return value * SizeMultiplier + SizeAddend;
}

} // namespace recovery
