#include "core/ntfs/NTFSdrive.h"

#include "core/config/Translation.h"
#include "core/diskio/ByteReader.h"
#include "core/diskio/Device.h"
#include "core/ntfs/NTFSDirectory.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"
#include "core/startup/UserInteraction.h"

#include <algorithm>
#include <cstring>

namespace recovery {

namespace {

// Largest record and index block this volume code accepts (64 KiB), and the attribute walk's bound.
constexpr std::uint32_t MaxRecordBytes = 65536;
constexpr int MaxAttributes = 64;

bool ValidSectorsPerCluster(std::uint8_t Value) {
    return Value != 0 && (Value & (Value - 1)) == 0;
}

bool IgnoreAllErrors() {
    const TProgramContext* context = TProgramContext::Current();
    return context != nullptr && context->Options.IgnoreAllErrors;
}

bool Ask(const std::u16string& Text) {
    TProgramContext* context = TProgramContext::Current();
    return context != nullptr && context->Interaction != nullptr &&
           context->Interaction->AskYesNo(std::u16string(), Text);
}

void ShowError(bool Quiet, const std::u16string& Text) {
    TProgramContext* context = TProgramContext::Current();
    if (!Quiet && context != nullptr && context->Interaction != nullptr) {
        context->Interaction->ShowMessage(TMessageKind::Error, std::u16string(), Text);
    }
}

// Size code of a record or index block: a count of clusters below 0x80, else 2^(256 - code).
std::uint32_t SizeFromCode(std::uint32_t Code, std::uint32_t BytesPerClus, std::uint32_t MaxShift,
                           std::uint32_t Fallback) {
    if (Code < 0x80) {
        const std::uint64_t size = static_cast<std::uint64_t>(Code) * BytesPerClus;
        return size > MaxRecordBytes ? 0 : static_cast<std::uint32_t>(size);
    }
    const std::uint32_t shift = 0x100u - Code;
    if (Code <= 0x100 && shift <= MaxShift) {
        return 1u << shift;
    }
    return Fallback;
}

} // namespace

TNTFSBootParams TNTFSBootParams::Parse(std::span<const std::uint8_t> BootSector) {
    TByteReader reader(BootSector);
    TNTFSBootParams p;
    p.BytesPerSector = reader.U16At(0x0B);
    p.SectorsPerCluster = reader.U8At(0x0D);
    p.TotalSectors = reader.U64At(0x28);
    p.MFTStartLcn = reader.U64At(0x30);
    p.MFTMirrLcn = reader.U64At(0x38);
    p.ClustersPerFileRecord = reader.U32At(0x40);
    p.ClustersPerIndexBlock = reader.U32At(0x44);
    return p;
}

void TNTFSBootParams::Store(std::span<std::uint8_t> BootSector) const {
    if (BootSector.size() < 0x48) {
        return;
    }
    PutLE16(BootSector, 0x0B, BytesPerSector);
    BootSector[0x0D] = SectorsPerCluster;
    PutLE32(BootSector, 0x28, static_cast<std::uint32_t>(TotalSectors));
    PutLE32(BootSector, 0x2C, static_cast<std::uint32_t>(TotalSectors >> 32));
    PutLE32(BootSector, 0x30, static_cast<std::uint32_t>(MFTStartLcn));
    PutLE32(BootSector, 0x34, static_cast<std::uint32_t>(MFTStartLcn >> 32));
    PutLE32(BootSector, 0x38, static_cast<std::uint32_t>(MFTMirrLcn));
    PutLE32(BootSector, 0x3C, static_cast<std::uint32_t>(MFTMirrLcn >> 32));
    PutLE32(BootSector, 0x40, ClustersPerFileRecord);
    PutLE32(BootSector, 0x44, ClustersPerIndexBlock);
}

bool TNTFSdrive::MountDrive(bool Quiet) {
    LogMsgTimed("TNTFSdrive.MountDrive: entered...");
    if (Device == nullptr || Device->BytesPerSec == 0) {
        return false;
    }
    std::vector<std::uint8_t> sector(std::max<std::size_t>(Device->BytesPerSec, BootBytes), 0);
    if (!ReadSec(1, sector, true, PosBootSec - PartOfs)) {
        LogMsg(Format("TNTFSdrive.ReadSec: error reading sector: %d, count: %d", {PosBootSec - PartOfs, 1}));
        return false;
    }
    std::copy_n(sector.begin(), BootBytes, bootb.begin());
    const bool result = CalcDriveInfo(Quiet);
    if (result) {
        CreateRootDirs();
        LogMsg(Format(
            "TNTFSdrive.MountDrive: %s: the MFT's folders are not read in this version; the drive lists no "
            "items",
            {Name}));
    }
    LogMsg("TNTFSdrive.MountDrive: done");
    return result;
}

bool TNTFSdrive::RemountFromSession() {
    if ((DriveFlags & DriveRebuilt) != 0) {
        const bool result = CalcDriveInfo(true);
        CreateRootDirs();
        return result;
    }
    return MountDrive(false);
}

bool TNTFSdrive::CalcDriveInfo(bool Quiet) {
    Boot = TNTFSBootParams::Parse(bootb);
    LogMsg(Format("TNTFSdrive.CalcDriveInfo: entered for NTFS drive %s --------------", {Name}));
    LogMsg(
        Format("TNTFSdrive.CalcDriveInfo: bootb.SectorsPerCluster: %d (typ. 8)", {Boot.SectorsPerCluster}));
    LogMsg(Format("TNTFSdrive.CalcDriveInfo: bootb.ClustersPerFileRecord: %d (typ. 246=$F6)",
                  {Boot.ClustersPerFileRecord}));
    LogMsg(Format("TNTFSdrive.CalcDriveInfo: bootb.MFTStartLcn: %d", {Boot.MFTStartLcn}));
    LogMsg(Format("TNTFSdrive.CalcDriveInfo: bootb.TotalSectors: %d", {Boot.TotalSectors}));
    LogMsg(Format("TNTFSdrive.CalcDriveInfo: bootb.BytesPerSector: %d (typ. 512)", {Boot.BytesPerSector}));
    const std::uint16_t deviceSize = Device != nullptr ? Device->BytesPerSec : 0;
    if (Boot.BytesPerSector != 512) {
        // A volume mounts only where its sector size is the device's: a 4 KiB-sector disk keeps 4096.
        const bool matchesDevice =
            Boot.BytesPerSector == deviceSize && deviceSize >= 512 && deviceSize <= 4096;
        if (!matchesDevice) {
            if (Quiet) {
                return false;
            }
            const std::uint16_t read = Boot.BytesPerSector;
            if (!IgnoreAllErrors() &&
                !Ask(Format(TR("NTFS file system error: BytesPerSector has incorrect size "
                               "(%d).\nTry to correct failure in memory?"),
                            {read}))) {
                return false;
            }
            Boot.BytesPerSector = deviceSize != 0 ? deviceSize : 512;
            LogMsg(Format("TNTFSdrive.CalcDriveInfo: bootb.BytesPerSector corrected: %d",
                          {Boot.BytesPerSector}));
        }
    }
    if (deviceSize != 0 && Boot.BytesPerSector != deviceSize) {
        LogMsg(Format("TNTFSdrive.CalcDriveInfo: sector size %d differs from the device's %d, not mounted",
                      {Boot.BytesPerSector, deviceSize}));
        return false;
    }
    if (!ValidSectorsPerCluster(Boot.SectorsPerCluster)) {
        if (Quiet) {
            return false;
        }
        if (!IgnoreAllErrors() &&
            !Ask(Format(TR("NTFS file system error: SectorsPerCluster has incorrect size "
                           "(%d).\nTry to correct failure in memory?"),
                        {Boot.SectorsPerCluster}))) {
            return false;
        }
        Boot.SectorsPerCluster = 8;
        LogMsg(Format("TNTFSdrive.CalcDriveInfo: bootb.SectorsPerCluster corrected: %d", {8}));
    }
    LogMsg(Format("TNTFSdrive.CalcDriveInfo: BytesPerSector= %d", {Boot.BytesPerSector}));
    LogMsg(Format("TNTFSdrive.CalcDriveInfo: SectorsPerCluster= %d", {Boot.SectorsPerCluster}));
    BytesPerClus = static_cast<std::uint32_t>(Boot.BytesPerSector) * Boot.SectorsPerCluster;
    BytesPerFileRecord = SizeFromCode(Boot.ClustersPerFileRecord, BytesPerClus, 12, 1024);
    BytesPerIndexBlock = SizeFromCode(Boot.ClustersPerIndexBlock, BytesPerClus, 16, BytesPerClus);
    LogMsg(Format("TNTFSdrive.CalcDriveInfo: BytesPerFileRecord= %d (typ. 1024)", {BytesPerFileRecord}));
    LogMsg(Format("TNTFSdrive.CalcDriveInfo: BytesPerIndexBlock= %d (typ. 4096)", {BytesPerIndexBlock}));
    // A record smaller than a sector cannot be read whole (and later code divides by its sector count).
    if (BytesPerFileRecord < Boot.BytesPerSector) {
        if (Quiet) {
            return false;
        }
        if (!IgnoreAllErrors() &&
            !Ask(Format(TR("NTFS file system error: BytesPerFileRecord has incorrect size "
                           "(%d).\nTry to correct failure in memory?"),
                        {BytesPerFileRecord}))) {
            return false;
        }
        BytesPerFileRecord = std::max<std::uint32_t>(1024, Boot.BytesPerSector);
        LogMsg(Format("TNTFSdrive.CalcDriveInfo: BytesPerFileRecord corrected: %d", {BytesPerFileRecord}));
    }
    if (BytesPerIndexBlock < Boot.BytesPerSector || BytesPerIndexBlock > MaxRecordBytes) {
        ShowError(Quiet,
                  Format(TR("NTFS file system error: BytesPerIndexBlock has incorrect size (%d). Correcting "
                            "size."),
                         {BytesPerIndexBlock}));
        BytesPerIndexBlock = BytesPerClus;
    }
    const auto partSectors = static_cast<std::uint64_t>(std::max<std::int64_t>(PartSectors, 0));
    if (Boot.TotalSectors == 0 || (partSectors > 2048 && Boot.TotalSectors < partSectors - 2048)) {
        if (!Quiet &&
            (IgnoreAllErrors() ||
             Ask(Format(TR("NTFS file system error: bootb.TotalSectors (%d) < PartSectors-2048 (%d).\nTry to "
                           "correct failure in memory?"),
                        {Boot.TotalSectors, PartSectors - 2048})))) {
            Boot.TotalSectors = partSectors;
            LogMsg(Format("TNTFSdrive.CalcDriveInfo: bootb.TotalSectors corrected to PartSectors: %d",
                          {PartSectors}));
        }
    }
    const auto deviceTotal =
        static_cast<std::uint64_t>(Device != nullptr ? std::max<std::int64_t>(Device->TotalSec, 0) : 0);
    if (Boot.TotalSectors > deviceTotal) {
        if (Quiet) {
            return false;
        }
        if (!IgnoreAllErrors() &&
            !Ask(Format(TR("NTFS file system error: bootb.TotalSectors (%d) > dev.TotalSec "
                           "(%d).\n Try to correct failure in memory?"),
                        {Boot.TotalSectors, deviceTotal}))) {
            return false;
        }
        Boot.TotalSectors = deviceTotal;
        LogMsg(Format("TNTFSdrive.CalcDriveInfo: bootb.TotalSectors corrected to dev.Totalsec: %d",
                      {deviceTotal}));
    }
    Boot.Store(bootb);
    CountOfClusters = static_cast<std::int64_t>(Boot.TotalSectors / Boot.SectorsPerCluster);
    SecPerFileRecord = static_cast<std::uint16_t>(BytesPerFileRecord / Boot.BytesPerSector);
    ClusPerFileRecord = static_cast<std::uint16_t>(std::max(1, SecPerFileRecord / Boot.SectorsPerCluster));
    SecPerIndexBlock = static_cast<std::uint16_t>(BytesPerIndexBlock / Boot.BytesPerSector);
    ClusPerIndexBlock = static_cast<std::uint16_t>(std::max(1, SecPerIndexBlock / Boot.SectorsPerCluster));
    FileRecordsPerClus = static_cast<std::int16_t>(Boot.SectorsPerCluster / SecPerFileRecord);
    EndSector = PartOfs + static_cast<std::int64_t>(Boot.TotalSectors);
    LogMsg(Format("TNTFSdrive.CalcDriveInfo: SecPerFileRecord: %d", {SecPerFileRecord}));
    LogMsg(Format("TNTFSdrive.CalcDriveInfo: ClusPerFileRecord: %d", {ClusPerFileRecord}));
    LogMsg(Format("TNTFSdrive.CalcDriveInfo: SecPerIndexBlock: %d", {SecPerIndexBlock}));
    LogMsg(Format("TNTFSdrive.CalcDriveInfo: ClusPerIndexBlock: %d", {ClusPerIndexBlock}));
    LogMsg(Format("TNTFSdrive.CalcDriveInfo: CountOfClustes: %d, BytesPerClus: %d, SecPerFileRecord: %d, "
                  "SecPerIndexBlock: %d, ClusPerIndexBlock: %d",
                  {CountOfClusters, BytesPerClus, SecPerFileRecord, SecPerIndexBlock, ClusPerIndexBlock}));
    LoadMFT(Quiet);
    ReadVolumeName(Quiet);
    LogMsg("");
    LogMsg("TNTFSdrive.CalcDriveInfo: done-----------------------------");
    return true;
}

bool TNTFSdrive::LoadMFT(bool Quiet) {
    LogMsg("TNTFSdrive.LoadMFT: entered...");
    MFTRecord.assign(BytesPerFileRecord, 0);
    if (!ReadFileRecord(0, MFTRecord)) {
        ShowError(Quiet, TR("NTFS file system error: system file ($MFT) is not valid."));
        return false;
    }
    LogMsg("TNTFSdrive.LoadMFT: ...............MFT loaded...");
    return true;
}

bool TNTFSdrive::ReadFileRecord(std::uint32_t Index, std::span<std::uint8_t> Buffer) {
    if (BytesPerFileRecord == 0 || Buffer.size() < BytesPerFileRecord || Boot.SectorsPerCluster == 0 ||
        Boot.MFTStartLcn > static_cast<std::uint64_t>(INT64_MAX / 2) / Boot.SectorsPerCluster) {
        return false;
    }
    const std::int64_t sector = static_cast<std::int64_t>(Boot.MFTStartLcn * Boot.SectorsPerCluster) +
                                static_cast<std::int64_t>(Index) * SecPerFileRecord;
    std::vector<std::uint8_t> record(static_cast<std::size_t>(SecPerFileRecord) * Boot.BytesPerSector);
    if (record.size() < BytesPerFileRecord || !ReadSec(SecPerFileRecord, record, true, sector)) {
        return false;
    }
    std::span<std::uint8_t> out = Buffer.first(BytesPerFileRecord);
    std::copy_n(record.begin(), BytesPerFileRecord, out.begin());
    FixupRecord(out);
    return std::memcmp(out.data(), "FILE", 4) == 0;
}

void TNTFSdrive::FixupRecord(std::span<std::uint8_t> Buffer) {
    TByteReader reader(Buffer);
    const std::uint16_t arrayOffset = reader.U16At(4);
    std::uint16_t words = reader.U16At(6);
    if (!reader.Ok() || words == 0) {
        return;
    }
    const std::size_t strides = Buffer.size() / 512;
    if (strides < static_cast<std::size_t>(words) - 1) {
        words = static_cast<std::uint16_t>(strides + 1);
    }
    if (arrayOffset > Buffer.size() || static_cast<std::size_t>(words) * 2 > Buffer.size() - arrayOffset) {
        return;
    }
    for (std::size_t i = 1; i < words; ++i) {
        const std::size_t target = 512 * i - 2;
        const std::size_t source = arrayOffset + 2 * i;
        Buffer[target] = Buffer[source];
        Buffer[target + 1] = Buffer[source + 1];
    }
}

void TNTFSdrive::ReadVolumeName(bool Quiet) {
    std::vector<std::uint8_t> record(BytesPerFileRecord, 0);
    if (!ReadFileRecord(3, record)) {
        return;
    }
    // A bounded walk over the resident attributes of $Volume: each header's length must fit the record.
    TByteReader reader(record);
    std::size_t offset = reader.U16At(0x14);
    for (int count = 0; count < MaxAttributes && reader.Ok(); ++count) {
        const std::uint32_t type = reader.U32At(offset);
        const std::uint32_t length = reader.U32At(offset + 4);
        if (!reader.Ok() || type == 0xFFFFFFFF || length < 24 || length > record.size() - offset) {
            return;
        }
        const bool resident = reader.U8At(offset + 8) == 0;
        const std::uint32_t valueLength = reader.U32At(offset + 16);
        const std::uint16_t valueOffset = reader.U16At(offset + 20);
        const bool valueFits = valueOffset <= length && valueLength <= length - valueOffset;
        if (resident && valueFits && type == 0x60) {
            LogMsg("TNTFSdrive.CalcDriveInfo: Attribute \"VolumeName\" found...");
            std::u16string name(valueLength / 2, u'\0');
            for (std::size_t i = 0; i < name.size(); ++i) {
                name[i] = static_cast<char16_t>(reader.U16At(offset + valueOffset + 2 * i));
            }
            Name = name;
            LogMsg(Format("TNTFSdrive.CalcDriveInfo: VolumeName is: %s", {Name}));
        } else if (resident && valueFits && type == 0x70 && valueLength >= 12) {
            LogMsg(
                "TNTFSdrive.CalcDriveInfo: Attribute \"VolumeInformation\" found... (TNTFSdrive.MountDrive)");
            const std::size_t value = offset + valueOffset;
            const std::uint16_t flags = reader.U16At(value + 10);
            LogMsg(Format("TNTFSdrive.CalcDriveInfo: Volume MajorVersion: %d, MinorVersion: %d, flags: %d "
                          "(TNTFSdrive.MountDrive)",
                          {reader.U8At(value + 8), reader.U8At(value + 9), flags}));
            if ((flags & 1) != 0) {
                LogMsg(
                    "TNTFSdrive.CalcDriveInfo: Dirty flag set. Run chkdsk /f or restart Windows to fix this "
                    "problem.");
                ShowError(Quiet,
                          Format(TR("NTFS dirty flag set on %s. Run chkdsk /f or restart Windows to fix this "
                                    "problem."),
                                 {Name}));
            }
        }
        offset += length;
    }
}

void TNTFSdrive::CreateRootDirs() {
    auto make = [this](std::unique_ptr<TCustomDirectory>& Slot, const char* Title) {
        if (Slot) {
            return;
        }
        auto directory = std::make_unique<TNTFSDirectory>();
        directory->Name = TranslateText(Title);
        directory->Drive = this;
        directory->MFTfileRef = 5; // the volume's root folder record
        Slot = std::move(directory);
    };
    make(RootDir, TRN("Root"));
    make(DeletedDir, TRN("Deleted"));
    make(LostDir, TRN("Lost"));
    make(OtherLostDir, TRN("Other Lost"));
    make(SearchedDir, TRN("Searched"));
    for (int index = 3; index <= RootCount; ++index) {
        if (!Root(index)->Children) {
            Root(index)->Children.emplace();
        }
    }
}

void TNTFSdrive::SaveToStream(TSessionWriter& Stream) const {
    TCustomDrive::SaveToStream(Stream);
    Stream.Bytes(bootb);
}

void TNTFSdrive::LoadFromStream(TSessionReader& Stream, std::string& Fault) {
    TCustomDrive::LoadFromStream(Stream, Fault);
    if (HeaderComplete) {
        Stream.Bytes(bootb);
    }
}

} // namespace recovery
