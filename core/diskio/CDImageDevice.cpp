#include "core/diskio/CDImageDevice.h"

#include "core/config/Translation.h"
#include "core/diskio/CdToc.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/NativeText.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace recovery {

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t RawSectorBytes = 2352;
constexpr std::int64_t DescriptorSetStart = 16;
// A descriptor set longer than this is no set: real ones hold a primary, a few supplementary and boot
// records and the terminator.
constexpr std::int64_t MaxSetDescriptors = 64;
constexpr std::uint32_t SearchChunkSectors = 64;
constexpr std::size_t MaxSessions = 99;
constexpr std::int64_t FramesPerSecond = 75;

std::uint32_t Le32(const std::uint8_t* In) {
    return std::uint32_t{In[0]} | (std::uint32_t{In[1]} << 8) | (std::uint32_t{In[2]} << 16) |
           (std::uint32_t{In[3]} << 24);
}

bool IsDescriptor(std::span<const std::uint8_t> Sector) {
    return Sector.size() >= 7 && std::memcmp(Sector.data() + 1, "CD001", 5) == 0;
}

// The session whose descriptor set begins at Start + 16, when it has a primary descriptor whose volume
// space and root directory make sense for a session beginning at Start.
std::optional<TIsoSession> ReadSet(std::int64_t Start, std::int64_t TotalSec, const TIsoSectorReader& Read) {
    std::vector<std::uint8_t> sector(TCDImageDevice::DataSectorSize);
    for (std::int64_t i = 0; i < MaxSetDescriptors; ++i) {
        const std::int64_t at = Start + DescriptorSetStart + i;
        if (at >= TotalSec || !Read(at, 1, sector) || !IsDescriptor(sector) || sector[0] == 255) {
            return std::nullopt;
        }
        if (sector[0] != 1) {
            continue;
        }
        // Primary descriptor: volume space size at 80 (both-endian 32-bit), root directory record at
        // 156 with its extent at 158 (ISO 9660 8.4.9, 8.4.18).
        TIsoSession session;
        session.Start = Start;
        session.Sectors = Le32(&sector[80]);
        session.RootExtent = Le32(&sector[158]);
        const std::int64_t root = session.RootExtent;
        if (session.Sectors <= DescriptorSetStart || root < Start || root - Start >= session.Sectors) {
            return std::nullopt;
        }
        return session;
    }
    return std::nullopt;
}

// The first session whose set begins in From .. From + SessionSearchSectors.
std::optional<TIsoSession> SearchAfter(std::int64_t From, std::int64_t TotalSec,
                                       const TIsoSectorReader& Read) {
    std::vector<std::uint8_t> chunk(std::size_t{SearchChunkSectors} * TCDImageDevice::DataSectorSize);
    const std::int64_t first = From + DescriptorSetStart;
    const std::int64_t last =
        std::min(From + TCDImageDevice::SessionSearchSectors + DescriptorSetStart, TotalSec - 1);
    for (std::int64_t at = first; at <= last; at += SearchChunkSectors) {
        const auto count =
            static_cast<std::uint32_t>(std::min<std::int64_t>(SearchChunkSectors, last - at + 1));
        std::span<std::uint8_t> bytes(chunk.data(), std::size_t{count} * TCDImageDevice::DataSectorSize);
        if (!Read(at, count, bytes)) {
            continue;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            std::span<const std::uint8_t> sector = bytes.subspan(
                std::size_t{i} * TCDImageDevice::DataSectorSize, TCDImageDevice::DataSectorSize);
            if (IsDescriptor(sector) && sector[0] == 1) {
                if (std::optional<TIsoSession> found = ReadSet(at + i - DescriptorSetStart, TotalSec, Read)) {
                    return found;
                }
            }
        }
    }
    return std::nullopt;
}

