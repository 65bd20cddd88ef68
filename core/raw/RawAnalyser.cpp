#include "core/raw/RawAnalyser.h"

#include "core/config/Translation.h"
#include "core/diskio/Device.h"
#include "core/model/DriveList.h"
#include "core/raw/FileEnds.h"
#include "core/raw/RawDirectory.h"
#include "core/raw/RawFile.h"
#include "core/raw/RawStream.h"
#include "core/raw/Rawdrive.h"
#include "core/raw/ZipFile.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"

#include <algorithm>
#include <exception>

namespace recovery {

TRawAnalyser::TRawAnalyser(const TFileSigDataBase& Base, TDriveList* DriveList)
    : Base(Base), DriveList(DriveList) {}

TRawAnalyser::~TRawAnalyser() = default;

void TRawAnalyser::Reset() {
    CurrentFile = nullptr;
    InVideo = false;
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
    }
    LastSector = Sector;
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
            DetectOfficeFiles();
            if (!SpecSizes) {
                FindFormatEnds();
            }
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

void TRawAnalyser::DetectOfficeFiles() {
    const TProgramContext* context = TProgramContext::Current();
    const bool findOffice = context == nullptr || context->Options.FindOfficeFiles;
    const bool analyseZip = context == nullptr || context->Options.AnalyseZipFiles;
    if (!findOffice && !analyseZip) {
        return;
    }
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
        for (std::size_t index = 0; index < zipFolder->Children->size(); ++index) {
            auto* file = dynamic_cast<TRawFile*>((*zipFolder->Children)[index].get());
            if (file == nullptr || file->Drive == nullptr) {
                continue;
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
        // The Office documents leave the ZIP folder for the folder of their type.
        for (auto move = moves.rbegin(); move != moves.rend(); ++move) {
            std::unique_ptr<TCustomItem> item = std::move((*zipFolder->Children)[move->second]);
            zipFolder->Children->erase(zipFolder->Children->begin() +
                                       static_cast<std::ptrdiff_t>(move->second));
            auto& file = static_cast<TRawFile&>(*item);
            file.TypeText = move->first;
            file.Name = ToUtf16(Format("sector %d.%s", {file.StartSector, move->first}));
            file.Condition = ConditionGood;
            TargetDir->AddToSubDirectory(ToUtf16(move->first), std::move(item));
        }
        LogMsg(Format("TRawAnalyser.detectOfficeFiles: scanning ZIP files done; OfficeXMLCount=%d",
                      {static_cast<std::int64_t>(moves.size())}));
    }
    LogMsgTimed("TRawAnalyser.detectOfficeFiles: done");
}

void TRawAnalyser::FindFormatEnds() {
    const std::uint32_t bytesPerSec = BytesPerSector();
    if (bytesPerSec == 0 || !TargetDir->Children) {
        return;
    }
    LogMsgTimed("TRawAnalyser.FindFormatEnds: entered");
    std::int64_t exact = 0;
    std::int64_t kept = 0;
    for (const std::unique_ptr<TCustomItem>& folder : *TargetDir->Children) {
        auto* directory = dynamic_cast<TCustomDirectory*>(folder.get());
        if (directory == nullptr || !directory->Children) {
            continue;
        }
        for (const std::unique_ptr<TCustomItem>& item : *directory->Children) {
            auto* file = dynamic_cast<TRawFile*>(item.get());
            if (file == nullptr || !HasFormatEnd(file->TypeText) || file->Drive == nullptr) {
                continue;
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
    }
    LogMsgTimed(Format("TRawAnalyser.FindFormatEnds: done; %d exact ends, %d sizes kept", {exact, kept}));
}

std::unique_ptr<TRawdrive> TRawAnalyser::TakeDrive() {
    return std::move(KeptDrive);
}

} // namespace recovery
