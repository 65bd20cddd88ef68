#include "core/ntfs/NTFSdrive.h"

#include "core/config/Translation.h"
#include "core/diskio/ByteReader.h"
#include "core/diskio/Device.h"
#include "core/ntfs/Lznt1.h"
#include "core/ntfs/NTFSDirectory.h"
#include "core/raw/RawDirectory.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"
#include "core/startup/UserInteraction.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace recovery {

namespace {

using ntfs::TNTFSAttr;
using ntfs::TNTFSRun;
using ntfs::TRunCursor;

// Largest record and index block this volume code accepts (64 KiB).
constexpr std::uint32_t MaxRecordBytes = 65536;
// The compression unit: 16 clusters.
constexpr std::uint32_t UnitClusters = 16;
// An attribute list longer than this is taken as damage.
constexpr std::int64_t MaxAttributeListBytes = 4 * 1024 * 1024;
// Sectors of one device read inside ReadLCN.
constexpr std::uint32_t MaxSectorsPerRead = 8192;

bool IsPowerOfTwo(std::uint64_t Value) {
    return Value != 0 && (Value & (Value - 1)) == 0;
}

bool HasSignature(std::span<const std::uint8_t> Buffer, const char* Signature) {
    return Buffer.size() >= 4 && std::memcmp(Buffer.data(), Signature, 4) == 0;
}

std::vector<std::uint8_t> NameBytesOf(const std::u16string& Name) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(Name.size() * 2);
    for (const char16_t c : Name) {
        bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return bytes;
}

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
    bool result = false;
    try {
        result = CalcDriveInfo(Quiet);
    } catch (const std::exception& e) {
        // A volume whose metadata could not be taken in is not mounted.
        LogMsg(Format("TNTFSdrive.CalcDriveInfo: EXCEPTION occured: %s at address: %p", {e.what(), nullptr}));
        result = false;
    }
    if (result) {
        CreateRootDirs();
        const TProgramContext* context = TProgramContext::Current();
        if (context == nullptr || context->Options.UseClusBitmap) {
            ReadBitmap();
        }
        ReadBadClus();
    }
    LogMsg("TNTFSdrive.MountDrive: done");
    return result;
}

