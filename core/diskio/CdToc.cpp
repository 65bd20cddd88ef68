#include "core/diskio/CdToc.h"

#include <algorithm>

namespace recovery {

namespace {

constexpr std::int64_t LeadInFrames = 150;
constexpr std::int64_t FramesPerSecond = 75;
constexpr std::int64_t FramesPerMinute = 60 * FramesPerSecond;
constexpr std::int64_t MaxLba = 0xFFFFFFFF;
constexpr std::uint8_t DiscTypeCdRom = 0x00;

void PutBe16(std::uint8_t* Out, std::size_t Value) {
    Out[0] = static_cast<std::uint8_t>(Value >> 8);
    Out[1] = static_cast<std::uint8_t>(Value);
}

void PutBe32(std::uint8_t* Out, std::int64_t Value) {
    const auto value = static_cast<std::uint32_t>(Value);
    Out[0] = static_cast<std::uint8_t>(value >> 24);
    Out[1] = static_cast<std::uint8_t>(value >> 16);
    Out[2] = static_cast<std::uint8_t>(value >> 8);
    Out[3] = static_cast<std::uint8_t>(value);
}

} // namespace

bool CdLbaToMsf(std::int64_t Lba, std::array<std::uint8_t, 3>& Msf) {
    if (Lba < -LeadInFrames || Lba > 255 * FramesPerMinute + 59 * FramesPerSecond + 74 - LeadInFrames) {
        return false;
    }
    const std::int64_t frames = Lba + LeadInFrames;
    Msf = {static_cast<std::uint8_t>(frames / FramesPerMinute),
           static_cast<std::uint8_t>(frames / FramesPerSecond % 60),
           static_cast<std::uint8_t>(frames % FramesPerSecond)};
    return true;
}

std::int64_t CdMsfToLba(std::uint8_t Minute, std::uint8_t Second, std::uint8_t Frame) {
    if (Minute == 0 && Second == 0 && Frame == 0) {
        return 0;
    }
    return Minute * FramesPerMinute + Second * FramesPerSecond + Frame - LeadInFrames;
}

bool FillTocData(const TCdTocLayout& Layout, std::span<std::uint8_t, CdTocBytes> TocData) {
    std::fill(TocData.begin(), TocData.end(), std::uint8_t{0});
    if (Layout.Tracks.empty() || Layout.Tracks.size() > CdMaxTocDescriptors - 1 || Layout.LeadOutLba < 0 ||
        Layout.LeadOutLba > MaxLba) {
        return false;
    }
    for (const TCdTocTrack& track : Layout.Tracks) {
        if (track.StartLba < 0 || track.StartLba > MaxLba || track.Number < 1 || track.Number > 99) {
            return false;
        }
    }
    const std::size_t descriptors = Layout.Tracks.size() + 1;
    PutBe16(&TocData[0], 2 + descriptors * CdTocDescriptorBytes);
    TocData[2] = Layout.Tracks.front().Number;
    TocData[3] = Layout.Tracks.back().Number;
    std::size_t pos = 4;
    const auto put = [&](std::uint8_t Control, std::uint8_t Number, std::int64_t Lba) {
        TocData[pos + 1] = static_cast<std::uint8_t>(CdAdrPosition | (Control & 0x0F));
        TocData[pos + 2] = Number;
        PutBe32(&TocData[pos + 4], Lba);
        pos += CdTocDescriptorBytes;
    };
    for (const TCdTocTrack& track : Layout.Tracks) {
        put(track.Control, track.Number, track.StartLba);
    }
    put(Layout.Tracks.back().Control, CdLeadOutTrack, Layout.LeadOutLba);
    return true;
}

bool FillFullTocData(const TCdTocLayout& Layout, std::span<std::uint8_t, CdFullTocBytes> FullTocData) {
    std::fill(FullTocData.begin(), FullTocData.end(), std::uint8_t{0});
    const std::size_t sessions = Layout.SessionLeadOuts.size();
    if (Layout.Tracks.empty() || sessions == 0 || sessions > 99 ||
        Layout.Tracks.size() + 3 * sessions > CdMaxTocDescriptors) {
        return false;
    }
    std::size_t pos = 4;
    bool fits = true;
    const auto put = [&](std::uint8_t Session, std::uint8_t Control, std::uint8_t Point,
                         std::array<std::uint8_t, 3> P) {
        std::uint8_t* out = &FullTocData[pos];
        out[0] = Session;
        out[1] = static_cast<std::uint8_t>(CdAdrPosition | (Control & 0x0F));
        out[3] = Point;
        out[8] = P[0];
        out[9] = P[1];
        out[10] = P[2];
        pos += CdFullTocDescriptorBytes;
    };
    for (std::size_t s = 0; s < sessions; ++s) {
        const auto session = static_cast<std::uint8_t>(s + 1);
        std::vector<const TCdTocTrack*> own;
        for (const TCdTocTrack& track : Layout.Tracks) {
            if (track.Session == session) {
                own.push_back(&track);
            }
        }
        if (own.empty()) {
            fits = false;
            break;
        }
        std::array<std::uint8_t, 3> leadOut{};
        fits = fits && CdLbaToMsf(Layout.SessionLeadOuts[s], leadOut);
        put(session, own.front()->Control, 0xA0, {own.front()->Number, DiscTypeCdRom, 0});
        put(session, own.back()->Control, 0xA1, {own.back()->Number, 0, 0});
        put(session, own.back()->Control, 0xA2, leadOut);
        for (const TCdTocTrack* track : own) {
            std::array<std::uint8_t, 3> start{};
            fits = fits && CdLbaToMsf(track->StartLba, start);
            put(session, track->Control, track->Number, start);
        }
    }
    if (!fits || pos - 4 != (Layout.Tracks.size() + 3 * sessions) * CdFullTocDescriptorBytes) {
        std::fill(FullTocData.begin(), FullTocData.end(), std::uint8_t{0});
        return false;
    }
    PutBe16(&FullTocData[0], pos - 2);
    FullTocData[2] = 1;
    FullTocData[3] = static_cast<std::uint8_t>(sessions);
    return true;
}

std::size_t ClampTocAnswer(std::span<std::uint8_t> Answer, std::size_t Received, std::size_t DescriptorSize) {
    Received = std::min(Received, Answer.size());
    if (Received < 4 || DescriptorSize == 0) {
        std::fill(Answer.begin(), Answer.end(), std::uint8_t{0});
        return 0;
    }
    std::size_t length = (std::size_t{Answer[0]} << 8) | Answer[1];
    // The data length counts from byte 2: the first/last pair, then whole descriptors.
    length = std::min(length, Received - 2);
    const std::size_t descriptors =
        std::min((length - std::min<std::size_t>(length, 2)) / DescriptorSize, CdMaxTocDescriptors);
    length = length < 2 ? length : 2 + descriptors * DescriptorSize;
    PutBe16(&Answer[0], length);
    std::fill(Answer.begin() + static_cast<std::ptrdiff_t>(2 + length), Answer.end(), std::uint8_t{0});
    return length;
}

} // namespace recovery
