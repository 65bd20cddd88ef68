#include "core/cdfs/CDFSDrive.h"

#include "core/cdfs/CDFSDirectory.h"
#include "core/cdfs/CDFSFile.h"
#include "core/cdfs/ISO9660Record.h"
#include "core/config/Translation.h"
#include "core/diskio/ByteReader.h"
#include "core/diskio/Device.h"
#include "core/raw/ProgramSignatures.h"
#include "core/raw/RawAnalyser.h"
#include "core/raw/RawDirectory.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"
#include "core/startup/Progress.h"
#include "core/startup/UserInteraction.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

namespace recovery {

namespace {

constexpr std::size_t RootExtentOffset = 158; // root directory record (at 156) + 2
constexpr std::size_t RootLengthOffset = 166; // root directory record + 10
constexpr std::uint8_t TerminatorType = 255;

IProgress* ContextProgress() {
    const TProgramContext* context = TProgramContext::Current();
    return context != nullptr ? context->Progress : nullptr;
}

const char* VolumeFolderName(std::uint8_t Type) {
    switch (Type) {
    case 0:
        return "ISO9660-Boot";
    case 1:
        return "ISO9660-Primary";
    case 2:
        return "ISO9660-Supplementary";
    case 3:
        return "ISO9660-Volume Partition";
    default:
        return nullptr;
    }
}

TCDFSDirectory* AsCDFSDirectory(TCustomItem* Item) {
    return dynamic_cast<TCDFSDirectory*>(Item);
}

} // namespace

TCDFSDrive::TCDFSDrive() = default;

std::u16string TCDFSDrive::GetFileSystemName() const {
    const std::u16string cr = u"\r";
    if (DiscType == 1) {
        std::u16string name;
        if (DataTracks > 0 && AudioTracks > 0) {
            name = TR("Hybrid") + cr;
        }
        name += u"CD" + cr + Format(u"%u ", {SessionCount}) + TR("session(s)") + cr +
                Format(u"%u ", {DataTracks}) + TR("data track(s)");
        if (AudioTracks > 0) {
            name += cr + Format(u"%u ", {AudioTracks}) + TR("audio track(s)");
        }
        return name;
    }
    if (DiscType == 2) {
        return u"DVD" + cr + Format(u"%u ", {DataTracks}) + TR("data track(s)");
    }
    return TR("Unknown");
}

std::u16string TCDFSDrive::GetInfoHeader() const {
    return Format(u"%-20.20s  %10.10s     %-16.16s  %15s  %-10.10s  %-20.20s  %-16.16s  %-16.16s",
                  {TR("Name"), TR("Size"), TR("Date modified"), TR("Sector"), TR("Condition"), TR("Type"),
                   TR("Date last accessed"), TR("Date created")});
}

std::vector<TColumnInfo> TCDFSDrive::SetupColumns() const {
    using K = TColumnInfo::TKind;
    return {
        {TR("Name"), 150, K::Text, true},
        {TR("Size"), 60, K::Number, true},
        {TR("Date modified"), 100, K::DateTime, false},
        {TR("Sector"), 60, K::Number, true},
        {TR("Condition"), 60, K::Text, false},
        {TR("Type"), 100, K::Text, false},
        {std::u16string(), 1, K::DateTime, false},
        {std::u16string(), 1, K::DateTime, false},
        {TR("Location"), 100, K::Text, false},
    };
}

bool TCDFSDrive::ReadSec(std::uint32_t Count, std::span<std::uint8_t> Buffer, bool ShowErrors,
                         std::int64_t Sector) {
    if ((DriveFlags & DriveUnusable) != 0 || Device == nullptr) {
        return false;
    }
    if (!Device->ReadSec(Count, Buffer, ShowErrors, Sector)) {
        LogMsgTimed(Format("TCDFSdrive.ReadSec: error reading sector: %d, count: %d", {Sector, Count}));
        return false;
    }
    return true;
}

bool TCDFSDrive::ReadSecAudio(std::int64_t Start, std::uint32_t Count, bool ShowErrors,
                              std::span<std::uint8_t> Buffer, std::vector<std::int64_t>& Silenced) {
    (void)ShowErrors; // the device gives unreadable audio sectors up as silence without asking
    if ((DriveFlags & DriveUnusable) != 0 || Device == nullptr || !Device->SupportsAudio()) {
        return false;
    }
    const bool read = Device->ReadAudioSectors(Start, Count, Buffer);
    Silenced.insert(Silenced.end(), Device->SilencedAudioSectors.begin(), Device->SilencedAudioSectors.end());
    if (!read) {
        LogMsgTimed(Format("TCDFSdrive.ReadSecAudio: error reading sector: %d, count: %d", {Start, Count}));
    }
    return read;
}

bool TCDFSDrive::MountDrive(bool Quiet) {
    (void)Quiet;
    LogMsgTimed("TCDFSdrive.MountDrive: entered...");
    TrackCount = 0;
    SessionCount = 0;
    DataTracks = 0;
    AudioTracks = 0;
    DiscType = 0;
    if (Device != nullptr) {
        Toc = TCDTocInfo::Parse(Device->TocData, Device->FullTocData);
    } else {
        Toc = {};
    }
    if (Toc.HasToc) {
        TrackCount = static_cast<std::uint32_t>(Toc.Tracks.size());
        DiscType = 2;
        for (const TTocTrack& track : Toc.Tracks) {
            ++(track.IsData() ? DataTracks : AudioTracks);
        }
    }
    if (Toc.HasFullToc) {
        SessionCount = std::min(Toc.SessionCount(), MaxSessions);
        DiscType = 1;
    }
    if (PartSectors <= 0 && Device != nullptr) {
        PartSectors = Device->TotalSec;
    }
    LogMsg(Format("TCDFSdrive.MountDrive: TrackCount: %u, SessionCount: %u, DataTracks: %u, AudioTracks: %u, "
                  "DiscType: %u",
                  {TrackCount, SessionCount, DataTracks, AudioTracks, DiscType}));
    CreateRootDirs();
    RestoreFolderKinds();
    LogMsgTimed("TCDFSdrive.MountDrive: done");
    return true;
}

std::u16string TCDFSDrive::TrackFolderName(int Number, bool Data) const {
    return TR("Track") + u" " + ToUtf16(std::to_string(Number)) + u" " +
           (Data ? TR("(Data)") : TR("(Audio)"));
}

void TCDFSDrive::CreateRootDirs() {
    if (!RootDir) {
        auto root = std::make_unique<TCDFSDirectory>();
        root->Name = TR("Root");
        root->Drive = this;
        RootDir = std::move(root);
    }
    const std::int64_t lastSector = Device != nullptr ? Device->TotalSec - 1 : -1;
    // A root read from a session keeps its children; an empty one (nothing was stored) is made again.
    if (!RootDir->Children || (RootDir->Children->empty() && (SessionCount > 0 || TrackCount > 0))) {
        RootDir->EnsureChildren();
        if (SessionCount == 0) {
            for (std::size_t j = 0; j < Toc.Tracks.size(); ++j) {
                const TTocTrack& track = Toc.Tracks[j];
                auto folder = std::make_unique<TCDFSDirectory>();
                folder->Name = TrackFolderName(track.Number, track.IsData());
                folder->VolDescIdx = TCDFSDirectory::TrackFolder;
                folder->RecOffset = track.AdrControl;
                const std::int64_t start = track.Start;
                const std::int64_t end = std::min(
                    j + 1 < Toc.Tracks.size() ? Toc.Tracks[j + 1].Start - 1 : lastSector, lastSector);
                if (end >= start && start <= 0xFFFFFFFF) {
                    folder->Extent = folder->DirSector = static_cast<std::uint32_t>(start);
                    folder->DataLength =
                        static_cast<std::uint32_t>(std::min<std::int64_t>(end - start + 1, 0xFFFFFFFF));
                }
                RootDir->AddChild(std::move(folder));
            }
        } else {
            for (std::uint32_t k = 1; k <= SessionCount; ++k) {
                auto folder = std::make_unique<TCDFSDirectory>();
                folder->Name = TR("Session") + u" " + ToUtf16(std::to_string(k));
                folder->VolDescIdx = TCDFSDirectory::SessionFolder;
                RootDir->AddChild(std::move(folder));
            }
        }
    }
    if (!OtherLostDir) {
        auto raw = std::make_unique<TRawDirectory>();
        raw->Name = TR("Other Lost");
        raw->Drive = this;
        raw->Children.emplace();
        OtherLostDir = std::move(raw);
    }
    if (!SearchedDir) {
        auto searched = std::make_unique<TCDFSDirectory>();
        searched->Name = TR("Searched");
        searched->Drive = this;
        searched->Children.emplace();
        SearchedDir = std::move(searched);
    }
}

std::int64_t TCDFSDrive::TrackEnd(std::int64_t Start, int Track, int Session) const {
    if (Track < 1 || Track > 99) {
        return -1;
    }
    const std::int64_t lastSector = Device != nullptr ? Device->TotalSec - 1 : -1;
    std::int64_t end = lastSector;
    for (const TFullTocEntry& entry : Toc.Entries) {
        if (entry.IsTrack() && entry.Point == Track + 1 && entry.Start - 1 > Start) {
            end = entry.Start - 1;
            break;
        }
    }
    // The next track may begin in the next session: this one ends before its own session's lead-out.
    const std::int64_t leadOut = Toc.SessionLeadOut(static_cast<std::uint8_t>(Session));
    if (leadOut > Start) {
        end = std::min(end, leadOut - 1);
    }
    return std::min(end, lastSector);
}

std::span<const std::uint8_t> TCDFSDrive::VolDesc(std::int32_t Index) const {
    if (Index < 0 || static_cast<std::size_t>(Index) >= VolDescs.size()) {
        return {};
    }
    return VolDescs[static_cast<std::size_t>(Index)].Bytes;
}

std::int32_t TCDFSDrive::KeepVolDesc(std::int64_t Sector, std::span<const std::uint8_t> Bytes) {
    for (std::size_t i = 0; i < VolDescs.size(); ++i) {
        if (VolDescs[i].Sector == Sector) {
            return static_cast<std::int32_t>(i);
        }
    }
    TVolDescCopy copy;
    copy.Sector = Sector;
    copy.Bytes.assign(Bytes.begin(),
                      Bytes.begin() + static_cast<std::ptrdiff_t>(std::min(VolDescBytes, Bytes.size())));
    VolDescs.push_back(std::move(copy));
    return static_cast<std::int32_t>(VolDescs.size() - 1);
}

void TCDFSDrive::ShowTree(IProgress* StatusDialog) {
    for (TCustomDirectory* root : {RootDir.get(), OtherLostDir.get(), SearchedDir.get()}) {
        if (root != nullptr) {
            root->SetTreeFilled(false, true);
        }
    }
    if (SessionCount > 0) {
        AddTOCFullSessionsToRootDir(StatusDialog);
    } else if (TrackCount > 0) {
        AddTOCTracksToRootDir(StatusDialog);
    }
    // Every session and track folder counts as read now, also one without anything in it.
    if (RootDir && RootDir->Children) {
        for (const auto& child : *RootDir->Children) {
            if (auto* folder = AsCDFSDirectory(child.get());
                folder != nullptr && folder->IsSessionOrTrack()) {
                folder->EnsureChildren();
                if (folder->VolDescIdx == TCDFSDirectory::SessionFolder) {
                    for (const auto& track : *folder->Children) {
                        if (auto* t = AsCDFSDirectory(track.get()); t != nullptr && t->IsSessionOrTrack()) {
                            t->EnsureChildren();
                        }
                    }
                }
            }
        }
    }
}

void TCDFSDrive::AddTOCFullSessionsToRootDir(IProgress* Progress) {
    if (!Toc.HasFullToc || !RootDir || !RootDir->Children || Device == nullptr) {
        return;
    }
    try {
        // The scan runs inside whatever operation needed the folders (a window expanding them, a saving
        // run walking them): it shows its texts in that operation's progress and leaves its totals alone.
        // Only the sessions not filled before are filled now, so a second call adds nothing.
        std::set<const TCustomDirectory*> toFill;
        for (const auto& child : *RootDir->Children) {
            if (auto* folder = AsCDFSDirectory(child.get());
                folder != nullptr && folder->VolDescIdx == TCDFSDirectory::SessionFolder &&
                !folder->Children) {
                toFill.insert(folder);
            }
        }
        for (const TFullTocEntry& entry : Toc.Entries) {
            try {
                if (!entry.IsTrack() || entry.Session < Toc.FirstSession || entry.Session > Toc.LastSession) {
                    continue;
                }
                const std::size_t index = static_cast<std::size_t>(entry.Session - Toc.FirstSession);
                if (index >= RootDir->Children->size()) {
                    continue;
                }
                auto* session = AsCDFSDirectory((*RootDir->Children)[index].get());
                if (session == nullptr || toFill.count(session) == 0) {
                    continue;
                }
                session->EnsureChildren();
                if (Progress != nullptr) {
                    Progress->SetStatusTexts(TR("Scanning CD/DVD..."), session->Name);
                }
                const std::int64_t start = entry.Start;
                const std::int64_t end = TrackEnd(start, entry.Point, entry.Session);
                if (end < start || start > 0xFFFFFFFF) {
                    continue;
                }
                const std::int64_t sectors = std::min<std::int64_t>(end - start + 1, 0xFFFFFFFF);
                if (entry.IsData()) {
                    auto track = std::make_unique<TCDFSDirectory>();
                    track->Name = TrackFolderName(entry.Point, true);
                    track->Extent = track->DirSector = static_cast<std::uint32_t>(start);
                    track->DataLength = static_cast<std::uint32_t>(sectors);
                    track->VolDescIdx = TCDFSDirectory::TrackFolder;
                    track->RecOffset = entry.AdrControl;
                    auto* added = static_cast<TCDFSDirectory*>(session->AddChild(std::move(track)));
                    if (Progress != nullptr) {
                        Progress->SetStatusTexts(TR("Scanning CD/DVD..."), added->Name);
                    }
                    FindISO9660Volumes(*added, start, end);
                } else {
                    auto audio = std::make_unique<TCDFSFile>();
                    audio->Name = u"Audio track " + ToUtf16(std::to_string(entry.Point)) + u".wav";
                    audio->Extent = static_cast<std::uint32_t>(start);
                    audio->Size = sectors * AudioSectorBytes;
                    audio->Condition = ConditionUnknown;
                    audio->ItemFlags = ItemAudioTrack;
                    session->AddChild(std::move(audio));
                }
                if (Progress != nullptr) {
                    Progress->StepIt();
                }
            } catch (const std::exception& e) {
                LogMsgTimed(
                    Format("TCDFSDrive.AddTOCFullSessionsToRootDir: EXCEPTION1 occured %s at address: %p",
                           {e.what(), nullptr}));
            }
        }
    } catch (const std::exception& e) {
        LogMsgTimed(Format("TCDFSDrive.AddTOCFullSessionsToRootDir: EXCEPTION2 occured %s at address: %p",
                           {e.what(), nullptr}));
    }
}

void TCDFSDrive::AddTOCTracksToRootDir(IProgress* Progress) {
    if (!RootDir || !RootDir->Children || Device == nullptr) {
        return;
    }
    try {
        const std::int64_t lastSector = Device->TotalSec - 1;
        for (std::size_t i = 0; i < Toc.Tracks.size() && i < RootDir->Children->size(); ++i) {
            try {
                auto* folder = AsCDFSDirectory((*RootDir->Children)[i].get());
                if (folder == nullptr || folder->VolDescIdx != TCDFSDirectory::TrackFolder) {
                    continue;
                }
                if (Progress != nullptr) {
                    Progress->SetStatusTexts(TR("Scanning CD/DVD..."), folder->Name);
                }
                if (Toc.Tracks[i].IsData() && !folder->Children) {
                    const std::int64_t start = Toc.Tracks[i].Start;
                    const std::int64_t end = std::min(
                        i + 1 < Toc.Tracks.size() ? Toc.Tracks[i + 1].Start - 1 : lastSector, lastSector);
                    if (end >= start) {
                        FindISO9660Volumes(*folder, start, end);
                    }
                }
            } catch (const std::exception& e) {
                LogMsgTimed(Format("TCDFSDrive.AddTOCTracksToRootDir: EXCEPTION1 occured %s at address: %p",
                                   {e.what(), nullptr}));
            }
        }
    } catch (const std::exception& e) {
        LogMsgTimed(Format("TCDFSDrive.AddTOCTracksToRootDir: EXCEPTION2 occured %s at address: %p",
                           {e.what(), nullptr}));
    }
}

void TCDFSDrive::FindISO9660Volumes(TCDFSDirectory& Folder, std::int64_t TrackStart, std::int64_t TrackEnd) {
    LogMsg("");
    LogMsgTimed(Format("TCDFSdrive.FindISO9660Volumes: entered, finding volume descr, trackStart=%d, "
                       "trackEnd=%d...",
                       {TrackStart, TrackEnd}));
    if (TrackEnd < TrackStart || Device == nullptr) {
        return;
    }
    if (Device->BytesPerSec != DataSectorBytes) {
        LogMsg(Format("TCDFSdrive.FindISO9660Volumes: sectors of %u bytes hold no ISO 9660 volume",
                      {Device->BytesPerSec}));
        return;
    }
    const bool cacheBefore = Device->SetCacheEnabled(false);
    IProgress* progress = ContextProgress();
    std::vector<std::uint8_t> sector(DataSectorBytes, 0);
    std::int64_t at = TrackStart + 16;
    int found = 0;
    bool stop = false;
    bool primarySeen = false;
    int errors = 0;
    int withoutDescriptor = 0;
    while (at <= TrackEnd && !stop) {
        if (progress != nullptr) {
            if (progress->UpdateDue()) {
                progress->SetStatusTexts(TR("Scanning CD/DVD..."),
                                         Format(TR("Scanning on %s, sector %d"), {Folder.Name, at}));
            }
            if (progress->Cancelled()) {
                stop = true;
                break;
            }
        }
        if (ReadSec(1, sector, false, at)) {
            errors = 0;
            if (std::memcmp(sector.data() + 1, "CD001", 5) == 0) {
                withoutDescriptor = 0;
                const std::uint8_t type = sector[0];
                if (type == TerminatorType) {
                    stop = true;
                } else {
                    const std::int32_t index = KeepVolDesc(at, sector);
                    ++found;
                    auto volume = std::make_unique<TCDFSDirectory>();
                    const char* name = VolumeFolderName(type);
                    volume->Name =
                        name != nullptr ? ToUtf16(name) : u"ISO9660-Type " + ToUtf16(std::to_string(type));
                    volume->DirSector = static_cast<std::uint32_t>(at);
                    volume->Extent = GetLE32(sector, RootExtentOffset);
                    volume->DataLength = GetLE32(sector, RootLengthOffset);
                    volume->VolDescIdx = index;
                    Folder.AddChild(std::move(volume));
                    primarySeen = primarySeen || type == 1;
                }
            } else if (!primarySeen || ++withoutDescriptor > MaxSectorsWithoutDescriptor) {
                // The set is one run of sectors; a damaged terminator does not make the whole track a search.
                stop = true;
            }
        } else {
            ++errors;
            if (!MoveToReadableArea(at, errors, TrackEnd)) {
                stop = true;
            }
        }
        ++at;
    }
    Device->SetCacheEnabled(cacheBefore);
    LogMsgTimed(Format("TCDFSdrive.FindISO9660Volumes: exiting, %d volume descr found/ stop=%d",
                       {found, stop ? 1 : 0}));
}

std::vector<TCDTrackRange> TCDFSDrive::DataTrackRanges() const {
    std::vector<TCDTrackRange> ranges;
    if (!RootDir || !RootDir->Children) {
        return ranges;
    }
    const auto addTrack = [&ranges](const TCustomItem& Item) {
        const auto* track = dynamic_cast<const TCDFSDirectory*>(&Item);
        if (track != nullptr && track->VolDescIdx == TCDFSDirectory::TrackFolder &&
            (track->RecOffset & 0x04) != 0 && track->DataLength > 0) {
            ranges.push_back({track->Name, track->Extent, track->DataLength});
        }
    };
    for (const auto& child : *RootDir->Children) {
        const auto* folder = dynamic_cast<const TCDFSDirectory*>(child.get());
        if (folder != nullptr && folder->VolDescIdx == TCDFSDirectory::SessionFolder && folder->Children) {
            for (const auto& track : *folder->Children) {
                addTrack(*track);
            }
        } else if (child) {
            addTrack(*child);
        }
    }
    return ranges;
}

void TCDFSDrive::RestoreVolume(TCDFSDirectory& Folder, const TCDFSDirectory& Track) {
    Folder.VolDescIdx = TCDFSDirectory::NoVolume;
    const std::int64_t first = Track.Extent;
    const std::int64_t last = first + static_cast<std::int64_t>(Track.DataLength) - 1;
    if (Device == nullptr || Device->BytesPerSec != DataSectorBytes || Folder.DirSector < first + 16 ||
        Folder.DirSector > last) {
        LogMsg(
            Format("TCDFSdrive.RestoreFolderKinds: volume folder %s names sector %u outside its track %d-%d",
                   {Folder.Name, Folder.DirSector, first, last}));
        return;
    }
    std::vector<std::uint8_t> sector(DataSectorBytes, 0);
    if (!ReadSec(1, sector, false, Folder.DirSector) || std::memcmp(sector.data() + 1, "CD001", 5) != 0 ||
        sector[0] == TerminatorType) {
        LogMsg(Format(
            "TCDFSdrive.RestoreFolderKinds: sector %u holds no volume descriptor now; %s stays as read",
            {Folder.DirSector, Folder.Name}));
        return;
    }
    const std::int32_t index = KeepVolDesc(Folder.DirSector, sector);
    // Every folder below reads its names in the encoding of this volume.
    std::vector<std::pair<TCDFSDirectory*, int>> pending{{&Folder, 0}};
    while (!pending.empty()) {
        auto [directory, level] = pending.back();
        pending.pop_back();
        directory->VolDescIdx = index;
        if (!directory->Children || level >= MaxDirDepth) {
            continue;
        }
        for (const auto& child : *directory->Children) {
            if (auto* sub = AsCDFSDirectory(child.get())) {
                pending.push_back({sub, level + 1});
            }
        }
    }
}

void TCDFSDrive::RestoreFolderKinds() {
    if (!RootDir || !RootDir->Children) {
        return;
    }
    const auto restoreTrack = [this](TCDFSDirectory& Track) {
        Track.VolDescIdx = TCDFSDirectory::TrackFolder;
        if (!Track.Children) {
            return;
        }
        for (const auto& child : *Track.Children) {
            if (auto* volume = AsCDFSDirectory(child.get())) {
                RestoreVolume(*volume, Track);
            }
        }
    };
    for (const auto& child : *RootDir->Children) {
        auto* folder = AsCDFSDirectory(child.get());
        if (folder == nullptr) {
            continue;
        }
        if (SessionCount > 0) {
            folder->VolDescIdx = TCDFSDirectory::SessionFolder;
            if (folder->Children) {
                for (const auto& track : *folder->Children) {
                    if (auto* t = AsCDFSDirectory(track.get())) {
                        restoreTrack(*t);
                    }
                }
            }
        } else {
            restoreTrack(*folder);
        }
    }
}

bool TCDFSDrive::FindLostData(const TLostDataRequest& Request) {
    LogMsg("TCDFSDrive.FindLostData: entered "
           "---------------------------------------------------------------------");
    LostDataStoppedAt = -1;
    if (Device == nullptr || Device->TotalSec <= 0 || Device->BytesPerSec == 0 || !OtherLostDir ||
        (DriveFlags & DriveUnusable) != 0) {
        return false;
    }
    const std::int64_t lastSector = Device->TotalSec - 1;
    std::int64_t start = 0;
    std::int64_t end = lastSector;
    if (Request.HasSectorRange) {
        start = Request.FirstSector;
        end = Request.LastSector;
    }
    TProgramContext* context = TProgramContext::Current();
    if (Request.AskRange && context != nullptr && context->Interaction != nullptr) {
        TSectorRangeQuestion question;
        question.TotalSec = Device->TotalSec;
        question.BytesPerSec = Device->BytesPerSec;
        question.MinSec = 0;
        question.MaxSec = lastSector;
        for (const TCDTrackRange& track : DataTrackRanges()) {
            question.Tracks.push_back({track.Name, track.FirstSector, track.SectorCount});
        }
        const std::optional<TSectorRange> chosen = context->Interaction->AskSectorRange(question);
        if (!chosen) {
            LogMsgTimed("TCDFSDrive.FindLostData: user canceled CDFSSectorDialog", 3);
            return false;
        }
        start = chosen->Start;
        end = chosen->End;
    }
    start = std::max<std::int64_t>(start, 0);
    end = std::min(end, lastSector);
    LogMsgTimed(
        Format("TCDFSDrive.FindLostData: user selected device: %s, startsec: %d, endsec: %d, findRawData: %d",
               {Device->Name, start, end, 1}));
    if (start >= end) {
        LogMsg("TCDFSDrive.FindLostData: endsec<=startsec => error, exiting");
        return false;
    }
    const TFileSigDataBase* signatures = context != nullptr ? ProgramSignatures(*context) : nullptr;
    if (signatures == nullptr) {
        LogMsg("TCDFSDrive.FindLostData: no signature database, nothing searched");
        return false;
    }
    OtherLostDir->Children.emplace();
    OtherLostDir->TreeFilled = false;
    const bool cacheBefore = Device->SetCacheEnabled(false);
    TRawAnalyser raw(*signatures, nullptr);
    raw.AnalyseSecStart(*this, *OtherLostDir);
    const std::size_t bytesPerSec = Device->BytesPerSec;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(LostDataBlock) * bytesPerSec, 0);
    IProgress* progress = context != nullptr ? context->Progress : nullptr;
    if (progress != nullptr) {
        progress->StartStatus(TR("Find lost CD/DVD data - Please wait..."), std::u16string(), false, true,
                              true);
        progress->SetTotal(end - start + 1);
        progress->SetStepSize(1);
        progress->Show();
    }
    bool cancelled = false;
    std::int64_t sector = start;
    while (sector <= end && !cancelled) {
        const auto count =
            static_cast<std::uint32_t>(std::min<std::int64_t>(LostDataBlock, end - sector + 1));
        const std::span<std::uint8_t> block(buffer.data(), static_cast<std::size_t>(count) * bytesPerSec);
        std::uint32_t readable = count;
        if (!ReadSec(count, block, false, sector)) {
            // The sectors before the unreadable one are still searched; the search stops at that one.
            readable = 0;
            while (readable < count &&
                   ReadSec(1, block.subspan(static_cast<std::size_t>(readable) * bytesPerSec, bytesPerSec),
                           false, sector + readable)) {
                ++readable;
            }
            LostDataStoppedAt = sector + readable;
            LogMsgTimed(Format("TCDFSDrive.FindLostData: sector %d cannot be read, the search stops there",
                               {LostDataStoppedAt}));
        }
        for (std::uint32_t i = 0; i < readable; ++i) {
            raw.AnalyseSec(*Device, sector + i, block.subspan(static_cast<std::size_t>(i) * bytesPerSec));
            if (progress != nullptr) {
                progress->StepIt();
                if (progress->UpdateDue()) {
                    progress->SetStatusTexts(TR("Find lost CD/DVD data - Please wait..."),
                                             Format(TR("Files found: %d"), {raw.FilesFound()}),
                                             Format(TR("Physical sector %d of %d"), {sector + i, end}));
                }
                if (progress->Cancelled()) {
                    cancelled = true;
                    LogMsgTimed(Format("TCDFSDrive.FindLostData: User Canceled at sector: %d", {sector + i}));
                    break;
                }
            }
        }
        if (LostDataStoppedAt >= 0) {
            break;
        }
        sector += count;
    }
    raw.AnalyseSecStop(false);
    if (LostDataStoppedAt >= 0) {
        const std::u16string text = Format(TR("The search for lost data stopped at sector %d: it cannot be "
                                              "read. %d files were found before."),
                                           {LostDataStoppedAt, raw.FilesFound()});
        if (context != nullptr && context->Interaction != nullptr) {
            context->Interaction->ShowMessage(TMessageKind::Warning, std::u16string(), text);
        }
    } else if (!cancelled) {
        LogMsgTimed("TCDFSDrive.FindLostData: ...done");
    }
    if (progress != nullptr) {
        progress->Hide();
    }
    Device->SetCacheEnabled(cacheBefore);
    return true;
}

} // namespace recovery