std::string AsciiLower(std::string Text) {
    for (char& c : Text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return Text;
}

// The words of a CUE line; a quoted word keeps its blanks.
std::vector<std::string> CueWords(const std::string& Line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < Line.size()) {
        while (i < Line.size() && (Line[i] == ' ' || Line[i] == '\t')) {
            ++i;
        }
        if (i >= Line.size()) {
            break;
        }
        std::string word;
        if (Line[i] == '"') {
            const std::size_t end = Line.find('"', i + 1);
            word = Line.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
            i = end == std::string::npos ? Line.size() : end + 1;
        } else {
            while (i < Line.size() && Line[i] != ' ' && Line[i] != '\t') {
                word.push_back(Line[i++]);
            }
        }
        words.push_back(std::move(word));
    }
    return words;
}

// mm:ss:ff in frames; nullopt when it is not one.
std::optional<std::int64_t> CueFrames(const std::string& Text) {
    unsigned minutes = 0, seconds = 0, frames = 0;
    char a = 0, b = 0;
    if (std::sscanf(Text.c_str(), "%3u%c%2u%c%2u", &minutes, &a, &seconds, &b, &frames) != 5 || a != ':' ||
        b != ':' || seconds > 59 || frames >= FramesPerSecond) {
        return std::nullopt;
    }
    return (std::int64_t{minutes} * 60 + seconds) * FramesPerSecond + frames;
}

// The file a CUE sheet's FILE names: only its last part, in the sheet's own folder, matched exactly,
// else without regard to ASCII letter case. A name from the sheet never leads anywhere else.
std::optional<fs::path> FindCueFile(const fs::path& Folder, const std::string& Named) {
    const std::size_t cut = Named.find_last_of("/\\");
    const std::string leaf = cut == std::string::npos ? Named : Named.substr(cut + 1);
    if (leaf.empty() || leaf == "." || leaf == ".." || leaf.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    std::error_code error;
    const fs::path exact = Folder / PathFromUtf8(leaf);
    if (fs::is_regular_file(exact, error)) {
        return exact;
    }
    const std::string wanted = AsciiLower(leaf);
    std::vector<fs::path> matches;
    for (const fs::directory_entry& entry : fs::directory_iterator(Folder, error)) {
        if (AsciiLower(PathToUtf8(entry.path().filename())) == wanted &&
            fs::is_regular_file(entry.path(), error)) {
            matches.push_back(entry.path());
        }
    }
    if (matches.empty()) {
        return std::nullopt;
    }
    std::sort(matches.begin(), matches.end());
    return matches.front();
}

struct TCueTrack {
    int Number = 0;
    int FileIndex = -1;
    bool Audio = false;
    std::uint32_t SectorBytes = 0;
    std::uint32_t DataOffset = 0;
    std::uint8_t Control = 0;
    std::int64_t Index0 = -1; // frames into the file
    std::int64_t Index1 = -1;
    std::int64_t Pregap = 0; // frames of silence or zeros not in the file
    std::int64_t Postgap = 0;
};

} // namespace

std::vector<TIsoSession> FindIsoSessions(std::int64_t TotalSec, const TIsoSectorReader& Read) {
    std::vector<TIsoSession> found;
    const auto add = [&found](const std::optional<TIsoSession>& Session) {
        if (Session && std::none_of(found.begin(), found.end(),
                                    [&](const TIsoSession& s) { return s.Start == Session->Start; })) {
            found.push_back(*Session);
        }
    };
    add(ReadSet(0, TotalSec, Read));
    add(ReadSet(32, TotalSec, Read));
    for (std::size_t i = 0; i < found.size() && found.size() <= MaxSessions; ++i) {
        const std::int64_t end = found[i].Start + found[i].Sectors;
        if (end < TotalSec) {
            add(SearchAfter(end, TotalSec, Read));
        }
    }
    // The set at 16 that repeats a later session's root is that session's copy (written there so a
    // reader that looks only at 16 sees the newest session), not a session of its own.
    std::erase_if(found, [&found](const TIsoSession& Session) {
        return Session.Start == 0 && std::any_of(found.begin(), found.end(), [&](const TIsoSession& Other) {
                   return Other.Start > 0 && Other.RootExtent == Session.RootExtent;
               });
    });
    std::sort(found.begin(), found.end(),
              [](const TIsoSession& A, const TIsoSession& B) { return A.Start < B.Start; });
    std::vector<TIsoSession> sessions;
    for (const TIsoSession& session : found) {
        if (!sessions.empty() && session.Start < sessions.back().Start + sessions.back().Sectors) {
            LogMsg(Format("FindIsoSessions: the session at %d lies inside the one at %d, skipped",
                          {session.Start, sessions.back().Start}));
            continue;
        }
        if (sessions.size() == MaxSessions) {
            LogMsg(Format("FindIsoSessions: more than %d sessions, the rest skipped", {MaxSessions}));
            break;
        }
        sessions.push_back(session);
    }
    return sessions;
}

