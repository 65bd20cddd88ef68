#include "core/raw/RawAnalyser.h"

#include "core/config/Translation.h"
#include "core/diskio/Device.h"
#include "core/model/DriveList.h"
#include "core/model/SaveFiles.h"
#include "core/model/TreeMerge.h"
#include "core/raw/FileEnds.h"
#include "core/raw/MpegDetect.h"
#include "core/raw/RawDirectory.h"
#include "core/raw/RawFile.h"
#include "core/raw/RawStream.h"
#include "core/raw/Rawdrive.h"
#include "core/raw/ZipFile.h"
#include "core/startup/DebugBox.h"
#include "core/startup/FileTypeNames.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"
#include "core/startup/Progress.h"

#include <algorithm>
#include <exception>

namespace recovery {

TRawAnalyser::TRawAnalyser(const TFileSigDataBase& Base, TDriveList* DriveList)
    : Base(Base), DriveList(DriveList) {}

TRawAnalyser::~TRawAnalyser() = default;

void TRawAnalyser::Reset() {
    CurrentFile = nullptr;
    InVideo = false;
    VideoEndSector = -1;
    AudioFrameCount = 0;
    AudioCarry = 0;
    AudioFile = nullptr;
    const TProgramContext* context = TProgramContext::Current();
    FindAudio = ForceMPEGAudio || (context != nullptr && context->Options.FindMPEGAudio);
    FindVideo = ForceMPEGVideo || (context != nullptr && context->Options.FindMPEGVideo);
    VideoState = 0;
    VideoMpeg2 = false;
    VideoPacks = 0;
    VideoPackets = 0;
    VideoCarry = 0;
    VideoFile = nullptr;
    LastSector = 0;
    FileCount = 0;
    DirCount = 0;
}

std::uint32_t TRawAnalyser::BytesPerSector() const {
    return Device != nullptr ? Device->BytesPerSec : 0;
}

void TRawAnalyser::AnalyseSecStart(TDevice& ScanDevice) {
    Device = &ScanDevice;
    OwnDrive = std::make_unique<TRawdrive>();
    OwnDrive->DriveFlags = DriveFromScan;
    OwnDrive->Device = &ScanDevice;
    OwnDrive->PartOfs = 0;
    OwnDrive->PartSectors = ScanDevice.TotalSec;
    OwnDrive->CreateRootDirs();
    Drive = OwnDrive.get();
    TargetDir = OwnDrive->RootDir.get();
    TargetDir->EnsureChildren();
    Reset();
    LogMsg("TRawAnalyser.AnalyseSecStart: TDevice RawFS Analyser started...");
}

void TRawAnalyser::AnalyseSecStart(TCustomDrive& ScanDrive, TCustomDirectory& Folder) {
    Device = ScanDrive.Device;
    OwnDrive.reset();
    Drive = &ScanDrive;
    TargetDir = &Folder;
    Folder.Drive = &ScanDrive;
    Folder.EnsureChildren();
    Reset();
    LogMsg("TRawAnalyser.AnalyseSecStart: TCustomDrive RawFS analyser started...");
}

void TRawAnalyser::CloseCurrentAt(std::int64_t Sector) {
    if (CurrentFile != nullptr && CurrentFile->Size == 0) {
        CurrentFile->SetSize((Sector - CurrentFile->StartSector + 1) *
                             static_cast<std::int64_t>(BytesPerSector()));
    }
}

void TRawAnalyser::AnalyseSec(TDevice& ScanDevice, std::int64_t Sector, std::span<const std::uint8_t> Data) {
    (void)ScanDevice;
    if (TargetDir == nullptr || Data.empty()) {
        return;
    }
    // A video whose size is known ends there: what follows is no longer its frames.
    if (InVideo && VideoEndSector >= 0 && Sector >= VideoEndSector) {
        InVideo = false;
    }
    std::int64_t size = 0;
    const TFileSig* sig = Base.FindSignature(Data, size);
    // Inside a video, JPEG signatures are its frames, not files of their own.
    if (sig != nullptr && !(InVideo && sig->Extension == "JPG")) {
        InVideo = sig->Extension == "AVI" || sig->Extension == "MPG";
        auto file = std::make_unique<TRawFile>();
        file->StartSector = Sector;
        file->TypeText = sig->Extension;
        file->Name = ToUtf16(Format("sector %d.%s", {Sector, sig->Extension}));
        file->ItemFlags = ItemLost;
        file->Drive = Drive;
        if (size >= 1) {
            file->SetSize(size);
        } else if (sig->DefaultSize >= 1) {
            file->SetSize(sig->DefaultSize);
        } else {
            // Not known yet: 0 until the next find or the end of the scan sets it. The size limits
            // apply then; a lower limit applied now would make the open file look finished.
            file->Size = 0;
        }
        CloseCurrentAt(Sector);
        TRawFile* found = file.get();
        TargetDir->AddToSubDirectory(ToUtf16(sig->Extension), std::move(file));
        FileCount += 1;
        CurrentFile = found;
        AudioFile = nullptr;
        VideoFile = nullptr;
        VideoEndSector = InVideo && found->Size > 0 && BytesPerSector() > 0
                             ? Sector + (found->Size + BytesPerSector() - 1) / BytesPerSector()
                             : -1;
    }
    if (!InVideo && FindAudio) {
        DetectAudio(Sector, Data);
    }
    if (!InVideo && FindVideo) {
        DetectVideo(Sector, Data);
    }
    LastSector = Sector;
}

TRawFile* TRawAnalyser::AddFound(std::int64_t Sector, const std::string& Type) {
    auto file = std::make_unique<TRawFile>();
    file->StartSector = Sector;
    file->TypeText = Type;
    file->Name = ToUtf16(Format("sector %d.%s", {Sector, Type}));
    file->ItemFlags = ItemLost;
    file->Drive = Drive;
    CloseCurrentAt(Sector);
    TRawFile* found = file.get();
    TargetDir->AddToSubDirectory(ToUtf16(Type), std::move(file));
    FileCount += 1;
    CurrentFile = found;
    return found;
}

void TRawAnalyser::DetectAudio(std::int64_t Sector, std::span<const std::uint8_t> Data) {
    const std::int64_t bytesPerSec = BytesPerSector();
    if (AudioFile != nullptr && AudioFile != CurrentFile) {
        AudioFile = nullptr; // a signature found since closed it
    }
    const auto limit =
        static_cast<std::int64_t>(std::min<std::size_t>(Data.size(), static_cast<std::size_t>(bytesPerSec)));
    const auto len = static_cast<std::int64_t>(Data.size());
    std::int64_t p = std::max<std::int64_t>(AudioCarry, 0);
    const auto frameAt = [&](std::int64_t At) -> std::uint32_t {
        return At < len ? MpegAudioFrameLength(Data.subspan(static_cast<std::size_t>(At))) : 0;
    };
    while (p < limit) {
        std::uint32_t length = frameAt(p);
        if (length != 0 && AudioFile == nullptr) {
            // A new MP3 needs two more frames right behind the first, all starting inside the data.
            const std::int64_t second = p + length;
            const std::uint32_t secondLength = frameAt(second);
            if (secondLength == 0 || frameAt(second + secondLength) == 0) {
                length = 0;
            }
        }
        if (length != 0) {
            AudioFrameCount += 1;
            if (AudioFile == nullptr) {
                // The run of three frames starts in this sector: so does the file.
                AudioFile = AddFound(Sector, "MP3");
                AudioFile->Size = 0;
            }
            p += length;
            continue;
        }
        AudioFrameCount = 0;
        if (AudioFile != nullptr) {
            // The frames ended: an ID3v1 tag behind them gives the end and the title.
            const auto tagLimit = std::min<std::int64_t>(len, bytesPerSec + 128);
            bool tagged = false;
            for (std::int64_t t = p; t < limit && t <= tagLimit - 128; ++t) {
                if (Data[static_cast<std::size_t>(t)] == 'T' &&
                    IsId3v1Tag(Data.subspan(static_cast<std::size_t>(t), 128))) {
                    if (AudioFile->Size == 0) {
                        std::string title(reinterpret_cast<const char*>(Data.data() + t + 3), 30);
                        title = title.substr(0, title.find('\0'));
                        while (!title.empty() && title.back() == ' ') {
                            title.pop_back();
                        }
                        NameFromTitle(*AudioFile, title);
                        AudioFile->SetSize((Sector - AudioFile->StartSector) * bytesPerSec + t + 128);
                    }
                    tagged = true;
                    break;
                }
            }
            if (!tagged && AudioFile->Size == 0) {
                AudioFile->SetSize((Sector - AudioFile->StartSector + 1) * bytesPerSec);
            }
            if (CurrentFile == AudioFile) {
                CurrentFile = nullptr;
            }
            AudioFile = nullptr;
        }
        p += 1;
    }
    AudioCarry = p - bytesPerSec;
}

void TRawAnalyser::ResetVideo(std::int64_t Sector, std::int64_t EndPos) {
    if (VideoFile != nullptr) {
        if (VideoFile->Size == 0) {
            const std::int64_t bytesPerSec = BytesPerSector();
            VideoFile->SetSize(EndPos >= 0 ? (Sector - VideoFile->StartSector) * bytesPerSec + EndPos + 1
                                           : (Sector - VideoFile->StartSector + 1) * bytesPerSec);
        }
        if (CurrentFile == VideoFile) {
            CurrentFile = nullptr;
        }
        VideoFile = nullptr;
    }
    VideoPacks = 0;
    VideoPackets = 0;
    VideoState = 0;
}

void TRawAnalyser::DetectVideo(std::int64_t Sector, std::span<const std::uint8_t> Data) {
    const std::int64_t bytesPerSec = BytesPerSector();
    if (VideoFile != nullptr && VideoFile != CurrentFile) {
        VideoFile = nullptr; // a signature found since closed it
    }
    const auto len = static_cast<std::int64_t>(Data.size());
    const std::int64_t limit = std::min(len, bytesPerSec);
    // Start codes are read big-endian and only where all their bytes lie inside the data.
    const auto code = [&](std::int64_t At) -> std::uint32_t {
        if (At < 0 || At > len - 4) {
            return 0;
        }
        const auto* b = Data.data() + At;
        return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
    };
    const auto byteAt = [&](std::int64_t At) -> int {
        return At >= 0 && At < len ? Data[static_cast<std::size_t>(At)] : -1;
    };
    const auto length16 = [&](std::int64_t At) -> std::int64_t {
        const int high = byteAt(At), low = byteAt(At + 1);
        return high < 0 || low < 0 ? -1 : (high << 8) | low;
    };
    constexpr std::uint32_t PackStart = 0x000001BA, SystemHeader = 0x000001BB, ProgramEnd = 0x000001B9;
    const auto isPacket = [&](std::uint32_t Code) {
        return (Code >> 8) == 1 && Code != PackStart && Code != ProgramEnd;
    };
    // Skips a system header at Q (6 bytes and its 16-bit length); -1 when it does not fit.
    const auto skipSystemHeader = [&](std::int64_t Q) -> std::int64_t {
        if (code(Q) != SystemHeader) {
            return Q;
        }
        const std::int64_t n = length16(Q + 4);
        return n < 0 ? -1 : Q + 6 + n;
    };
    std::int64_t p = std::max<std::int64_t>(VideoCarry, 0);
    while (p < limit) {
        const std::uint32_t c = code(p);
        if (VideoState == 1) {
            if (c == PackStart) {
                VideoState = 0;
                continue;
            }
            if (c == ProgramEnd) {
                ResetVideo(Sector, p + 3);
                p += 4;
                continue;
            }
            const std::int64_t n = isPacket(c) ? length16(p + 4) : -1;
            if (n >= 0) {
                VideoPackets += 1;
                p += 6 + n;
                continue;
            }
            ResetVideo(Sector, -1);
            p += 1;
            continue;
        }
        if (c == ProgramEnd) {
            ResetVideo(Sector, p + 3);
            p += 4;
            continue;
        }
        const int kind = c == PackStart ? byteAt(p + 4) : -1;
        const bool mpeg1 = kind >= 0 && (kind & 0xF0) == 0x20;
        const bool mpeg2 = kind >= 0x40 && kind <= 0x7F;
        if (!mpeg1 && !mpeg2) {
            ResetVideo(Sector, -1);
            p += 1;
            continue;
        }
        VideoMpeg2 = mpeg2;
        VideoPacks += 1;
        const std::int64_t afterPack = skipSystemHeader(p + (mpeg2 ? 14 : 12));
        if (VideoFile != nullptr) {
            if (afterPack < 0) {
                ResetVideo(Sector, -1);
                p += 1;
                continue;
            }
            VideoState = 1;
            p = afterPack;
            continue;
        }
        // No stream open: a pack, packets right behind it and the next pack start one.
        std::int64_t q = afterPack;
        std::int64_t packets = 0;
        while (q >= 0 && isPacket(code(q))) {
            const std::int64_t n = length16(q + 4);
            if (n < 0) {
                q = -1;
                break;
            }
            q += 6 + n;
            ++packets;
        }
        if (q >= 0 && packets >= 1 && code(q) == PackStart) {
            VideoFile = AddFound(Sector, "MPG");
            VideoFile->Size = 0;
            p = q;
            continue;
        }
        ResetVideo(Sector, -1);
        p += 1;
    }
    VideoCarry = p - bytesPerSec;
}

void TRawAnalyser::NameFromTitle(TRawFile& File, const std::string& Title) {
    // The title comes from the disk: it becomes a safe leaf name, and a name the folder has already
    // gets the sector to tell them apart; an empty one keeps "sector N.MP3".
    const std::string safe = Title.empty() ? std::string() : SafeLeafName(ToUtf16(Title), false);
    if (safe.empty() || safe.find_first_not_of("_") == std::string::npos) {
        return;
    }
    std::u16string name = ToUtf16(safe) + u".MP3";
    const auto taken = [&](const std::u16string& Name) {
        return File.Parent != nullptr && File.Parent->Children &&
               std::any_of(File.Parent->Children->begin(), File.Parent->Children->end(),
                           [&](const std::unique_ptr<TCustomItem>& Child) {
                               return Child.get() != &File && Child->Name == Name;
                           });
    };
    if (taken(name)) {
        name = ToUtf16(safe) + ToUtf16(Format(" (sector %d).MP3", {File.StartSector}));
    }
    File.Name = name;
}

void TRawAnalyser::AnalyseSecStop(bool AddDrive) {
    LogMsgTimed("TRawAnalyser.AnalyseSecStop entered...");
    try {
        if (CurrentFile != nullptr) {
            CloseCurrentAt(LastSector);
            CurrentFile = nullptr;
        }
        const bool found = TargetDir != nullptr && TargetDir->Children && !TargetDir->Children->empty();
        if (found) {
            const TProgramContext* context = TProgramContext::Current();
            const int officePhases = context == nullptr ? 2
                                                        : (context->Options.FindOfficeFiles ? 1 : 0) +
                                                              (context->Options.AnalyseZipFiles ? 1 : 0);
            const int phases = officePhases + (SpecSizes ? 0 : 1);
            const int ran = DetectOfficeFiles(phases);
            if (!SpecSizes) {
                FindFormatEnds(ran + 1, phases);
            }
            AddFileTypeInfo();
            TargetDir->CountItems(DirCount, FileCount, true);
            if (AddDrive && OwnDrive != nullptr) {
                OwnDrive->Name = Format(TR("RawFS (%d lost files)"), {FileCount});
                LogMsgTimed(Format("TRawAnalyser.AnalyseSecStop: Adding RawFS drive (%d lost files)...",
                                   {FileCount}));
                if (DriveList != nullptr) {
                    DriveList->Add(std::move(OwnDrive));
                } else {
                    KeptDrive = std::move(OwnDrive);
                }
                DrivesAdded += 1;
            }
        }
        if (OwnDrive != nullptr) {
            // Nothing found (or not to be added): the drive of a full scan goes.
            TargetDir = nullptr;
            Drive = nullptr;
            OwnDrive.reset();
        }
    } catch (const std::exception& error) {
        LogMsg(Format("TRawAnalyser.AnalyseSecStop: EXCEPTION occured %s at address: %p",
                      {error.what(), nullptr}));
    }
    LogMsgTimed("TRawAnalyser.AnalyseSecStop...done!");
    LogMsg("");
}

std::int64_t TRawAnalyser::WalkLimit(const TRawFile& File, std::int64_t Limit) const {
    const std::int64_t bytesPerSec = BytesPerSector();
    if (File.Drive != nullptr && bytesPerSec > 0 && File.Drive->PartSectors > File.StartSector) {
        const std::int64_t available = File.Drive->PartSectors - File.StartSector;
        if (available < Limit / bytesPerSec) {
            return available * bytesPerSec;
        }
    }
    return Limit;
}

void TRawAnalyser::StartPhase(const std::u16string& Text, int Phase, int Phases, std::int64_t Files) {
    const TProgramContext* context = TProgramContext::Current();
    IProgress* progress = context != nullptr ? context->Progress : nullptr;
    if (progress == nullptr) {
        return;
    }
    progress->SetTotal(Files);
    progress->ResetEstimate();
    progress->SetStatusTexts(TR("Detecting .MOF files (mainly Office files)"), Text,
                             Format(TR("Phase %d of %d"), {Phase, Phases}));
}

bool TRawAnalyser::NextPhaseFile(const TRawFile& File, std::int64_t Found) {
    const TProgramContext* context = TProgramContext::Current();
    IProgress* progress = context != nullptr ? context->Progress : nullptr;
    if (progress == nullptr) {
        return true;
    }
    if (progress->UpdateDue()) {
        progress->SetStatusTexts(TR("Detecting .MOF files (mainly Office files)"), {}, {},
                                 Format(TR("File: %s"), {File.Name}), Format(TR("Files found: %d"), {Found}));
    }
    progress->Advance(1);
    return !progress->Cancelled();
}

int TRawAnalyser::DetectOfficeFiles(int Phases) {
    const TProgramContext* context = TProgramContext::Current();
    const bool findOffice = context == nullptr || context->Options.FindOfficeFiles;
    const bool analyseZip = context == nullptr || context->Options.AnalyseZipFiles;
    if (!findOffice && !analyseZip) {
        return 0;
    }
    int phase = 0;
    LogMsgTimed("TRawAnalyser.detectOfficeFiles: -- entered ------------------------------------");
    LogMsg(Format("TRawAnalyser.detectOfficeFiles: options.FindOfficeFiles=%d, options.AnalyseZipFiles=%",
                  {findOffice ? 1 : 0}));
    auto* zipFolder = dynamic_cast<TCustomDirectory*>(TargetDir->FindChildByName(u"ZIP", true, 0));
    if (analyseZip && zipFolder != nullptr && zipFolder->Children) {
        LogMsg(Format("TRawAnalyser.detectOfficeFiles: scanning zip files; count=%d",
                      {static_cast<std::int64_t>(zipFolder->Children->size())}));
        std::int64_t maxSize = TZipFile::DefaultMaxSize;
        if (context != nullptr && context->Options.limitLostMaxSize) {
            maxSize = context->Options.LostMaxSize;
        }
        std::vector<std::pair<std::string, std::size_t>> moves; // type, index in the ZIP folder
        StartPhase(TR("Detecting Office 2007 files"), ++phase, Phases,
                   static_cast<std::int64_t>(zipFolder->Children->size()));
        for (std::size_t index = 0; index < zipFolder->Children->size(); ++index) {
            auto* file = dynamic_cast<TRawFile*>((*zipFolder->Children)[index].get());
            if (file == nullptr || file->Drive == nullptr) {
                continue;
            }
            if (!NextPhaseFile(*file, static_cast<std::int64_t>(moves.size()))) {
                LogMsg(Format("TRawAnalyser.detectOfficeFiles: user canceled zip file scanning, item=%d",
                              {static_cast<std::int64_t>(index)}));
                break;
            }
            TRawFile view;
            view.Drive = file->Drive;
            view.StartSector = file->StartSector;
            view.Size = WalkLimit(*file, std::max<std::int64_t>(maxSize, 0));
            TRawStream stream(view);
            const TFileReader read = [&](std::int64_t Offset, std::span<std::uint8_t> Buffer) -> std::size_t {
                if (stream.Seek(Offset, TRawStream::TOrigin::Begin) != Offset) {
                    return 0;
                }
                return stream.Read(Buffer);
            };
            TZipFile zip;
            zip.MaxSize = maxSize;
            if (!zip.Analyse(read, view.Size)) {
                file->Condition = ConditionPoor;
                continue;
            }
            // The walked end holds even past the next find: the size is set without the limits.
            file->Size = zip.ArchiveSize;
            file->Condition = ConditionGood;
            if (zip.Items.size() <= 8) {
                continue;
            }
            const auto starts = [&](const char* Prefix) {
                return std::any_of(zip.Items.begin(), zip.Items.end(),
                                   [&](const TZipFileItem& Item) { return Item.Name.starts_with(Prefix); });
            };
            if (!starts("[Content_Types].xml") || !starts("docProps")) {
                continue;
            }
            for (const TZipFileItem& item : zip.Items) {
                const char* type = item.Name.starts_with("word")  ? "DOCX"
                                   : item.Name.starts_with("xl")  ? "XLSX"
                                   : item.Name.starts_with("ppt") ? "PPTX"
                                                                  : nullptr;
                if (type != nullptr) {
                    moves.emplace_back(type, index);
                    break;
                }
            }
        }
        MoveToTypes(*zipFolder, moves);
        LogMsg(Format("TRawAnalyser.detectOfficeFiles: scanning ZIP files done; OfficeXMLCount=%d",
                      {static_cast<std::int64_t>(moves.size())}));
    }
    auto* compoundFolder = dynamic_cast<TCustomDirectory*>(TargetDir->FindChildByName(u"MOF", true, 0));
    if (findOffice && compoundFolder != nullptr && compoundFolder->Children) {
        LogMsg(Format("TRawAnalyser.detectOfficeFiles: scanning MOF files; count=%d",
                      {static_cast<std::int64_t>(compoundFolder->Children->size())}));
        std::vector<std::uint8_t> officeBuffer;
        std::vector<std::pair<std::string, std::size_t>> moves;
        StartPhase(TR("Detecting .MOF files (mainly Office files)"), ++phase, Phases,
                   static_cast<std::int64_t>(compoundFolder->Children->size()));
        for (std::size_t index = 0; index < compoundFolder->Children->size(); ++index) {
            auto* file = dynamic_cast<TRawFile*>((*compoundFolder->Children)[index].get());
            if (file == nullptr || file->Drive == nullptr) {
                continue;
            }
            if (!NextPhaseFile(*file, static_cast<std::int64_t>(moves.size()))) {
                LogMsg(Format("TRawAnalyser.detectOfficeFiles: user canceled MOF file scanning, item=%d",
                              {static_cast<std::int64_t>(index)}));
                break;
            }
            TRawStream stream(*file);
            officeBuffer.resize(
                static_cast<std::size_t>(std::min<std::int64_t>(OfficeBufferSize, stream.Size())));
            const std::size_t got = stream.Read(officeBuffer);
            if (stream.ReadFailed() || got < officeBuffer.size()) {
                file->Condition = ConditionPoor;
                continue;
            }
            std::string type;
            if (Base.DetectOfficeType(officeBuffer, type)) {
                moves.emplace_back(type, index);
            }
        }
        MoveToTypes(*compoundFolder, moves);
        LogMsg(Format("TRawAnalyser.detectOfficeFiles: scanning MOF files done; OfficeMOFCount=%d",
                      {static_cast<std::int64_t>(moves.size())}));
    }
    LogMsgTimed("TRawAnalyser.detectOfficeFiles: done");
    return phase;
}

void TRawAnalyser::AddFileTypeInfo() {
    const TProgramContext* context = TProgramContext::Current();
    IFileTypeNames* types = context != nullptr ? context->FileTypes : nullptr;
    if (types == nullptr || !TargetDir->Children) {
        return;
    }
    std::vector<TCustomDirectory*> folders;
    for (const std::unique_ptr<TCustomItem>& item : *TargetDir->Children) {
        auto* folder = dynamic_cast<TCustomDirectory*>(item.get());
        // Only bare type names: a folder named before (a second scan into the same place) keeps its name.
        if (folder != nullptr && folder->Name.find(u',') == std::u16string::npos) {
            folders.push_back(folder);
        }
    }
    LogMsgTimed(Format("TRawAnalyser.addFileTypeInfo: Adding file type information for %d file types...",
                       {static_cast<std::int64_t>(folders.size())}));
    std::vector<TCustomDirectory*> emptied;
    for (TCustomDirectory* folder : folders) {
        const std::u16string type = types->TypeName(folder->Name);
        if (type.empty()) {
            continue;
        }
        const std::u16string name = folder->Name + u", " + type;
        // A folder of that name from an earlier scan into the same place takes the new finds.
        auto* earlier = dynamic_cast<TCustomDirectory*>(TargetDir->FindChildByName(name, true, 0));
        if (earlier != nullptr && earlier != folder && earlier->Children &&
            MergeChildrenInto(*folder, *earlier, "TRawAnalyser.addFileTypeInfo",
                              [](TCustomItem&, TCustomItem&) { return false; })) {
            emptied.push_back(folder);
        } else {
            folder->Name = name;
        }
    }
    std::erase_if(*TargetDir->Children, [&](const std::unique_ptr<TCustomItem>& Item) {
        return std::find(emptied.begin(), emptied.end(), Item.get()) != emptied.end();
    });
}

void TRawAnalyser::MoveToTypes(TCustomDirectory& Folder,
                               const std::vector<std::pair<std::string, std::size_t>>& Moves) {
    // Backwards, so that the places still to move keep their index while the folder is compacted.
    for (auto move = Moves.rbegin(); move != Moves.rend(); ++move) {
        std::unique_ptr<TCustomItem> item = std::move((*Folder.Children)[move->second]);
        Folder.Children->erase(Folder.Children->begin() + static_cast<std::ptrdiff_t>(move->second));
        auto& file = static_cast<TRawFile&>(*item);
        file.TypeText = move->first;
        file.Name = ToUtf16(Format("sector %d.%s", {file.StartSector, move->first}));
        file.Condition = ConditionGood;
        TargetDir->AddToSubDirectory(ToUtf16(move->first), std::move(item));
    }
}

void TRawAnalyser::FindFormatEnds(int Phase, int Phases) {
    const std::uint32_t bytesPerSec = BytesPerSector();
    if (bytesPerSec == 0 || !TargetDir->Children) {
        return;
    }
    LogMsgTimed("TRawAnalyser.FindFormatEnds: entered");
    std::vector<TRawFile*> files;
    for (const std::unique_ptr<TCustomItem>& folder : *TargetDir->Children) {
        auto* directory = dynamic_cast<TCustomDirectory*>(folder.get());
        if (directory == nullptr || !directory->Children) {
            continue;
        }
        for (const std::unique_ptr<TCustomItem>& item : *directory->Children) {
            auto* file = dynamic_cast<TRawFile*>(item.get());
            if (file != nullptr && HasFormatEnd(file->TypeText) && file->Drive != nullptr) {
                files.push_back(file);
            }
        }
    }
    StartPhase(TR("Finding where the files end..."), Phase, Phases, static_cast<std::int64_t>(files.size()));
    std::int64_t exact = 0;
    std::int64_t kept = 0;
    for (TRawFile* file : files) {
        // A cancelled walk keeps the sizes the scan gave the files not walked yet.
        if (!NextPhaseFile(*file, exact)) {
            LogMsg(Format("TRawAnalyser.FindFormatEnds: user canceled, %d files not walked",
                          {static_cast<std::int64_t>(files.size()) - exact - kept}));
            break;
        }
        // The walk may read past the size the scan gave (a JPEG inside a PDF must not cut the PDF),
        // up to MaxWalkBytes and the end of the drive.
        const std::int64_t limit = WalkLimit(*file, MaxWalkBytes);
        TRawFile view;
        view.Drive = file->Drive;
        view.StartSector = file->StartSector;
        view.Size = limit;
        TRawStream stream(view);
        const TFileReader read = [&](std::int64_t Offset, std::span<std::uint8_t> Buffer) -> std::size_t {
            if (stream.Seek(Offset, TRawStream::TOrigin::Begin) != Offset) {
                return 0;
            }
            return stream.Read(Buffer);
        };
        const std::optional<std::int64_t> end = FindFileEnd(file->TypeText, read, limit);
        if (end && *end > 0) {
            file->Size = *end;
            file->Condition = ConditionGood;
            ++exact;
        } else {
            file->Condition = ConditionPoor;
            ++kept;
        }
    }
    LogMsgTimed(Format("TRawAnalyser.FindFormatEnds: done; %d exact ends, %d sizes kept", {exact, kept}));
}

std::unique_ptr<TRawdrive> TRawAnalyser::TakeDrive() {
    return std::move(KeptDrive);
}

} // namespace recovery
