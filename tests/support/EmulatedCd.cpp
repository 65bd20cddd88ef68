#include "tests/support/EmulatedCd.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace recovery::test {

namespace {

constexpr std::size_t DataBlock = 2048;
constexpr std::size_t AudioBlock = 2352;

std::uint32_t Be32(const std::uint8_t* In) {
    return (std::uint32_t{In[0]} << 24) | (std::uint32_t{In[1]} << 16) | (std::uint32_t{In[2]} << 8) | In[3];
}

void PutBe32(std::vector<std::uint8_t>& Out, std::int64_t Value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        Out.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(Value) >> shift));
    }
}

std::array<std::uint8_t, 3> Msf(std::int64_t Lba) {
    const std::int64_t frames = Lba + 150;
    return {static_cast<std::uint8_t>(frames / 4500), static_cast<std::uint8_t>(frames / 75 % 60),
            static_cast<std::uint8_t>(frames % 75)};
}

void PutLength(std::vector<std::uint8_t>& Out) {
    const std::size_t length = Out.size() - 2;
    Out[0] = static_cast<std::uint8_t>(length >> 8);
    Out[1] = static_cast<std::uint8_t>(length);
}

TScsiReply CheckCondition(std::uint8_t Key, std::uint8_t Asc) {
    TScsiReply reply;
    reply.Sent = true;
    reply.ScsiStatus = 2;
    reply.Sense[0] = 0x70;
    reply.Sense[2] = Key;
    reply.Sense[7] = 10;
    reply.Sense[12] = Asc;
    return reply;
}

std::uint8_t ControlOf(const TEmulatedCdTrack& Track) {
    return Track.Audio ? 0x10 : 0x14; // ADR 1; Control 4 marks a data track
}

bool ParseHex(const std::string& Text, std::vector<std::uint8_t>& Out) {
    Out.clear();
    if (Text.size() % 2 != 0) {
        return false;
    }
    for (std::size_t i = 0; i < Text.size(); i += 2) {
        unsigned value = 0;
        if (std::sscanf(Text.substr(i, 2).c_str(), "%2x", &value) != 1) {
            return false;
        }
        Out.push_back(static_cast<std::uint8_t>(value));
    }
    return true;
}

} // namespace

TEmulatedCdTrack DataTrack(const std::filesystem::path& IsoFile, std::int64_t StartLba, std::int64_t Sectors,
                           std::int64_t FirstFileSector) {
    TEmulatedCdTrack track;
    track.IsoFile = IsoFile;
    track.StartLba = StartLba;
    track.Sectors = Sectors;
    track.FirstFileSector = FirstFileSector;
    return track;
}

TEmulatedCdTrack AudioTrack(std::int64_t Sectors, std::int64_t StartLba) {
    TEmulatedCdTrack track;
    track.Audio = true;
    track.Sectors = Sectors;
    track.StartLba = StartLba;
    return track;
}

bool ParseCdLayout(const std::string& Text, const std::filesystem::path& Folder, TEmulatedCdLayout& Layout,
                   std::string& Error) {
    Layout = {};
    std::istringstream lines(Text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string word;
        if (!(words >> word)) {
            continue;
        }
        const auto bad = [&](const std::string& Why) {
            Error = "layout line " + std::to_string(number) + ": " + Why;
            return false;
        };
        if (word == "session") {
            Layout.Sessions.emplace_back();
            continue;
        }
        if (word == "total") {
            if (!(words >> Layout.TotalSectors)) {
                return bad("total needs a number");
            }
            continue;
        }
        if (word == "dvd") {
            Layout.Dvd = true;
            continue;
        }
        if (word == "unreadable") {
            TBadRange range;
            if (!(words >> range.FirstSec >> range.LastSec)) {
                return bad("unreadable needs two sectors");
            }
            Layout.Unreadable.push_back(range);
            continue;
        }
        if (word == "rawtoc" || word == "rawfulltoc") {
            std::string hex;
            std::vector<std::uint8_t> bytes;
            if (!(words >> hex) || !ParseHex(hex, bytes)) {
                return bad(word + " needs hexadecimal bytes");
            }
            (word == "rawtoc" ? Layout.RawToc : Layout.RawFullToc) = bytes;
            continue;
        }
        if (Layout.Sessions.empty()) {
            return bad("a track or lead-out before the first session");
        }
        TEmulatedCdSession& session = Layout.Sessions.back();
        if (word == "leadout") {
            if (!(words >> session.LeadOut)) {
                return bad("leadout needs a sector");
            }
            continue;
        }
        TEmulatedCdTrack track;
        if (word == "data") {
            std::string path;
            if (!(words >> path)) {
                return bad("data needs an ISO file");
            }
            track.IsoFile =
                std::filesystem::path(path).is_absolute() ? std::filesystem::path(path) : Folder / path;
        } else if (word == "audio") {
            track.Audio = true;
            if (!(words >> track.Sectors) || track.Sectors <= 0) {
                return bad("audio needs a sector count");
            }
        } else {
            return bad("unknown statement " + word);
        }
        std::string key;
        while (words >> key) {
            std::int64_t value = 0;
            if (!(words >> value)) {
                return bad(key + " needs a number");
            }
            if (key == "at") {
                track.StartLba = value;
            } else if (key == "sectors") {
                track.Sectors = value;
            } else if (key == "from") {
                track.FirstFileSector = value;
            } else {
                return bad("unknown word " + key);
            }
        }
        session.Tracks.push_back(std::move(track));
    }
    return true;
}