TCDImageDevice::TCDImageDevice() {
    DevType = DevTypeCDROM;
    BytesPerSec = DataSectorSize;
}

bool TCDImageDevice::OpenCdImage(const fs::path& Path) {
    Files.clear();
    Segments.clear();
    TocData.fill(0);
    FullTocData.fill(0);
    std::error_code error;
    const fs::path absolute = fs::absolute(Path, error);
    FileName = PathToUtf16(error ? Path : absolute);
    Name = Format(TR("Image file: %s"), {PathToUtf16(Path.filename())});
    DevType = DevTypeCDROM;
    BytesPerSec = DataSectorSize;
    SecPerTrack = 1;
    TracksPerHead = 1;
    InfoFlags = InfoIsImageFile;
    const bool cue = IsCueSheetName(Path);
    const bool opened = cue ? OpenCue(Path) : OpenIso(Path);
    if (!opened) {
        Files.clear();
        Segments.clear();
        TotalSec = 0;
        return false;
    }
    TotalSec = Segments.back().FirstLba + Segments.back().Count;
    ResetReadAhead();
    LogMsg(Format("TCDImageDevice.OpenCdImage: %s opened as a CD, TotalSec: %d, tracks: %d, sessions: %d",
                  {EscapeForLog(PathToUtf8(Path)), TotalSec, TocData[3], FullTocData[3]}));
    return true;
}

bool TCDImageDevice::OpenIso(const fs::path& Path) {
    const std::string shown = EscapeForLog(PathToUtf8(Path));
    Result<TImageFile> opened = TImageFile::OpenRead(Path);
    if (!opened.Ok()) {
        LogMsg(Format("TCDImageDevice.OpenIso: Error opening %s (%s)", {shown, opened.Error().Message}));
        return false;
    }
    const std::int64_t size = opened.Value().Size();
    const std::int64_t total = size < 0 ? 0 : size / DataSectorSize;
    if (total == 0) {
        LogMsg(Format("TCDImageDevice.OpenIso: %s holds no whole 2048-byte sector", {shown}));
        return false;
    }
    Files.push_back(std::move(opened.Value()));
    TSegment all;
    all.Count = total;
    all.FileIndex = 0;
    Segments.push_back(all);

    TImageFile& file = Files.front();
    const std::vector<TIsoSession> found = FindIsoSessions(
        total, [&file, total](std::int64_t Sector, std::uint32_t Count, std::span<std::uint8_t> Out) {
            const std::int64_t bytes = std::int64_t{Count} * DataSectorSize;
            return Sector >= 0 && Count <= total - Sector &&
                   static_cast<std::uint64_t>(bytes) <= Out.size() &&
                   file.ReadAt(Sector * DataSectorSize, Out.first(static_cast<std::size_t>(bytes))) == bytes;
        });
    TCdTocLayout layout;
    layout.LeadOutLba = total;
    if (found.empty()) {
        // No descriptor set of a session: the whole file is one data track, for the raw search.
        LogMsg(Format("TCDImageDevice.OpenIso: %s holds no ISO 9660 session; one data track", {shown}));
        layout.Tracks.push_back({1, 1, CdControlData, 0});
        layout.SessionLeadOuts.push_back(total);
    }
    for (std::size_t i = 0; i < found.size(); ++i) {
        const auto number = static_cast<std::uint8_t>(i + 1);
        layout.Tracks.push_back({number, number, CdControlData, found[i].Start});
        layout.SessionLeadOuts.push_back(std::min(found[i].Start + found[i].Sectors, total));
        LogMsg(Format("TCDImageDevice.OpenIso: session %d at %d, %d sectors",
                      {number, found[i].Start, found[i].Sectors}));
    }
    FillTocData(layout, TocData);
    if (!FillFullTocData(layout, FullTocData)) {
        LogMsg(Format("TCDImageDevice.OpenIso: %s has no full TOC (a DVD-sized image)", {shown}));
    }
    return true;
}

