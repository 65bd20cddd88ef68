// An emulated CD/DVD disc in a drive, behind the SCSI pass-through port: a layout of sessions of tracks
// (a data track is an ISO file at a chosen LBA, an audio track a PCM pattern whose byte k is k mod 251),
// answered through READ CAPACITY(10), READ TOC formats 0 and 2, READ(10), READ(12) and READ CD. Sectors
// outside every track and the layout's unreadable ranges fail with a MEDIUM ERROR; commands over
// MaxTransfer bytes are refused. Every command is recorded. No GoogleTest here: test builds of
// recovery-cli link this file to open a layout file (RECOVERY_TEST_CD_LAYOUT, see ParseCdLayout).
//
// In a test: TEmulatedCdLayout layout; layout.Sessions = {{{DataTrack("a.iso", 0)}}, {{AudioTrack(300,
// 20000)}}}; then TEmulatedCdDrive (EmulatedCdDrive.h) puts it under a real TLocalDevice.
#pragma once

#include "core/diskio/Device.h"
#include "core/diskio/ScsiTransport.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace recovery::test {

struct TEmulatedCdTrack {
    bool Audio = false;
    std::int64_t StartLba = -1; // -1: right behind the previous track
    std::int64_t Sectors = 0;   // 0 for a data track: the ISO file's whole sectors
    std::filesystem::path IsoFile;
    std::int64_t FirstFileSector = 0; // the file's sector at StartLba
    std::vector<std::uint8_t> Data;   // filled from IsoFile when the drive is made
    std::uint8_t Number = 0;          // set when the drive is made: 1, 2, ... over all sessions
};

struct TEmulatedCdSession {
    std::vector<TEmulatedCdTrack> Tracks;
    std::int64_t LeadOut = -1; // the session's lead-out (A2); -1: behind its last track
};

struct TEmulatedCdLayout {
    std::vector<TEmulatedCdSession> Sessions;
    std::int64_t TotalSectors = 0; // the capacity; 0: behind the last track
    std::vector<TBadRange> Unreadable;
    bool Dvd = false; // READ TOC format 2 is refused, as a DVD drive does
    // Answers given as they are instead of the layout's TOC (damaged or hostile TOCs).
    std::optional<std::vector<std::uint8_t>> RawToc;
    std::optional<std::vector<std::uint8_t>> RawFullToc;
};

TEmulatedCdTrack DataTrack(const std::filesystem::path& IsoFile, std::int64_t StartLba = -1,
                           std::int64_t Sectors = 0, std::int64_t FirstFileSector = 0);
TEmulatedCdTrack AudioTrack(std::int64_t Sectors, std::int64_t StartLba = -1);

// A layout from text, one statement a line ('#' starts a comment):
//   session                          starts a session
//   data PATH [at LBA] [sectors N] [from S]   a data track of an ISO file (a relative PATH from Folder),
//                                    its sector S at LBA
//   audio SECTORS [at LBA]           an audio track of the k mod 251 pattern
//   leadout LBA                      the current session's lead-out
//   unreadable FIRST LAST            a range that fails with a medium error
//   total SECTORS | dvd | rawtoc HEX | rawfulltoc HEX
// False with the reason in Error on a line it cannot read.
bool ParseCdLayout(const std::string& Text, const std::filesystem::path& Folder, TEmulatedCdLayout& Layout,
                   std::string& Error);

class TEmulatedCd final : public IScsiTransport {
public:
    struct TRecord {
        std::vector<std::uint8_t> Cdb;
        std::size_t DataSize = 0;
    };

    // Reads the ISO files, numbers the tracks and places those without a start; false with Error.
    bool Load(TEmulatedCdLayout NewLayout, std::string& Error);
    const TEmulatedCdLayout& Layout() const { return Disc; }
    std::int64_t Capacity() const { return Total; }

    // The byte at Offset of an audio sector Lba of a track starting at TrackStart.
    static std::uint8_t AudioByte(std::int64_t TrackStart, std::int64_t Lba, std::size_t Offset);
    std::vector<std::uint8_t> TocBytes(bool Msf) const;
    std::vector<std::uint8_t> FullTocBytes() const;

    TScsiReply Execute(const TScsiRequest& Request) override;
    std::uint32_t MaximumTransferLength() override { return MaxTransfer; }

    std::uint32_t MaxTransfer = 65536;
    std::vector<TRecord> Commands;

private:
    const TEmulatedCdTrack* TrackOf(std::int64_t Lba) const;
    bool Unreadable(std::int64_t Lba) const;

    TEmulatedCdLayout Disc;
    std::int64_t Total = 0;
};

} // namespace recovery::test
