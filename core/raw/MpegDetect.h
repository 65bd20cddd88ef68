// The MPEG pieces of the raw scan that no fixed signature finds: MPEG audio frame headers (a run of three
// frames, each where the one before ends, starts an MP3) and MPEG-1/2 program streams (a pack followed
// by packets and another pack starts an MPG). Every read stays inside the bytes the scan passed.
#pragma once

#include <cstdint>
#include <span>

namespace recovery {

// The length in bytes of the MPEG audio frame whose header starts Data, or 0 when it is no valid header
// (Layer III of MPEG-2 and 2.5 has 576 samples a frame: 72000 * bitrate / rate).
std::uint32_t MpegAudioFrameLength(std::span<const std::uint8_t> Data);

// True when Data holds an ID3v1 tag: "TAG" and a title, artist and album whose unused bytes are zeros or
// blanks (more than 8 of them), within 128 bytes.
bool IsId3v1Tag(std::span<const std::uint8_t> Data);

} // namespace recovery