bool TCDImageDevice::OpenCue(const fs::path& Path) {
    const std::string shown = EscapeForLog(PathToUtf8(Path));
    std::error_code error;
    const std::uintmax_t sheetSize = fs::file_size(Path, error);
    if (error || sheetSize > MaxCueSheetBytes) {
        LogMsg(Format("TCDImageDevice.OpenCue: %s refused (%s)",
                      {shown, error ? error.message() : std::string("larger than 1 MiB")}));
        return false;
    }
    Result<TImageFile> sheetFile = TImageFile::OpenRead(Path);
    if (!sheetFile.Ok()) {
        LogMsg(Format("TCDImageDevice.OpenCue: Error opening %s (%s)", {shown, sheetFile.Error().Message}));
        return false;
    }
    std::vector<std::uint8_t> sheet(static_cast<std::size_t>(sheetSize));
    if (sheetFile.Value().ReadAt(0, sheet) != static_cast<std::int64_t>(sheet.size())) {
        LogMsg(Format("TCDImageDevice.OpenCue: Error reading %s", {shown}));
        return false;
    }
    const fs::path folder = Path.parent_path().empty() ? fs::path(".") : Path.parent_path();
    std::vector<TCueTrack> tracks;
    std::vector<std::int64_t> fileSizes;
    int session = 1;
    int droppedTracks = 0;
    std::size_t lineNo = 0;
    const auto fail = [&](const std::string& Why) {
        LogMsg(Format("TCDImageDevice.OpenCue: %s line %d: %s", {shown, lineNo, Why}));
        return false;
    };
    std::size_t pos = 0;
    while (pos < sheet.size()) {
        std::size_t end = pos;
        while (end < sheet.size() && sheet[end] != '\n' && sheet[end] != '\r') {
            ++end;
        }
        std::string line(sheet.begin() + static_cast<std::ptrdiff_t>(pos),
                         sheet.begin() + static_cast<std::ptrdiff_t>(end));
        pos = end + 1;
        if (line.empty()) {
            continue;
        }
        ++lineNo;
        if (lineNo == 1 && line.size() >= 3 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            line.erase(0, 3);
        }
        const std::vector<std::string> words = CueWords(line);
        if (words.empty()) {
            continue;
        }
        const std::string command = AsciiLower(words[0]);
        if (command == "rem") {
            if (words.size() >= 3 && AsciiLower(words[1]) == "session") {
                session = std::atoi(words[2].c_str());
            }
            continue;
        }
        if (session > 1) {
            // Only the first session is opened; the others are named in the log.
            if (command == "track") {
                ++droppedTracks;
                LogMsg(Format("TCDImageDevice.OpenCue: %s: track %s of session %d not opened",
                              {shown, EscapeForLog(words.size() > 1 ? words[1] : ""), session}));
            }
            continue;
        }
        if (command == "file") {
            if (words.size() < 3) {
                return fail("FILE without a name and type");
            }
            if (AsciiLower(words[2]) != "binary") {
                return fail("only BINARY files are read, not " + EscapeForLog(words[2]));
            }
            const std::optional<fs::path> bin = FindCueFile(folder, words[1]);
            if (!bin) {
                return fail("the file " + EscapeForLog(words[1]) + " is not in the sheet's folder");
            }
            Result<TImageFile> opened = TImageFile::OpenRead(*bin);
            if (!opened.Ok()) {
                return fail("cannot open " + EscapeForLog(PathToUtf8(*bin)) + ": " + opened.Error().Message);
            }
            fileSizes.push_back(std::max<std::int64_t>(0, opened.Value().Size()));
            Files.push_back(std::move(opened.Value()));
        } else if (command == "track") {
            if (words.size() < 3 || Files.empty()) {
                return fail("TRACK without a number and mode, or before FILE");
            }
            TCueTrack track;
            track.Number = std::atoi(words[1].c_str());
            track.FileIndex = static_cast<int>(Files.size() - 1);
            const std::string mode = AsciiLower(words[2]);
            if (mode == "audio") {
                track = {track.Number, track.FileIndex, true, RawSectorBytes, 0, CdControlAudio};
            } else if (mode == "mode1/2048") {
                track = {track.Number, track.FileIndex, false, DataSectorSize, 0, CdControlData};
            } else if (mode == "mode1/2352") {
                track = {track.Number, track.FileIndex, false, RawSectorBytes, 16, CdControlData};
            } else if (mode == "mode2/2352") {
                // Mode 2 form 1 (XA): sync, header and subheader before the 2048 user bytes.
                track = {track.Number, track.FileIndex, false, RawSectorBytes, 24, CdControlData};
            } else {
                return fail("track mode " + EscapeForLog(words[2]) + " is not read");
            }
            const int previous = tracks.empty() ? 0 : tracks.back().Number;
            if (track.Number != previous + 1 || track.Number > 99) {
                return fail("track numbers must run 1, 2, ... up to 99");
            }
            tracks.push_back(track);
        } else if (command == "index" || command == "pregap" || command == "postgap") {
            if (tracks.empty()) {
                return fail(command + " before TRACK");
            }
            TCueTrack& track = tracks.back();
            const std::optional<std::int64_t> frames = CueFrames(
                command == "index" ? (words.size() > 2 ? words[2] : "") : (words.size() > 1 ? words[1] : ""));
            if (!frames) {
                return fail("no mm:ss:ff time");
            }
            if (command == "pregap") {
                track.Pregap = *frames;
            } else if (command == "postgap") {
                track.Postgap = *frames;
            } else {
                const int index = std::atoi(words[1].c_str());
                if (index == 0) {
                    track.Index0 = *frames;
                } else if (index == 1) {
                    track.Index1 = *frames;
                }
            }
        } else if (command == "flags") {
            if (!tracks.empty()) {
                for (std::size_t i = 1; i < words.size(); ++i) {
                    const std::string flag = AsciiLower(words[i]);
                    const std::uint8_t bit = flag == "dcp"   ? 0x02
                                             : flag == "pre" ? 0x01
                                             : flag == "4ch" ? 0x08
                                                             : 0;
                    tracks.back().Control = static_cast<std::uint8_t>(tracks.back().Control | bit);
                }
            }
        }
    }
    if (droppedTracks > 0) {
        LogMsg(Format("TCDImageDevice.OpenCue: %s: only the first session is opened, %d tracks of later "
                      "sessions are not",
                      {shown, droppedTracks}));
    }
    if (tracks.empty()) {
        lineNo = 0;
        return fail("no track");
    }
    // Positions on the disc before the shift that makes track 1's INDEX 01 LBA 0.
    std::vector<TSegment> segments;
    std::vector<std::int64_t> starts;
    std::int64_t position = 0;
    const auto addSegment = [&segments, &position](TSegment Segment) {
        if (Segment.Count > 0) {
            Segment.FirstLba = position;
            position += Segment.Count;
            segments.push_back(Segment);
        }
    };
    std::int64_t fileByte = 0;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        const TCueTrack& track = tracks[t];
        lineNo = 0;
        if (track.Index1 < 0 || (track.Index0 >= 0 && track.Index0 > track.Index1)) {
            return fail(Format("track %d needs INDEX 01 (after any INDEX 00)", {track.Number}));
        }
        const std::int64_t firstFrame = track.Index0 >= 0 ? track.Index0 : track.Index1;
        const bool firstInFile = t == 0 || tracks[t - 1].FileIndex != track.FileIndex;
        if (firstInFile) {
            fileByte = firstFrame * track.SectorBytes;
        }
        const std::int64_t fileSize = fileSizes[static_cast<std::size_t>(track.FileIndex)];
        std::int64_t frames = 0;
        const bool lastInFile = t + 1 == tracks.size() || tracks[t + 1].FileIndex != track.FileIndex;
        if (lastInFile) {
            frames = fileByte < fileSize ? (fileSize - fileByte) / track.SectorBytes : 0;
        } else {
            const TCueTrack& next = tracks[t + 1];
            const std::int64_t nextFirst = next.Index0 >= 0 ? next.Index0 : next.Index1;
            if (nextFirst < firstFrame) {
                return fail(Format("track %d begins before track %d", {next.Number, track.Number}));
            }
            frames = nextFirst - firstFrame;
            if (frames * track.SectorBytes > fileSize - std::min(fileSize, fileByte)) {
                return fail(Format("track %d runs past the end of its file", {track.Number}));
            }
        }
        if (track.Index1 - firstFrame > frames) {
            return fail(Format("INDEX 01 of track %d lies past the end of its file", {track.Number}));
        }
        TSegment gap;
        gap.Audio = track.Audio;
        gap.Count = track.Pregap;
        addSegment(gap);
        starts.push_back(position + (track.Index1 - firstFrame));
        TSegment data;
        data.Count = frames;
        data.FileIndex = track.FileIndex;
        data.FileOffset = fileByte;
        data.SectorBytes = track.SectorBytes;
        data.DataOffset = track.DataOffset;
        data.Audio = track.Audio;
        addSegment(data);
        gap.Count = track.Postgap;
        addSegment(gap);
        fileByte += frames * track.SectorBytes;
    }
    const std::int64_t shift = starts.front();
    for (TSegment& segment : segments) {
        segment.FirstLba -= shift;
        if (segment.FirstLba < 0) {
            const std::int64_t cut = std::min(-segment.FirstLba, segment.Count);
            segment.Count -= cut;
            segment.FirstLba += cut;
            if (segment.FileIndex >= 0) {
                segment.FileOffset += cut * segment.SectorBytes;
            }
        }
    }
    std::erase_if(segments, [](const TSegment& Segment) { return Segment.Count == 0; });
    if (segments.empty()) {
        lineNo = 0;
        return fail("the tracks hold no sector");
    }
    Segments = std::move(segments);
    TCdTocLayout layout;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        layout.Tracks.push_back(
            {1, static_cast<std::uint8_t>(tracks[t].Number), tracks[t].Control, starts[t] - shift});
    }
    layout.LeadOutLba = Segments.back().FirstLba + Segments.back().Count;
    layout.SessionLeadOuts.push_back(layout.LeadOutLba);
    FillTocData(layout, TocData);
    FillFullTocData(layout, FullTocData);
    return true;
}