bool TNTFSdrive::RemountFromSession() {
    // A drive a scan rebuilt has no boot sector of its own: it reloads from the one it stored.
    if ((DriveFlags & (DriveRebuilt | DriveFromScan)) != 0) {
        const bool result = CalcDriveInfo(true);
        CreateRootDirs();
        if ((DriveFlags & DriveFromScan) != 0) {
            // Its Root holds what the scan found (stored in the session), and it has no Deleted tree.
            if (!RootDir->Children) {
                RootDir->Children.emplace();
            }
            if (!DeletedDir->Children) {
                DeletedDir->Children.emplace();
            }
        } else if (result) {
            const TProgramContext* context = TProgramContext::Current();
            if (context == nullptr || context->Options.UseClusBitmap) {
                ReadBitmap();
            }
            ReadBadClus();
        }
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
    // Records are read in 512-byte sectors: a device of another sector size holds no volume of ours.
    const std::uint16_t deviceSize = Device != nullptr ? Device->BytesPerSec : 0;
    if (deviceSize != 512) {
        LogMsg(Format("TNTFSdrive.CalcDriveInfo: the device's sector size is %d, not 512: not mounted",
                      {deviceSize}));
        return false;
    }
    if (Boot.BytesPerSector != 512) {
        if (Quiet) {
            return false;
        }
        if (!IgnoreAllErrors() && !Ask(Format(TR("NTFS file system error: BytesPerSector has incorrect size "
                                                 "(%d).\nTry to correct failure in memory?"),
                                              {Boot.BytesPerSector}))) {
            return false;
        }
        Boot.BytesPerSector = 512;
        LogMsg(Format("TNTFSdrive.CalcDriveInfo: bootb.BytesPerSector corrected: %d", {Boot.BytesPerSector}));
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
    // Records and index blocks are powers of two from 512 to 64 KiB: the fix-up strides and the record
    // slots of a cluster depend on it.
    if (BytesPerFileRecord < 512 || BytesPerFileRecord > MaxRecordBytes ||
        !IsPowerOfTwo(BytesPerFileRecord)) {
        if (Quiet) {
            return false;
        }
        if (!IgnoreAllErrors() &&
            !Ask(Format(TR("NTFS file system error: BytesPerFileRecord has incorrect size "
                           "(%d).\nTry to correct failure in memory?"),
                        {BytesPerFileRecord}))) {
            return false;
        }
        BytesPerFileRecord = 1024;
        LogMsg(Format("TNTFSdrive.CalcDriveInfo: BytesPerFileRecord corrected: %d", {BytesPerFileRecord}));
    }
    if (BytesPerIndexBlock < 512 || BytesPerIndexBlock > MaxRecordBytes ||
        !IsPowerOfTwo(BytesPerIndexBlock)) {
        ShowError(Quiet,
                  Format(TR("NTFS file system error: BytesPerIndexBlock has incorrect size (%d). Correcting "
                            "size."),
                         {BytesPerIndexBlock}));
        BytesPerIndexBlock = std::min<std::uint32_t>(BytesPerClus, MaxRecordBytes);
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
    ClusBuf.assign(BytesPerClus, 0);
    LoadMFT(Quiet);
    ReadVolumeName(Quiet);
    LogMsg("");
    LogMsg("TNTFSdrive.CalcDriveInfo: done-----------------------------");
    return true;
}

bool TNTFSdrive::LoadMFT(bool Quiet) {
    LogMsg("TNTFSdrive.LoadMFT: entered...");
    MFTRecord.assign(BytesPerFileRecord, 0);
    if (Boot.MFTStartLcn >= static_cast<std::uint64_t>(CountOfClusters)) {
        LogMsg(Format("TNTFSdrive.LoadMFT: MFTStartLcn %d lies outside the volume (%d clusters)",
                      {Boot.MFTStartLcn, CountOfClusters}));
        ShowError(Quiet, TR("NTFS file system error: system file ($MFT) is not valid."));
        return false;
    }
    const auto sector = static_cast<std::int64_t>(Boot.MFTStartLcn) * Boot.SectorsPerCluster;
    if (!ReadSec(SecPerFileRecord, MFTRecord, true, sector)) {
        return false;
    }
    LogMsg("TNTFSdrive.LoadMFT: Fixing up sequence array...");
    FixupRecord(MFTRecord);
    LogMsg("TNTFSdrive.LoadMFT: ...............MFT loaded...");
    if (!HasSignature(MFTRecord, "FILE")) {
        ShowError(Quiet, TR("NTFS file system error: system file ($MFT) is not valid."));
        return false;
    }
    return true;
}

bool TNTFSdrive::ReadFileRecord(std::uint32_t Index, std::span<std::uint8_t> Buffer, int Depth) {
    if (BytesPerFileRecord == 0 || BytesPerClus == 0 || Buffer.size() < BytesPerFileRecord ||
        Depth > MaxAttrDepth) {
        return false;
    }
    const std::uint32_t k =
        std::max<std::uint32_t>(1, static_cast<std::uint32_t>(SecPerFileRecord) / Boot.SectorsPerCluster);
    const auto vcn =
        static_cast<std::int64_t>(static_cast<std::uint64_t>(Index) * BytesPerFileRecord / BytesPerClus);
    // Work buffers per depth: a record read may nest through the $MFT's attribute list.
    if (RecordScratch.size() <= static_cast<std::size_t>(Depth)) {
        RecordScratch.resize(static_cast<std::size_t>(Depth) + 1);
    }
    TRecordScratch& scratch = RecordScratch[static_cast<std::size_t>(Depth)];
    scratch.Block.resize(static_cast<std::size_t>(k) * BytesPerClus);
    scratch.Other.resize(BytesPerFileRecord);
    std::vector<std::uint8_t>& block = scratch.Block;
    bool read = false;
    if (HasSignature(MFTRecord, "FILE")) {
        TRecordBuf& other = scratch.Other;
        std::optional<TNTFSAttr> data = FindAttribute(MFTRecord, ntfs::AttrData, Depth + 1, vcn, other);
        if (data && data->NonResident) {
            read = ReadExternalAttribute(MFTRecord, *data, Depth + 1, false, other, block, k, vcn);
        }
    }
    if (!read) {
        read = ReadLCN(k, block, Depth + 1, static_cast<std::int64_t>(Boot.MFTStartLcn) + vcn);
    }
    if (!read) {
        return false;
    }
    const std::uint32_t m = BytesPerClus / BytesPerFileRecord;
    const std::size_t slot = m >= 2 ? (Index & (m - 1)) : 0;
    std::span<std::uint8_t> out = Buffer.first(BytesPerFileRecord);
    std::copy_n(block.begin() + static_cast<std::ptrdiff_t>(slot * BytesPerFileRecord), BytesPerFileRecord,
                out.begin());
    FixupRecord(out);
    return HasSignature(out, "FILE");
}

bool TNTFSdrive::ReadFileRecordatSector(std::span<std::uint8_t> Buffer, std::int64_t Sector) {
    if (BytesPerFileRecord == 0 || Buffer.size() < BytesPerFileRecord) {
        return false;
    }
    std::span<std::uint8_t> out = Buffer.first(BytesPerFileRecord);
    if (!ReadSec(SecPerFileRecord, out, true, Sector)) {
        LogMsg(Format("TNTFSdrive.ReadFileRecordatSector: could not read the record at sector %d", {Sector}));
        return false;
    }
    FixupRecord(out);
    return true;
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
    TRecordBuf record = NewRecordBuf();
    if (!ReadFileRecord(3, record)) {
        return;
    }
    if (const std::optional<TNTFSAttr> name = FindAttributeSimple(record, ntfs::AttrVolumeName);
        name && !name->NonResident) {
        LogMsg("TNTFSdrive.CalcDriveInfo: Attribute \"VolumeName\" found...");
        Name = ntfs::Utf16At(name->Value(), 0, name->ValueLength / 2);
        LogMsg(Format("TNTFSdrive.CalcDriveInfo: VolumeName is: %s", {Name}));
    }
    if (const std::optional<TNTFSAttr> info = FindAttributeSimple(record, ntfs::AttrVolumeInformation);
        info && !info->NonResident && info->ValueLength >= 12) {
        LogMsg("TNTFSdrive.CalcDriveInfo: Attribute \"VolumeInformation\" found... (TNTFSdrive.MountDrive)");
        const std::span<const std::uint8_t> value = info->Value();
        const std::uint16_t flags = GetLE16(value, 10);
        LogMsg(Format("TNTFSdrive.CalcDriveInfo: Volume MajorVersion: %d, MinorVersion: %d, flags: %d "
                      "(TNTFSdrive.MountDrive)",
                      {value[8], value[9], flags}));
        if ((flags & 1) != 0) {
            LogMsg("TNTFSdrive.CalcDriveInfo: Dirty flag set. Run chkdsk /f or restart Windows to fix this "
                   "problem.");
            ShowError(Quiet,
                      Format(TR("NTFS dirty flag set on %s. Run chkdsk /f or restart Windows to fix this "
                                "problem."),
                             {Name}));
        }
    }
}

void TNTFSdrive::ReadBitmap() {
    LogMsgTimed("TNTFSdrive.ReadBitmap: entered, reading $Bitmap into memory...");
    ClusBitmap.clear();
    TRecordBuf record = NewRecordBuf();
    TRecordBuf other = NewRecordBuf();
    if (ReadFileRecord(6, record)) {
        const std::optional<TNTFSAttr> data = FindAttribute(record, ntfs::AttrData, 0, 0, other);
        const std::int64_t size = data ? data->AttrDataSize() : 0;
        const double bits = 8.0 * static_cast<double>(size);
        const auto clusters = static_cast<double>(CountOfClusters);
        // The bitmap's bits lie within 10 % of the cluster count on both sides.
        if (size > 0 && clusters >= 0.9 * bits && bits >= std::round(0.9 * clusters)) {
            std::vector<std::uint8_t> bitmap(static_cast<std::size_t>(size), 0);
            TNTFSReadOutcome outcome;
            const std::uint32_t got =
                BlockReadAttribute(record, *data, false, false, size, 0, bitmap, &outcome);
            if (got == static_cast<std::uint64_t>(size) && !outcome.ReadFailed) {
                ClusBitmap = std::move(bitmap);
            } else {
                LogMsg(Format("TNTFSdrive.ReadBitmap: read %d of %d bytes", {got, size}));
            }
        } else {
            LogMsg(Format("TNTFSdrive.ReadBitmap: $Bitmap of %d bytes does not fit %d clusters",
                          {size, CountOfClusters}));
        }
    }
    LogMsgTimed("TNTFSdrive.ReadBitmap: done");
}

bool TNTFSdrive::IsClusterInUse(std::int64_t Cluster) const {
    if (ClusBitmap.empty() || Cluster < 0 || Cluster >= (std::int64_t{1} << 35)) {
        return false;
    }
    const auto byte = static_cast<std::size_t>(Cluster / 8);
    return byte < ClusBitmap.size() && (ClusBitmap[byte] & (1u << (Cluster % 8))) != 0;
}

void TNTFSdrive::ReadBadClus() {
    LogMsgTimed("TNTFSdrive.ReadBadClus: entered, checking for $BadClus...");
    BadClusRecord = NewRecordBuf();
    BadClusExtRecord = NewRecordBuf();
    BadClusAttr.reset();
    if (!ReadFileRecord(8, BadClusRecord)) {
        LogMsg("TNTFSdrive.ReadBadClus: done");
        return;
    }
    const std::vector<std::uint8_t> name = NameBytesOf(u"$BAD");
    std::optional<TNTFSAttr> bad =
        FindAttribute(BadClusRecord, ntfs::AttrData, 0, 0, BadClusExtRecord, 0, name);
    if (bad && bad->NonResident && BytesPerClus != 0 &&
        bad->DataSize / static_cast<std::int64_t>(BytesPerClus) == CountOfClusters) {
        BadClusAttr = bad;
        LogMsg("TNTFSdrive.ReadBadClus: done");
    }
}

// ---- attributes ------------------------------------------------------------------------------------

std::optional<TNTFSAttr> TNTFSdrive::FindAttributeSimple(std::span<const std::uint8_t> Record,
                                                         std::uint32_t Type, int Instance,
                                                         std::span<const std::uint8_t> Name) const {
    std::size_t offset = GetLE16(Record, 0x14);
    int matches = 0;
    // Each attribute takes at least 16 bytes: the walk ends within the record.
    while (offset <= Record.size() && 16 <= Record.size() - offset) {
        const std::uint32_t type = GetLE32(Record, offset);
        const std::uint32_t length = GetLE32(Record, offset + 4);
        if (type == ntfs::AttrEnd || length == 0 || length > Record.size() - offset) {
            break;
        }
        if (type == Type) {
            // A damaged attribute (a name or value outside it) is skipped.
            if (const std::optional<TNTFSAttr> attr = TNTFSAttr::Parse(Record, offset);
                attr && ntfs::NameMatches(Name, attr->NameBytes(), attr->NameLength)) {
                if (matches == Instance) {
                    return attr;
                }
                ++matches;
            }
        }
        offset += length;
    }
    return std::nullopt;
}

std::optional<TNTFSAttr> TNTFSdrive::FindAttribute(std::span<const std::uint8_t> Record, std::uint32_t Type,
                                                   int Depth, std::int64_t VCN, TRecordBuf& Other,
                                                   int Instance, std::span<const std::uint8_t> Name) {
    if (Depth > MaxAttrDepth) {
        LogMsg(Format("TNTFSDrive.FindAttribute recursion error. Depth %d reached", {Depth}));
        return std::nullopt;
    }
    std::optional<TNTFSAttr> found = FindAttributeSimple(Record, Type, Instance, Name);
    if (found && (!found->NonResident || found->Covers(VCN))) {
        return found;
    }
    if (Type == ntfs::AttrAttributeList) {
        return std::nullopt;
    }
    // The record's attribute list: the last one of the record.
    std::optional<TNTFSAttr> list;
    for (int i = 0;; ++i) {
        std::optional<TNTFSAttr> next = FindAttributeSimple(Record, ntfs::AttrAttributeList, i);
        if (!next) {
            break;
        }
        list = next;
    }
    if (!list) {
        return std::nullopt;
    }
    const std::int64_t listBytes = list->AttrAllocSize();
    if (listBytes <= 0 || listBytes > MaxAttributeListBytes) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> entries(static_cast<std::size_t>(listBytes), 0);
    if (!ReadAttribute(Record, *list, Depth + 1, entries)) {
        return std::nullopt;
    }
    const auto used = static_cast<std::size_t>(std::min<std::int64_t>(list->AttrDataSize(), listBytes));
    const std::span<const std::uint8_t> listData(entries.data(), used);
    // Walk the entries: a matching entry whose first VCN is 0 starts an instance; the candidate is the
    // last extent of the wanted instance that starts at or before VCN.
    std::optional<std::uint64_t> candidateRecord;
    std::int64_t candidateVCN = 0;
    int instance = -1;
    std::size_t pos = 0;
    while (pos <= listData.size() && 32 <= listData.size() - pos) {
        const std::uint32_t type = GetLE32(listData, pos);
        const std::uint16_t length = GetLE16(listData, pos + 4);
        if (type == ntfs::AttrEnd || length == 0) {
            break;
        }
        const std::uint8_t nameLength = listData[pos + 6];
        const std::uint8_t nameOffset = listData[pos + 7];
        const auto firstVCN = static_cast<std::int64_t>(GetLE64(listData, pos + 8));
        const std::uint64_t reference = ntfs::RecordNumber(GetLE64(listData, pos + 16));
        const bool nameInside =
            static_cast<std::size_t>(nameOffset) + 2u * nameLength <= listData.size() - pos;
        if (type == Type && nameInside &&
            ntfs::NameMatches(Name, listData.subspan(pos + nameOffset, 2u * nameLength), nameLength)) {
            if (firstVCN == 0) {
                ++instance;
            }
            if (instance == Instance) {
                if (firstVCN > VCN) {
                    break;
                }
                candidateRecord = reference;
                candidateVCN = firstVCN;
            } else if (instance > Instance) {
                break;
            }
        }
        pos += length;
    }
    if (!candidateRecord) {
        return std::nullopt;
    }
    const std::uint64_t baseReference = ntfs::RecordNumber(GetLE64(Record, 0x20));
    const std::uint32_t ownNumber = GetLE32(Record, 0x2C);
    if (*candidateRecord == baseReference || *candidateRecord > 0xFFFFFFFFull) {
        LogMsg(Format(
            "TNTFSdrive.FindAttribute: error: AttributelistEntry points same MFT-Entry as proc caller! "
            "MftRef %d",
            {*candidateRecord}));
        return std::nullopt;
    }
    if (*candidateRecord == ownNumber && found) {
        return std::nullopt; // the extent lies in this record, and it does not cover VCN
    }
    if (Other.size() < BytesPerFileRecord || Other.data() == Record.data()) {
        return std::nullopt;
    }
    if (!ReadFileRecord(static_cast<std::uint32_t>(*candidateRecord), Other, Depth + 1)) {
        return std::nullopt;
    }
    // The extension record may hold several extents: take the one the list entry named.
    for (int i = 0;; ++i) {
        std::optional<TNTFSAttr> extent = FindAttributeSimple(Other, Type, i, Name);
        if (!extent) {
            break;
        }
        if (!extent->NonResident || extent->FirstVCN == candidateVCN) {
            return extent;
        }
    }
    return FindAttributeSimple(Other, Type, 0, Name);
}

bool TNTFSdrive::FindAttributeForVCN(std::span<const std::uint8_t> Record, TNTFSAttr& Attr, int Depth,
                                     TRecordBuf& Other, std::int64_t VCN) {
    if (Attr.Covers(VCN)) {
        return true;
    }
    // The name may live in Other, which the search reads again.
    const std::vector<std::uint8_t> name(Attr.NameBytes().begin(), Attr.NameBytes().end());
    const std::optional<TNTFSAttr> next = FindAttribute(Record, Attr.Type, Depth + 1, VCN, Other, 0, name);
    if (!next || !next->Covers(VCN)) {
        return false;
    }
    Attr = *next;
    return true;
}

bool TNTFSdrive::FindRun(const TNTFSAttr& Attr, std::int64_t& LCN, std::uint64_t& Count, TRunCursor& Cursor,
                         std::int64_t VCN) const {
    if (!Attr.Covers(VCN)) {
        return false;
    }
    const std::span<const std::uint8_t> runs = Attr.RunList();
    Cursor = TRunCursor{};
    std::int64_t start = Attr.FirstVCN;
    TNTFSRun run;
    while (ntfs::DecodeRun(runs, Cursor, run)) {
        if (static_cast<std::uint64_t>(VCN - start) < run.Count) {
            const std::int64_t into = VCN - start;
            LCN = run.LCN < 0 ? -1 : run.LCN + into;
            Count = run.Count - static_cast<std::uint64_t>(into);
            return true;
        }
        if (run.Count > static_cast<std::uint64_t>(INT64_MAX - start)) {
            return false;
        }
        start += static_cast<std::int64_t>(run.Count);
        if (start > VCN) {
            return false;
        }
    }
    return false;
}

std::int64_t TNTFSdrive::FirstDataLCN(const TNTFSAttr& Attr) {
    TRunCursor cursor;
    TNTFSRun run;
    while (ntfs::DecodeRun(Attr.RunList(), cursor, run)) {
        if (run.LCN >= 0) {
            return run.LCN;
        }
    }
    return -1;
}

bool TNTFSdrive::ReadAttribute(std::span<const std::uint8_t> Record, const TNTFSAttr& Attr, int Depth,
                               std::span<std::uint8_t> Buffer, TNTFSReadOutcome* Outcome) {
    if (!Attr.NonResident) {
        const std::span<const std::uint8_t> value = Attr.Value();
        if (value.size() > Buffer.size()) {
            LogMsg(
                Format("TNTFSdrive.ReadAttribute: error AttrData length (rattr^.ValueLength>bufsize) %d>%d",
                       {value.size(), Buffer.size()}));
            return false;
        }
        std::copy(value.begin(), value.end(), Buffer.begin());
        return true;
    }
    if (BytesPerClus == 0) {
        return false;
    }
    const auto count = static_cast<std::uint64_t>((Attr.DataSize + BytesPerClus - 1) / BytesPerClus);
    TRecordBuf other = NewRecordBuf();
    return ReadExternalAttribute(Record, Attr, Depth + 1, false, other, Buffer, count, 0, Outcome);
}

bool TNTFSdrive::ReadExternalAttribute(std::span<const std::uint8_t> Record, TNTFSAttr Attr, int Depth,
                                       bool Decompress, TRecordBuf& Other, std::span<std::uint8_t> Buffer,
                                       std::uint64_t Count, std::int64_t VCN, TNTFSReadOutcome* Outcome) {
    if (!Attr.NonResident || BytesPerClus == 0 || Depth > MaxAttrDepth) {
        return false;
    }
    if (Decompress && (Attr.Flags & ntfs::AttrFlagCompressed) != 0) {
        return ReadExternalAttributeCompressed(Record, Attr, Depth, Other, Buffer, Count, VCN, Outcome);
    }
    std::size_t done = 0;
    while (Count > 0) {
        std::int64_t lcn = 0;
        std::uint64_t inRun = 0;
        TRunCursor cursor;
        if (!FindAttributeForVCN(Record, Attr, Depth, Other, VCN) ||
            !FindRun(Attr, lcn, inRun, cursor, VCN)) {
            LogMsg(
                Format("TNTFSdrive.ReadExternalAttribute: error finding run! FindRun (vcn: %d), filesystem "
                       "invalid",
                       {VCN}));
            if (Outcome != nullptr) {
                Outcome->Corrupt = true;
            }
            return false;
        }
        const std::uint64_t n = std::min(Count, inRun);
        const std::uint64_t bytes = n * BytesPerClus;
        if (bytes > Buffer.size() - done) {
            LogMsg(Format("TNTFSdrive.ReadExternalAttribute: Buf to small n>bufsize: %d>%d)",
                          {bytes, Buffer.size() - done}));
            return false;
        }
        const std::span<std::uint8_t> piece = Buffer.subspan(done, static_cast<std::size_t>(bytes));
        if (lcn < 0) {
            std::fill(piece.begin(), piece.end(), 0);
        } else if (!ReadLCN(static_cast<std::uint32_t>(n), piece, Depth + 1, lcn)) {
            if (Outcome != nullptr) {
                Outcome->ReadFailed = true;
            }
            return false;
        }
        done += static_cast<std::size_t>(bytes);
        VCN += static_cast<std::int64_t>(n);
        Count -= n;
    }
    return true;
}

bool TNTFSdrive::ReadExternalAttributeCompressed(std::span<const std::uint8_t> Record, TNTFSAttr Attr,
                                                 int Depth, TRecordBuf& Other, std::span<std::uint8_t> Buffer,
                                                 std::uint64_t Count, std::int64_t VCN,
                                                 TNTFSReadOutcome* Outcome) {
    const std::size_t unitBytes = static_cast<std::size_t>(UnitClusters) * BytesPerClus;
    std::vector<std::uint8_t> input(unitBytes);
    std::vector<std::uint8_t> output(unitBytes);
    std::int64_t unit = VCN - VCN % UnitClusters;
    std::uint64_t skip = static_cast<std::uint64_t>(VCN - unit);
    std::size_t done = 0;
    while (Count > 0) {
        // Gather the unit's clusters: stored ones are read, sparse ones zeroed. Stored clusters followed
        // by sparse ones make a compressed unit.
        std::uint32_t placed = 0;
        std::uint32_t stored = 0;
        bool sparseAfterData = false;
        bool allSparse = true;
        while (placed < UnitClusters) {
            const std::int64_t vcn = unit + placed;
            std::int64_t lcn = 0;
            std::uint64_t inRun = 0;
            TRunCursor cursor;
            if (!FindAttributeForVCN(Record, Attr, Depth, Other, vcn) ||
                !FindRun(Attr, lcn, inRun, cursor, vcn)) {
                break; // no run left: the unit ends early
            }
            const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(UnitClusters - placed, inRun));
            const std::span<std::uint8_t> piece = std::span(input).subspan(
                static_cast<std::size_t>(placed) * BytesPerClus, static_cast<std::size_t>(n) * BytesPerClus);
            if (lcn < 0) {
                if (placed > 0) {
                    sparseAfterData = true;
                } else if (n != UnitClusters) {
                    LogMsg(Format(
                        "TNTFSdrive.ReadExternalAttributeCompressed: Invalid LCN count value for sparse "
                        "compression unit: %d",
                        {n}));
                }
                std::fill(piece.begin(), piece.end(), 0);
            } else {
                if (!ReadLCN(n, piece, Depth + 1, lcn)) {
                    if (Outcome != nullptr) {
                        Outcome->ReadFailed = true;
                    }
                    return false;
                }
                allSparse = false;
                if (!sparseAfterData) {
                    stored += n;
                }
            }
            placed += n;
        }
        if (placed == 0) {
            if (Outcome != nullptr) {
                Outcome->Corrupt = true;
            }
            LogMsg(Format("TNTFSdrive.ReadExternalAttributeCompressed: no run for VCN %d", {unit}));
            return false;
        }
        std::fill(input.begin() + static_cast<std::ptrdiff_t>(placed) * BytesPerClus, input.end(), 0);
        if (sparseAfterData && stored > 0 && !allSparse) {
            std::size_t finalSize = 0;
            const bool decoded =
                ntfs::IsDecompressAvailable() &&
                ntfs::Lznt1Decompress(std::span(input).first(static_cast<std::size_t>(stored) * BytesPerClus),
                                      output, finalSize);
            if (!decoded) {
                LogMsg(Format(
                    "TNTFSdrive.ReadExternalAttributeCompressed: unit at VCN %d did not decode, copied "
                    "as stored",
                    {unit}));
                if (Outcome != nullptr && ntfs::IsDecompressAvailable()) {
                    Outcome->DecodeFailed = true;
                }
                output = input;
            }
        } else {
            output = input;
        }
        const std::uint64_t take = std::min<std::uint64_t>(Count, placed > skip ? placed - skip : 0);
        if (take == 0) {
            return false;
        }
        const std::size_t bytes = static_cast<std::size_t>(take) * BytesPerClus;
        if (bytes > Buffer.size() - done) {
            LogMsg(Format("TNTFSdrive.ReadExternalAttributeCompressed: Error filling buffer (moveclus: %d)",
                          {take}));
            return false;
        }
        std::copy_n(output.begin() + static_cast<std::ptrdiff_t>(skip) * BytesPerClus, bytes,
                    Buffer.begin() + static_cast<std::ptrdiff_t>(done));
        done += bytes;
        Count -= take;
        skip = 0;
        unit += UnitClusters;
    }
    return true;
}

bool TNTFSdrive::ReadLCN(std::uint32_t Count, std::span<std::uint8_t> Buffer, int Depth, std::int64_t LCN) {
    const std::uint64_t bytes =
        static_cast<std::uint64_t>(Count) * Boot.SectorsPerCluster * Boot.BytesPerSector;
    if (Buffer.size() < bytes) {
        LogMsg(Format("TNTFSdrive.ReadLCN: error: bufsize<bytestoread (%d<%d)", {Buffer.size(), bytes}));
        return false;
    }
    if (LCN < 0 || LCN > CountOfClusters || Count > static_cast<std::uint64_t>(CountOfClusters - LCN)) {
        LogMsg(Format("TNTFSdrive.ReadLCN: error: lcn+clustoread>volumesize (%d>%d)",
                      {LCN + static_cast<std::int64_t>(Count), CountOfClusters}));
        return false;
    }
    if (Count == 0) {
        return true;
    }
    if (SkipBadClusters && BadClusAttr) {
        TNTFSAttr bad = *BadClusAttr;
        std::int64_t badLcn = 0;
        std::uint64_t inRun = 0;
        TRunCursor cursor;
        bool hit = false;
        // The $BAD stream maps VCN = LCN: a stored run inside the request marks bad clusters.
        for (std::uint64_t c = 0; c < Count && !hit;) {
            const std::int64_t vcn = LCN + static_cast<std::int64_t>(c);
            if (!FindAttributeForVCN(BadClusRecord, bad, Depth + 1, BadClusExtRecord, vcn) ||
                !FindRun(bad, badLcn, inRun, cursor, vcn)) {
                break;
            }
            hit = badLcn >= 0;
            c += inRun;
        }
        if (hit) {
            LogMsg(Format("TNTFSdrive.ReadLCN: bad cluster in block-request at LCN %d ClusToRead %d",
                          {LCN, Count}));
            for (std::uint32_t c = 0; c < Count; ++c) {
                const std::int64_t cluster = LCN + c;
                const std::span<std::uint8_t> piece =
                    Buffer.subspan(static_cast<std::size_t>(c) * BytesPerClus, BytesPerClus);
                const bool good =
                    FindAttributeForVCN(BadClusRecord, bad, Depth + 1, BadClusExtRecord, cluster) &&
                    FindRun(bad, badLcn, inRun, cursor, cluster) && badLcn < 0;
                if (!good ||
                    !ReadSec(Boot.SectorsPerCluster, piece, true, cluster * Boot.SectorsPerCluster)) {
                    std::fill(piece.begin(), piece.end(), 0);
                }
            }
            return false;
        }
    }
    const std::uint64_t sectors = static_cast<std::uint64_t>(Count) * Boot.SectorsPerCluster;
    const std::int64_t first = LCN * Boot.SectorsPerCluster;
    for (std::uint64_t at = 0; at < sectors;) {
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(MaxSectorsPerRead, sectors - at));
        const std::span<std::uint8_t> piece =
            Buffer.subspan(static_cast<std::size_t>(at) * Boot.BytesPerSector,
                           static_cast<std::size_t>(n) * Boot.BytesPerSector);
        if (!ReadSec(n, piece, true, first + static_cast<std::int64_t>(at))) {
            LogMsg(Format("TNTFSdrive.ReadSec: error reading sector: %d, count: %d",
                          {first + static_cast<std::int64_t>(at), n}));
            return false;
        }
        at += n;
    }
    return true;
}

std::uint32_t TNTFSdrive::BlockReadAttribute(std::span<const std::uint8_t> Record, const TNTFSAttr& Attr,
                                             bool Decompress, bool UseAllocSize, std::int64_t Count,
                                             std::int64_t Offset, std::span<std::uint8_t> Buffer,
                                             TNTFSReadOutcome* Outcome) {
    if (Count <= 0 || Offset < 0) {
        return 0;
    }
    if (!Attr.NonResident) {
        const std::span<const std::uint8_t> value = Attr.Value();
        if (static_cast<std::uint64_t>(Offset) >= value.size()) {
            return 0;
        }
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(
            static_cast<std::uint64_t>(Count), value.size() - static_cast<std::size_t>(Offset)));
        if (n > Buffer.size()) {
            LogMsg(Format("TNTFSdrive.BlockReadAttribute: error in move to buffer (readbytes: %d)", {n}));
            return 0;
        }
        std::copy_n(value.begin() + Offset, n, Buffer.begin());
        return static_cast<std::uint32_t>(n);
    }
    if (BytesPerClus == 0) {
        return 0;
    }
    const std::int64_t limit = UseAllocSize ? Attr.AllocatedSize : Attr.DataSize;
    if (Offset >= limit) {
        if (Offset > limit) {
            LogMsg(Format("TNTFSdrive.BlockReadAttribute: error: dataoffset>=datasize (%d>=%d)",
                          {Offset, limit}));
        }
        return 0;
    }
    const std::int64_t n = std::min(Count, limit - Offset);
    if (n > static_cast<std::int64_t>(Buffer.size()) || n > static_cast<std::int64_t>(UINT32_MAX)) {
        LogMsg(Format("TNTFSdrive.BlockReadAttribute: error in move to buffer 2 (readbytes: %d)", {n}));
        return 0;
    }
    TRecordBuf other = NewRecordBuf();
    TNTFSReadOutcome local;
    TNTFSReadOutcome& outcome = Outcome != nullptr ? *Outcome : local;
    std::int64_t vcn = Offset / BytesPerClus;
    const auto r = static_cast<std::size_t>(Offset % BytesPerClus);
    std::size_t done = 0;
    const auto wanted = static_cast<std::size_t>(n);
    auto readOne = [&](std::int64_t Vcn) {
        return ReadExternalAttribute(Record, Attr, 0, Decompress, other, ClusBuf, 1, Vcn, &outcome);
    };
    if (ClusBuf.size() != BytesPerClus) {
        ClusBuf.assign(BytesPerClus, 0);
    }
    if (r > 0) {
        if (!readOne(vcn)) {
            return 0;
        }
        const std::size_t p = std::min<std::size_t>(wanted, BytesPerClus - r);
        std::copy_n(ClusBuf.begin() + static_cast<std::ptrdiff_t>(r), p, Buffer.begin());
        done += p;
        ++vcn;
    }
    const std::size_t whole = (wanted - done) / BytesPerClus;
    if (whole > 0) {
        const std::span<std::uint8_t> target = Buffer.subspan(done, whole * BytesPerClus);
        if (!ReadExternalAttribute(Record, Attr, 0, Decompress, other, target, whole, vcn, &outcome)) {
            std::fill(target.begin(), target.end(), 0);
            return static_cast<std::uint32_t>(done);
        }
        done += whole * BytesPerClus;
        vcn += static_cast<std::int64_t>(whole);
    }
    if (done < wanted) {
        if (!readOne(vcn)) {
            return static_cast<std::uint32_t>(done);
        }
        std::copy_n(ClusBuf.begin(), wanted - done, Buffer.begin() + static_cast<std::ptrdiff_t>(done));
        done = wanted;
    }
    return static_cast<std::uint32_t>(done);
}

