// Our own WAV file writer for audio tracks: a RIFF file of form "WAVE" with an 18-byte "fmt " chunk
// (PCM, 2 channels, 44100 Hz, 16 bits) and a "data" chunk of the raw CD-DA sectors, whose sizes are
// written when the file is finished. The file is created as every saved file is (new, no links).
#pragma once

#include "core/model/SaveFiles.h"

#include <cstdint>
#include <filesystem>

namespace recovery {

class TWavWriter {
public:
    static constexpr std::size_t HeaderBytes = 46;
    static constexpr std::uint64_t MaxDataBytes = 0x100000000ull - HeaderBytes;

    bool CreateWaveFile(const std::filesystem::path& FileName);
    // The bytes written to the data chunk: all of Count, or 0 without an open file, on a failed write or
    // when the data would pass MaxDataBytes.
    std::size_t Write(const std::uint8_t* Buffer, std::size_t Count);
    // Writes the chunk sizes and closes the file.
    bool FinalizeFileWrite();

    std::uint64_t DataBytes = 0;

private:
    TSaveFile File;
    bool Open = false;
};

} // namespace recovery