const TCDImageDevice::TSegment* TCDImageDevice::SegmentOf(std::int64_t Lba) const {
    const auto it =
        std::upper_bound(Segments.begin(), Segments.end(), Lba,
                         [](std::int64_t Value, const TSegment& S) { return Value < S.FirstLba; });
    if (it == Segments.begin()) {
        return nullptr;
    }
    const TSegment& segment = *(it - 1);
    return Lba - segment.FirstLba < segment.Count ? &segment : nullptr;
}

bool TCDImageDevice::ReadSectors(std::uint32_t Count, std::span<std::uint8_t> Buffer, std::int64_t Sector) {
    if (Sector < 0 || std::uint64_t{Count} * DataSectorSize > Buffer.size()) {
        return false;
    }
    std::vector<std::uint8_t> raw;
    std::size_t out = 0;
    while (Count > 0) {
        const TSegment* segment = SegmentOf(Sector);
        if (segment == nullptr || segment->Audio) {
            return false; // past the end, or an audio sector, which has no user data of 2048 bytes
        }
        const std::int64_t inSegment = Sector - segment->FirstLba;
        const auto run =
            static_cast<std::uint32_t>(std::min<std::int64_t>(Count, segment->Count - inSegment));
        std::span<std::uint8_t> target = Buffer.subspan(out, std::size_t{run} * DataSectorSize);
        if (segment->FileIndex < 0) {
            std::fill(target.begin(), target.end(), std::uint8_t{0});
        } else {
            TImageFile& file = Files[static_cast<std::size_t>(segment->FileIndex)];
            const std::int64_t at = segment->FileOffset + inSegment * segment->SectorBytes;
            if (segment->SectorBytes == DataSectorSize) {
                if (file.ReadAt(at, target) != static_cast<std::int64_t>(target.size())) {
                    return false;
                }
            } else {
                raw.resize(std::size_t{run} * segment->SectorBytes);
                if (file.ReadAt(at, raw) != static_cast<std::int64_t>(raw.size())) {
                    return false;
                }
                for (std::uint32_t i = 0; i < run; ++i) {
                    std::memcpy(target.data() + std::size_t{i} * DataSectorSize,
                                raw.data() + std::size_t{i} * segment->SectorBytes + segment->DataOffset,
                                DataSectorSize);
                }
            }
        }
        Sector += run;
        Count -= run;
        out += std::size_t{run} * DataSectorSize;
    }
    return true;
}

