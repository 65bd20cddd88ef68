// A read-only stream over an NTFS file's unnamed data stream, for the viewer and for saving: each read
// goes through the file's own MFT record, read afresh every time, so resident, sparse, fragmented and
// compressed data come out as the volume presents them; a file known only by its first cluster
// (RawClus) is read as contiguous clusters. A read that fails delivers nothing of the failed part.
#pragma once

#include "core/ntfs/NTFSdrive.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace recovery {

class TNTFSFile;

// The position record of one stream, copied from the file when the stream is made.
struct TNTFSStreamState {
    std::uint64_t MFTfileRef = 0;
    std::int64_t MFTsec = 0;
    std::int64_t RawClus = 0;
    std::int64_t Position = 0; // next byte to read
    std::int64_t Size = 0;     // the file's Size
};

class TNTFSStream {
public:
    TNTFSStream(TNTFSdrive& Drive, const TNTFSFile& File);

    // Up to Buffer.size() bytes from Position (decoded when the file is compressed); fewer only at the
    // end of the file or on a failure (Failed() then says why).
    std::size_t Read(std::span<std::uint8_t> Buffer);
    // Origin 0 from the start, 1 from Position, 2 from Size; Seek(0, 2) answers Size without moving. A
    // target below 0 or at or beyond Size is refused; returns the position.
    std::int64_t Seek(std::int64_t Offset, int Origin);

    // Up to Count bytes through the file's record into Buffer (Done of them delivered, Position moved
    // by Done). True when all Count bytes (cut at Size) came and no read failed; a unit that did not
    // decode is delivered as stored and only noted (DecodeFailed).
    bool ReadData(std::int64_t Count, bool Decompress, std::uint32_t& Done, std::span<std::uint8_t> Buffer);
    // The same from the clusters at RawClus on; the bytes of a cluster that could not be read are not
    // delivered.
    bool ReadRawData(std::int64_t Count, std::uint32_t& Done, std::span<std::uint8_t> Buffer);

    bool Failed() const { return !Fault.empty(); }
    // The device failed (or a cluster of the bad-cluster list was met), as opposed to damaged metadata.
    bool ReadFailed() const { return DeviceFailed; }
    // Compressed units that did not decode and came back as stored, over the stream's life.
    int DecodeFailed() const { return DecodeFailures; }

    TNTFSdrive& Drive;
    const TNTFSFile& NtfsFile;
    TNTFSStreamState State;
    // Why the last read ended early ("" while the stream is good).
    std::string Fault;

private:
    bool Fail(std::string Why, bool Device);

    bool DeviceFailed = false;
    int DecodeFailures = 0;
    TRecordBuf Record;
    TRecordBuf Other;
    std::vector<std::uint8_t> ClusBuf;
};

} // namespace recovery