bool TEmulatedCd::Load(TEmulatedCdLayout NewLayout, std::string& Error) {
    Disc = std::move(NewLayout);
    std::int64_t next = 0;
    std::uint8_t number = 0;
    for (TEmulatedCdSession& session : Disc.Sessions) {
        for (TEmulatedCdTrack& track : session.Tracks) {
            if (!track.Audio) {
                std::ifstream in(track.IsoFile, std::ios::binary);
                if (!in) {
                    Error = "cannot read " + track.IsoFile.string();
                    return false;
                }
                track.Data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
                const auto skip =
                    static_cast<std::size_t>(std::max<std::int64_t>(0, track.FirstFileSector)) * DataBlock;
                track.Data.erase(track.Data.begin(),
                                 track.Data.begin() +
                                     static_cast<std::ptrdiff_t>(std::min(skip, track.Data.size())));
                if (track.Sectors == 0) {
                    track.Sectors = static_cast<std::int64_t>(track.Data.size() / DataBlock);
                }
            }
            if (track.StartLba < 0) {
                track.StartLba = next;
            }
            if (track.StartLba < next || track.Sectors <= 0) {
                Error = "tracks overlap or are empty";
                return false;
            }
            track.Number = ++number;
            next = track.StartLba + track.Sectors;
        }
        if (session.LeadOut < 0) {
            session.LeadOut = next;
        }
    }
    Total = Disc.TotalSectors > 0 ? Disc.TotalSectors : next;
    return true;
}

std::uint8_t TEmulatedCd::AudioByte(std::int64_t TrackStart, std::int64_t Lba, std::size_t Offset) {
    const auto k = static_cast<std::uint64_t>(Lba - TrackStart) * AudioBlock + Offset;
    return static_cast<std::uint8_t>(k % 251);
}

std::vector<std::uint8_t> TEmulatedCd::TocBytes(bool AsMsf) const {
    if (Disc.RawToc) {
        return *Disc.RawToc;
    }
    std::vector<const TEmulatedCdTrack*> tracks;
    for (const TEmulatedCdSession& session : Disc.Sessions) {
        for (const TEmulatedCdTrack& track : session.Tracks) {
            tracks.push_back(&track);
        }
    }
    if (tracks.empty()) {
        return {0, 2, 0, 0};
    }
    std::vector<std::uint8_t> out{0, 0, tracks.front()->Number, tracks.back()->Number};
    const auto put = [&](std::uint8_t Control, std::uint8_t Number, std::int64_t Lba) {
        out.insert(out.end(), {0, Control, Number, 0});
        if (AsMsf) {
            const auto msf = Msf(Lba);
            out.insert(out.end(), {0, msf[0], msf[1], msf[2]});
        } else {
            PutBe32(out, Lba);
        }
    };
    for (const TEmulatedCdTrack* track : tracks) {
        put(ControlOf(*track), track->Number, track->StartLba);
    }
    put(ControlOf(*tracks.back()), 0xAA, Total);
    PutLength(out);
    return out;
}

std::vector<std::uint8_t> TEmulatedCd::FullTocBytes() const {
    if (Disc.RawFullToc) {
        return *Disc.RawFullToc;
    }
    std::vector<std::uint8_t> out{0, 0, 1, static_cast<std::uint8_t>(Disc.Sessions.size())};
    for (std::size_t s = 0; s < Disc.Sessions.size(); ++s) {
        const TEmulatedCdSession& session = Disc.Sessions[s];
        if (session.Tracks.empty()) {
            continue;
        }
        const auto number = static_cast<std::uint8_t>(s + 1);
        const auto point = [&](std::uint8_t Control, std::uint8_t Point, std::array<std::uint8_t, 3> P) {
            out.insert(out.end(), {number, Control, 0, Point, 0, 0, 0, 0, P[0], P[1], P[2]});
        };
        const TEmulatedCdTrack& first = session.Tracks.front();
        const TEmulatedCdTrack& last = session.Tracks.back();
        point(ControlOf(first), 0xA0, {first.Number, 0, 0});
        point(ControlOf(last), 0xA1, {last.Number, 0, 0});
        point(ControlOf(last), 0xA2, Msf(session.LeadOut));
        for (const TEmulatedCdTrack& track : session.Tracks) {
            point(ControlOf(track), track.Number, Msf(track.StartLba));
        }
    }
    PutLength(out);
    return out;
}