bool TCDImageDevice::ReadAudioRun(std::int64_t StartSec, std::uint32_t Count,
                                  std::span<std::uint8_t> Buffer) {
    if (StartSec < 0 || std::uint64_t{Count} * RawSectorBytes > Buffer.size()) {
        return false;
    }
    std::size_t out = 0;
    while (Count > 0) {
        const TSegment* segment = SegmentOf(StartSec);
        if (segment == nullptr || !segment->Audio) {
            return false; // data sectors are not read as CD-DA
        }
        const std::int64_t inSegment = StartSec - segment->FirstLba;
        const auto run =
            static_cast<std::uint32_t>(std::min<std::int64_t>(Count, segment->Count - inSegment));
        std::span<std::uint8_t> target = Buffer.subspan(out, std::size_t{run} * RawSectorBytes);
        if (segment->FileIndex < 0) {
            std::fill(target.begin(), target.end(), std::uint8_t{0});
        } else {
            TImageFile& file = Files[static_cast<std::size_t>(segment->FileIndex)];
            const std::int64_t at = segment->FileOffset + inSegment * RawSectorBytes;
            if (file.ReadAt(at, target) != static_cast<std::int64_t>(target.size())) {
                return false;
            }
        }
        StartSec += run;
        Count -= run;
        out += std::size_t{run} * RawSectorBytes;
    }
    return true;
}

