#include "core/cdfs/CDTocInfo.h"

#include <algorithm>

namespace recovery {

namespace {

constexpr std::size_t HeaderBytes = 4;
constexpr std::size_t TrackBytes = 8;
constexpr std::size_t FullEntryBytes = 11;

std::uint16_t BE16(std::span<const std::uint8_t> Bytes, std::size_t At) {
    return static_cast<std::uint16_t>((Bytes[At] << 8) | Bytes[At + 1]);
}

std::uint32_t BE32(std::span<const std::uint8_t> Bytes, std::size_t At) {
    return (static_cast<std::uint32_t>(Bytes[At]) << 24) | (static_cast<std::uint32_t>(Bytes[At + 1]) << 16) |
           (static_cast<std::uint32_t>(Bytes[At + 2]) << 8) | Bytes[At + 3];
}

} // namespace

std::int64_t MsfToLba(std::uint8_t Minute, std::uint8_t Second, std::uint8_t Frame) {
    const std::int64_t lba = static_cast<std::int64_t>(Minute) * 4500 +
                             static_cast<std::int64_t>(Second) * 75 + static_cast<std::int64_t>(Frame) - 150;
    return std::max<std::int64_t>(lba, 0);
}

TCDTocInfo TCDTocInfo::Parse(std::span<const std::uint8_t> Toc, std::span<const std::uint8_t> FullToc) {
    TCDTocInfo info;
    if (Toc.size() >= HeaderBytes && BE16(Toc, 0) != 0) {
        // The data length counts from byte 2: (length - 2) div 8 descriptors arrived.
        const std::size_t length = BE16(Toc, 0);
        info.HasToc = true;
        info.FirstTrack = Toc[2];
        info.LastTrack = Toc[3];
        if (info.FirstTrack <= info.LastTrack && length >= 2) {
            std::size_t count = static_cast<std::size_t>(info.LastTrack - info.FirstTrack) + 1;
            count = std::min(
                {count, MaxTracks, (length - 2) / TrackBytes, (Toc.size() - HeaderBytes) / TrackBytes});
            for (std::size_t j = 0; j < count; ++j) {
                const std::size_t at = HeaderBytes + TrackBytes * j;
                info.Tracks.push_back(
                    {Toc[at + 1], Toc[at + 2], static_cast<std::int64_t>(BE32(Toc, at + 4))});
            }
        }
    }
    if (FullToc.size() >= HeaderBytes && BE16(FullToc, 0) != 0) {
        const std::size_t length = BE16(FullToc, 0);
        info.HasFullToc = true;
        info.FirstSession = FullToc[2];
        info.LastSession = FullToc[3];
        if (length >= 2) {
            const std::size_t count =
                std::min((length - 2) / FullEntryBytes, (FullToc.size() - HeaderBytes) / FullEntryBytes);
            for (std::size_t j = 0; j < count; ++j) {
                const std::size_t at = HeaderBytes + FullEntryBytes * j;
                info.Entries.push_back({FullToc[at], FullToc[at + 1], FullToc[at + 3],
                                        MsfToLba(FullToc[at + 8], FullToc[at + 9], FullToc[at + 10])});
            }
        }
    }
    return info;
}

std::uint32_t TCDTocInfo::SessionCount() const {
    if (!HasFullToc || FirstSession > LastSession) {
        return 0;
    }
    return static_cast<std::uint32_t>(LastSession - FirstSession) + 1;
}

std::int64_t TCDTocInfo::SessionLeadOut(std::uint8_t Session) const {
    for (const TFullTocEntry& entry : Entries) {
        if (entry.Session == Session && entry.Adr() == 1 && entry.Point == LeadOutPoint) {
            return entry.Start;
        }
    }
    return -1;
}

} // namespace recovery