std::optional<ntfs::TNTFSFileName>
TNTFSdrive::FindAttributeFileName(std::span<const std::uint8_t> Record) const {
    std::optional<ntfs::TNTFSFileName> posix;
    std::optional<ntfs::TNTFSFileName> dos;
    for (int i = 0;; ++i) {
        const std::optional<TNTFSAttr> attr = FindAttributeSimple(Record, ntfs::AttrFileName, i);
        if (!attr) {
            break;
        }
        std::optional<ntfs::TNTFSFileName> name = ntfs::TNTFSFileName::Parse(attr->Value());
        if (!name) {
            continue;
        }
        switch (name->Namespace) {
        case ntfs::NamespaceWin32:
        case ntfs::NamespaceWin32AndDos:
            return name;
        case ntfs::NamespacePosix:
            if (!posix) {
                posix = std::move(name);
            }
            break;
        default:
            if (!dos) {
                dos = std::move(name);
            }
            break;
        }
    }
    return posix ? posix : dos;
}

std::optional<ntfs::TNTFSFileName>
TNTFSdrive::FindAttributeFileNameByType(std::span<const std::uint8_t> Record, std::uint8_t Namespace) const {
    for (int i = 0;; ++i) {
        const std::optional<TNTFSAttr> attr = FindAttributeSimple(Record, ntfs::AttrFileName, i);
        if (!attr) {
            return std::nullopt;
        }
        std::optional<ntfs::TNTFSFileName> name = ntfs::TNTFSFileName::Parse(attr->Value());
        if (!name) {
            LogMsg("TNTFSdrive.FindAttributeFileNameByType: memory-error");
            continue;
        }
        if (name->Namespace == Namespace) {
            return name;
        }
    }
}

