// The table of contents of a CD or DVD as a device keeps it: TDevice::TocData holds the answer of READ
// TOC format 0 (LBA addresses) and TDevice::FullTocData the answer of format 2 (the full TOC, MSF), each
// as the drive sends it, zero-padded. This unit builds both from a list of tracks (image files as CDs,
// tests) and cuts a drive's answer to what really arrived.
//
// TocData (804 bytes): 0-1 data length, big-endian, counting from byte 2 (2 + 8 x descriptors); 2 first
// track; 3 last track; from 4 on descriptors of 8 bytes: 0 reserved, 1 ADR << 4 | Control (Control 0x04
// = data track), 2 track number (0xAA = the lead-out, always the last descriptor), 3 reserved, 4-7 start
// LBA, big-endian. At most 100 descriptors (99 tracks and the lead-out).
//
// FullTocData (1104 bytes): 0-1 data length (2 + 11 x descriptors); 2 first session; 3 last session; from
// 4 on descriptors of 11 bytes: 0 session, 1 ADR << 4 | Control, 2 TNO (0), 3 POINT, 4-6 ATIME (0), 7
// zero, 8-10 PMIN PSEC PFRAME. Per session, POINT 0xA0 (PMIN = its first track, PSEC = disc type), 0xA1
// (PMIN = its last track), 0xA2 (PMIN/PSEC/PFRAME = the session's lead-out), then one descriptor per track
// (POINT = track number, P-MSF = its start). MSF = LBA + 150 frames, 75 frames a second.
//
// In a test: TCdTocLayout layout; layout.Tracks = {{1, 1, CdControlData, 0}, {2, 2, CdControlData, 96}};
// layout.SessionLeadOuts = {57, 138}; layout.LeadOutLba = 138; FillTocData(layout, device.TocData);
// FillFullTocData(layout, device.FullTocData).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace recovery {

constexpr std::size_t CdTocBytes = 804;
constexpr std::size_t CdFullTocBytes = 1104;
constexpr std::size_t CdTocDescriptorBytes = 8;
constexpr std::size_t CdFullTocDescriptorBytes = 11;
constexpr std::size_t CdMaxTocDescriptors = 100;
constexpr std::uint8_t CdControlAudio = 0x00;
constexpr std::uint8_t CdControlData = 0x04;
constexpr std::uint8_t CdAdrPosition = 0x10; // ADR 1: the Q channel holds the position
constexpr std::uint8_t CdLeadOutTrack = 0xAA;

struct TCdTocTrack {
    std::uint8_t Session = 1;
    std::uint8_t Number = 1;
    std::uint8_t Control = CdControlData;
    std::int64_t StartLba = 0;
};

struct TCdTocLayout {
    std::vector<TCdTocTrack> Tracks;           // in track order, sessions ascending
    std::vector<std::int64_t> SessionLeadOuts; // lead-out LBA of session 1, 2, ...
    std::int64_t LeadOutLba = 0;               // the disc's end (TotalSec)
};

// MSF of an LBA (150 frames of lead-in before LBA 0); false when it does not fit three bytes (M <= 255).
bool CdLbaToMsf(std::int64_t Lba, std::array<std::uint8_t, 3>& Msf);
// LBA of an MSF; all zero gives 0.
std::int64_t CdMsfToLba(std::uint8_t Minute, std::uint8_t Second, std::uint8_t Frame);

// Writes the layout as a READ TOC format 0 answer; false (and all zero) when it has no track, more
// than 99 tracks, or a start outside 0 .. 2^32 - 1.
bool FillTocData(const TCdTocLayout& Layout, std::span<std::uint8_t, CdTocBytes> TocData);
// Writes the layout as a full TOC; false (and all zero) when it does not fit 100 descriptors or an address
// has no MSF form (a DVD-sized medium, which then has only TocData).
bool FillFullTocData(const TCdTocLayout& Layout, std::span<std::uint8_t, CdFullTocBytes> FullTocData);

// Cuts a READ TOC answer to the Received bytes that arrived: the data length is lowered to them, to the
// buffer and to whole descriptors of DescriptorSize (at most 100), and everything behind is zeroed.
// Returns the data length kept (0 when not even the header arrived, and then all is zero).
std::size_t ClampTocAnswer(std::span<std::uint8_t> Answer, std::size_t Received, std::size_t DescriptorSize);

} // namespace recovery
