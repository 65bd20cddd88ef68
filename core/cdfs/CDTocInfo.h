// The medium's table of contents as the CD drive reads it: the tracks of READ TOC format 0 and the
// descriptors of the full TOC (format 2, MSF addresses). Every count is clamped to the bytes the answer
// holds, so a damaged answer gives fewer tracks, never a read past its buffer.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace recovery {

struct TTocTrack {
    std::uint8_t AdrControl = 0; // ADR in the high nibble, Control in the low one
    std::uint8_t Number = 0;
    std::int64_t Start = 0;
    bool IsData() const { return (AdrControl & 0x04) != 0; }
};

struct TFullTocEntry {
    std::uint8_t Session = 0;
    std::uint8_t AdrControl = 0;
    std::uint8_t Point = 0;
    std::int64_t Start = 0; // PMIN/PSEC/PFRAME as an LBA
    std::uint8_t Adr() const { return static_cast<std::uint8_t>(AdrControl >> 4); }
    bool IsData() const { return (AdrControl & 0x04) != 0; }
    // Only ADR 1 entries with POINT 1 to 99 name a track; ADR 5 entries of multi-session discs do not.
    bool IsTrack() const { return Adr() == 1 && Point >= 1 && Point <= 99; }
};

struct TCDTocInfo {
    static constexpr std::size_t MaxTracks = 100;
    static constexpr std::uint8_t LeadOutPoint = 0xA2;

    bool HasToc = false;
    std::uint8_t FirstTrack = 0;
    std::uint8_t LastTrack = 0;
    std::vector<TTocTrack> Tracks;

    bool HasFullToc = false;
    std::uint8_t FirstSession = 0;
    std::uint8_t LastSession = 0;
    std::vector<TFullTocEntry> Entries;

    static TCDTocInfo Parse(std::span<const std::uint8_t> Toc, std::span<const std::uint8_t> FullToc);
    // Sessions of the full TOC (last - first + 1, 0 when reversed or absent).
    std::uint32_t SessionCount() const;
    // The lead-out LBA of Session (its ADR 1 POINT A2 entry), -1 when the full TOC names none.
    std::int64_t SessionLeadOut(std::uint8_t Session) const;
};

// LBA = M x 4500 + S x 75 + F - 150; an all-zero MSF (and anything before LBA 0) gives 0.
std::int64_t MsfToLba(std::uint8_t Minute, std::uint8_t Second, std::uint8_t Frame);

} // namespace recovery