// ---- roots, columns, session -------------------------------------------------------------------------

void TNTFSdrive::CreateRootDirs() {
    auto make = [this](std::unique_ptr<TCustomDirectory>& Slot, const char* Title, std::uint64_t Ref) {
        if (Slot) {
            return;
        }
        auto directory = std::make_unique<TNTFSDirectory>();
        directory->Name = TranslateText(Title);
        directory->Drive = this;
        directory->MFTfileRef = Ref;
        Slot = std::move(directory);
    };
    make(RootDir, TRN("Root"), 5);
    make(DeletedDir, TRN("Deleted"), 5);
    make(LostDir, TRN("Lost"), 0);
    if (!OtherLostDir) {
        auto other = std::make_unique<TRawDirectory>();
        other->Name = TranslateText(TRN("Other Lost"));
        other->Drive = this;
        OtherLostDir = std::move(other);
    }
    make(SearchedDir, TRN("Searched"), 0);
    for (int index = 3; index <= RootCount; ++index) {
        if (!Root(index)->Children) {
            Root(index)->Children.emplace();
        }
    }
}

std::vector<TColumnInfo> TNTFSdrive::SetupColumns() const {
    using K = TColumnInfo::TKind;
    return {
        {TR("Name"), 150, K::Text, true},
        {TR("Size"), 60, K::Number, true},
        {TR("Date modified"), 100, K::DateTime, false},
        {TR("MFT entry"), 60, K::Number, true},
        {TR("Condition"), 60, K::Text, false},
        {TR("Type"), 100, K::Text, false},
        {TR("Date last accessed"), 100, K::DateTime, false},
        {TR("Date created"), 100, K::DateTime, false},
        {TR("Location"), 400, K::Text, false},
    };
}

std::u16string TNTFSdrive::GetInfoHeader() const {
    return Format(u"%-20.20s  %10.10s     %-16.16s  %15s  %-10.10s  %-20.20s  %-16.16s  %-16.16s",
                  {TR("Name"), TR("Size"), TR("Date modified"), TR("MFT entry"), TR("Condition"), TR("Type"),
                   TR("Date last accessed"), TR("Date created")});
}

void TNTFSdrive::Assign(const TCustomDrive& Source) {
    const auto* source = dynamic_cast<const TNTFSdrive*>(&Source);
    if (source == nullptr) {
        return;
    }
    TCustomDrive::Assign(Source);
    SkipBadClusters = source->SkipBadClusters;
    BytesPerFileRecord = source->BytesPerFileRecord;
    BytesPerIndexBlock = source->BytesPerIndexBlock;
    SecPerFileRecord = source->SecPerFileRecord;
    SecPerIndexBlock = source->SecPerIndexBlock;
    ClusPerIndexBlock = source->ClusPerIndexBlock;
    bootb = source->bootb;
    Boot = source->Boot;
    MFTRecord = source->MFTRecord; // a copy of the image: each drive owns its own
    BytesPerClus = source->BytesPerClus;
    CountOfClusters = source->CountOfClusters;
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