bool IsCueSheetName(const fs::path& Path) {
    return AsciiLower(PathToUtf8(Path.extension())) == ".cue";
}

bool LooksLikeCdImage(const fs::path& Path) {
    if (IsCueSheetName(Path)) {
        return true;
    }
    Result<TImageFile> opened = TImageFile::OpenRead(Path);
    if (!opened.Ok()) {
        return false;
    }
    std::array<std::uint8_t, 8> probe{};
    return opened.Value().ReadAt(DescriptorSetStart * TCDImageDevice::DataSectorSize, probe) ==
               static_cast<std::int64_t>(probe.size()) &&
           IsDescriptor(probe);
}

std::unique_ptr<TImageFileDevice> OpenImageOfKind(const fs::path& Path, TImageKind Kind,
                                                  const TImageGuesser& Guess) {
    const bool cd = Kind == TImageKind::Cd || (Kind == TImageKind::Auto && LooksLikeCdImage(Path));
    if (cd) {
        auto device = std::make_unique<TCDImageDevice>();
        if (!device->OpenCdImage(Path)) {
            return nullptr;
        }
        return device;
    }
    auto device = std::make_unique<TImageFileDevice>();
    if (!device->OpenImageFile(Path, Guess)) {
        return nullptr;
    }
    return device;
}

} // namespace recovery