const TEmulatedCdTrack* TEmulatedCd::TrackOf(std::int64_t Lba) const {
    for (const TEmulatedCdSession& session : Disc.Sessions) {
        for (const TEmulatedCdTrack& track : session.Tracks) {
            if (Lba >= track.StartLba && Lba - track.StartLba < track.Sectors) {
                return &track;
            }
        }
    }
    return nullptr;
}

bool TEmulatedCd::Unreadable(std::int64_t Lba) const {
    return std::any_of(Disc.Unreadable.begin(), Disc.Unreadable.end(),
                       [Lba](const TBadRange& R) { return Lba >= R.FirstSec && Lba <= R.LastSec; });
}

TScsiReply TEmulatedCd::Execute(const TScsiRequest& Request) {
    Commands.push_back(
        {std::vector<std::uint8_t>(Request.Cdb.begin(), Request.Cdb.end()), Request.Data.size()});
    if (Request.Cdb.empty() || Request.Direction != TScsiDirection::In) {
        return CheckCondition(0x05, 0x24);
    }
    const std::uint8_t* cdb = Request.Cdb.data();
    const std::uint8_t opcode = cdb[0];
    const std::size_t expected = opcode == 0x25 || opcode == 0x43 || opcode == 0x28 ? 10
                                 : opcode == 0xA8 || opcode == 0xBE                 ? 12
                                                                                    : 0;
    if (expected == 0 || Request.Cdb.size() != expected) {
        return CheckCondition(0x05, 0x20); // invalid command operation code
    }
    if (Request.Data.size() > MaxTransfer) {
        return CheckCondition(0x05, 0x24);
    }
    TScsiReply reply;
    reply.Sent = true;
    if (opcode == 0x25) {
        if (Request.Data.size() != 8) {
            return CheckCondition(0x05, 0x24);
        }
        std::vector<std::uint8_t> answer;
        PutBe32(answer, Total - 1);
        PutBe32(answer, DataBlock);
        std::copy(answer.begin(), answer.end(), Request.Data.begin());
        return reply;
    }
    if (opcode == 0x43) {
        const std::size_t allocation = (std::size_t{cdb[7]} << 8) | cdb[8];
        const std::uint8_t format = cdb[2] & 0x0F;
        if (Request.Data.size() != allocation || (format != 0 && format != 2) || (format == 2 && Disc.Dvd)) {
            return CheckCondition(0x05, 0x24);
        }
        const std::vector<std::uint8_t> answer =
            format == 0 ? TocBytes((cdb[1] & 0x02) != 0) : FullTocBytes();
        const std::size_t copied = std::min(answer.size(), allocation);
        std::copy_n(answer.begin(), copied, Request.Data.begin());
        reply.Residual = static_cast<std::uint32_t>(allocation - copied);
        return reply;
    }
    const bool audio = opcode == 0xBE;
    const std::int64_t lba = Be32(cdb + 2);
    const std::uint32_t count = opcode == 0x28 ? (std::uint32_t{cdb[7]} << 8) | cdb[8]
                                : opcode == 0xA8
                                    ? Be32(cdb + 6)
                                    : (std::uint32_t{cdb[6]} << 16) | (std::uint32_t{cdb[7]} << 8) | cdb[8];
    const std::size_t block = audio ? AudioBlock : DataBlock;
    if (Request.Data.size() != std::size_t{count} * block || (audio && cdb[9] != 0x10)) {
        return CheckCondition(0x05, 0x24);
    }
    if (lba >= Total || count > Total - lba) {
        return CheckCondition(0x05, 0x21); // logical block address out of range
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::int64_t sector = lba + i;
        const TEmulatedCdTrack* track = TrackOf(sector);
        if (track == nullptr || Unreadable(sector)) {
            return CheckCondition(0x03, 0x11); // medium error, unrecovered read error
        }
        if (track->Audio != audio) {
            return CheckCondition(0x05, 0x64); // illegal mode for this track
        }
        std::uint8_t* out = Request.Data.data() + std::size_t{i} * block;
        if (audio) {
            for (std::size_t b = 0; b < block; ++b) {
                out[b] = AudioByte(track->StartLba, sector, b);
            }
        } else {
            const std::size_t at = static_cast<std::size_t>(sector - track->StartLba) * DataBlock;
            const std::size_t have =
                at < track->Data.size() ? std::min(DataBlock, track->Data.size() - at) : 0;
            std::fill_n(out, DataBlock, std::uint8_t{0});
            if (have > 0) {
                std::copy_n(track->Data.begin() + static_cast<std::ptrdiff_t>(at), have, out);
            }
        }
    }
    return reply;
}

} // namespace recovery::test
