#include "core/ntfs/NTFSStream.h"

#include "core/ntfs/NTFSFile.h"
#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>

namespace recovery {

namespace {

constexpr std::uint8_t RecordSignature[4] = {'F', 'I', 'L', 'E'};

// The longest piece one call reads: Done is 32-bit.
constexpr std::int64_t MaxPiece = std::numeric_limits<std::uint32_t>::max();

} // namespace

TNTFSStream::TNTFSStream(TNTFSdrive& Drive, const TNTFSFile& File) : Drive(Drive), NtfsFile(File) {
    State.MFTfileRef = File.MFTfileRef;
    State.MFTsec = File.MFTsec;
    State.RawClus = File.RawClus;
    State.Size = std::max<std::int64_t>(File.Size, 0);
}

bool TNTFSStream::Fail(std::string Why, bool Device) {
    DeviceFailed = DeviceFailed || Device;
    LogMsg(Format("TNTFSStream.Read: %s (MFT file ref %d, position %d): %s",
                  {NtfsFile.GetName(), State.MFTfileRef, State.Position, Why}));
    Fault = std::move(Why);
    return false;
}

bool TNTFSStream::ReadData(std::int64_t Count, bool Decompress, std::uint32_t& Done,
                           std::span<std::uint8_t> Buffer) {
    Done = 0;
    Fault.clear();
    DeviceFailed = false;
    if (State.Position >= State.Size) {
        return State.Position == State.Size;
    }
    Count =
        std::min({Count, State.Size - State.Position, static_cast<std::int64_t>(Buffer.size()), MaxPiece});
    if (Count <= 0) {
        return true;
    }
    try {
        if (Drive.BytesPerFileRecord == 0) {
            return Fail("the volume is not mounted", false);
        }
        // The record is read again for every piece: a stream may live across a rescan of the volume.
        Record.assign(Drive.BytesPerFileRecord, 0);
        Other.assign(Drive.BytesPerFileRecord, 0);
        if (!NtfsFile.ReadOwnRecord(Record)) {
            return Fail("the file's MFT record cannot be read", true);
        }
        if (std::memcmp(Record.data(), RecordSignature, sizeof RecordSignature) != 0) {
            return Fail("the file's MFT record does not start with FILE", false);
        }
        const std::optional<ntfs::TNTFSAttr> data = Drive.FindAttribute(Record, ntfs::AttrData, 0, 0, Other);
        if (!data) {
            return Fail("the file's MFT record has no unnamed data attribute", false);
        }
        const bool useAllocSize = data->NonResident && State.Size == data->AllocatedSize;
        TNTFSReadOutcome outcome;
        Done = Drive.BlockReadAttribute(Record, *data, Decompress, useAllocSize, Count, State.Position,
                                        Buffer.first(static_cast<std::size_t>(Count)), &outcome);
        Done = static_cast<std::uint32_t>(std::min<std::int64_t>(Done, Count));
        const std::int64_t start = State.Position;
        State.Position += Done;
        if (outcome.DecodeFailed) {
            ++DecodeFailures;
            LogMsg(
                Format("TNTFSStream.ReadData: %s: a compressed unit between bytes %d and %d did not decode "
                       "and is delivered as stored",
                       {NtfsFile.GetName(), start, start + Count}));
        }
        if (outcome.ReadFailed) {
            return Fail(Format("a device read failed after byte %d", {State.Position}), true);
        }
        if (outcome.Corrupt) {
            return Fail(Format("the run list does not lead to the data after byte %d", {State.Position}),
                        false);
        }
        if (Done < Count) {
            return Fail(Format("the data attribute ends at byte %d, before the file's size %d",
                               {State.Position, State.Size}),
                        false);
        }
        return true;
    } catch (const std::exception& error) {
        Done = 0;
        return Fail(Format("EXCEPTION occured %s", {error.what()}), false);
    }
}

bool TNTFSStream::ReadRawData(std::int64_t Count, std::uint32_t& Done, std::span<std::uint8_t> Buffer) {
    Done = 0;
    Fault.clear();
    DeviceFailed = false;
    if (State.Position == State.Size) {
        return true;
    }
    if (State.Position > State.Size) {
        return false;
    }
    const std::uint32_t bytesPerClus = Drive.BytesPerClus;
    if (bytesPerClus == 0) {
        return Fail("the volume is not mounted", false);
    }
    Count =
        std::min({Count, State.Size - State.Position, static_cast<std::int64_t>(Buffer.size()), MaxPiece});
    try {
        std::int64_t cluster = State.Position / bytesPerClus;
        std::size_t inCluster = static_cast<std::size_t>(State.Position % bytesPerClus);
        while (Count > 0) {
            // The volume's clusters only: RawClus comes from a scan and is not trusted.
            if (State.RawClus < 0 || State.RawClus >= Drive.CountOfClusters ||
                cluster >= Drive.CountOfClusters - State.RawClus) {
                return Fail(Format("cluster %d lies outside the volume", {State.RawClus + cluster}), false);
            }
            const std::int64_t lcn = State.RawClus + cluster;
            std::span<std::uint8_t> target = Buffer.subspan(Done);
            std::size_t piece = 0;
            if (inCluster == 0 && Count >= bytesPerClus) {
                // Whole clusters straight into the buffer, as far as the volume goes.
                const std::int64_t whole =
                    std::min<std::int64_t>(Count / bytesPerClus, Drive.CountOfClusters - lcn);
                piece = static_cast<std::size_t>(whole) * bytesPerClus;
                if (!Drive.ReadLCN(static_cast<std::uint32_t>(whole), target.first(piece), 0, lcn)) {
                    return Fail(Format("clusters %d..%d cannot be read", {lcn, lcn + whole - 1}), true);
                }
                cluster += whole;
            } else {
                ClusBuf.resize(bytesPerClus);
                if (!Drive.ReadLCN(1, ClusBuf, 0, lcn)) {
                    return Fail(Format("cluster %d cannot be read", {lcn}), true);
                }
                piece = std::min<std::size_t>(static_cast<std::size_t>(Count), bytesPerClus - inCluster);
                std::memcpy(target.data(), ClusBuf.data() + inCluster, piece);
                inCluster = 0;
                ++cluster;
            }
            Done += static_cast<std::uint32_t>(piece);
            State.Position += static_cast<std::int64_t>(piece);
            Count -= static_cast<std::int64_t>(piece);
        }
        return true;
    } catch (const std::exception& error) {
        return Fail(Format("EXCEPTION occured %s", {error.what()}), false);
    }
}

std::size_t TNTFSStream::Read(std::span<std::uint8_t> Buffer) {
    std::uint32_t done = 0;
    const auto count = static_cast<std::int64_t>(std::min<std::size_t>(Buffer.size(), MaxPiece));
    if (State.RawClus != 0) {
        ReadRawData(count, done, Buffer);
    } else {
        ReadData(count, true, done, Buffer);
    }
    return done;
}

std::int64_t TNTFSStream::Seek(std::int64_t Offset, int Origin) {
    std::int64_t base = 0;
    if (Origin == 1) {
        base = State.Position;
    } else if (Origin == 2) {
        if (Offset == 0) {
            return State.Size;
        }
        base = State.Size;
    }
    // Offsets that would overflow are refused like any other target outside the file.
    if ((Offset > 0 && base > std::numeric_limits<std::int64_t>::max() - Offset) ||
        (Offset < 0 && base < std::numeric_limits<std::int64_t>::min() - Offset)) {
        return State.Position;
    }
    const std::int64_t target = base + Offset;
    if (target != State.Position && target >= 0 && target < State.Size) {
        State.Position = target;
    }
    return State.Position;
}

} // namespace recovery
