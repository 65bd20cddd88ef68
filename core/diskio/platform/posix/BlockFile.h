// One open device node of a Linux disk back-end and the sector transfers through it. The node stays
// open for one device and mode; block devices bypass the page cache where the kernel lets them, and
// every transfer moves whole pieces of at most 2 MiB through one page-aligned buffer.
#pragma once

#include "core/diskio/platform/posix/UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace recovery {

// The largest piece of one read or write call.
constexpr std::size_t TransferBufferSize = 2 * 1024 * 1024;

// Memory aligned for O_DIRECT transfers (the page size covers every logical block size up to 4 KiB).
class TAlignedBuffer {
public:
    static constexpr std::size_t Alignment = 4096;
    explicit TAlignedBuffer(std::size_t Size);

    std::uint8_t* Data() const { return Memory.get(); }
    std::size_t Size() const { return Memory ? Bytes : 0; }
    bool Valid() const { return Memory != nullptr; }

private:
    struct TFree {
        void operator()(std::uint8_t* Pointer) const { std::free(Pointer); }
    };
    std::unique_ptr<std::uint8_t, TFree> Memory;
    std::size_t Bytes = 0;
};

enum class TOpenMode : std::uint8_t { Read, ReadWrite };

class TBlockFile {
public:
    // Whether the open node is the one of device Number in Mode.
    bool Serves(int Number, TOpenMode Mode) const {
        return Fd.Valid() && Number == OpenNumber && Mode == OpenMode;
    }
    // Opens Path for device Number, closing what was open. Block devices are opened with O_DIRECT when
    // UseDirectIO is set, and buffered when the kernel refuses that; everything else is buffered.
    // ExtraFlags are added to the open flags (O_NONBLOCK for CD/DVD drives). On failure Errno is set.
    bool Open(int Number, const std::string& Path, TOpenMode Mode, bool UseDirectIO, int ExtraFlags,
              int& Errno);
    void Close();

    int Get() const { return Fd.Get(); }
    bool Direct() const { return DirectIO; }
    const std::string& Path() const { return NodePath; }

    // Reads or writes exactly Size bytes at Offset, through short transfers and interrupted calls. A
    // direct transfer the kernel refuses as misaligned is repeated buffered. Error names the failure.
    bool ReadAt(std::uint8_t* Data, std::size_t Size, std::uint64_t Offset, std::string& Error);
    bool WriteAt(const std::uint8_t* Data, std::size_t Size, std::uint64_t Offset, std::string& Error);

private:
    bool ReopenBuffered();
    // Repeats Step(done) until Size bytes moved: EINTR is retried, EINVAL of a direct transfer falls back
    // to buffered, and 0 bytes (the end of the device) or any other error fails.
    template <typename TStep> bool Transfer(std::size_t Size, std::string& Error, TStep Step);

    TUniqueFd Fd;
    int OpenNumber = -1;
    TOpenMode OpenMode = TOpenMode::Read;
    int OpenFlags = 0;
    bool DirectIO = false;
    std::string NodePath;
};

// Reads Count sectors of BytesPerSector bytes from Sector on into Out, piece by piece through Buffer.
// Fails when Out is smaller than the run, the run's byte position overflows, or any piece is short.
// LogName starts the log line of a failure ("TPDiskIO.ReadSectors").
bool ReadSectorRun(TBlockFile& File, TAlignedBuffer& Buffer, std::uint32_t BytesPerSector,
                   std::uint32_t Count, std::span<std::uint8_t> Out, std::int64_t Sector,
                   std::string_view LogName);
// The same for a write, which must also end within the device's TotalSectors: an image file standing
// in for a node would otherwise grow. The data reaches the device before it returns true.
bool WriteSectorRun(TBlockFile& File, TAlignedBuffer& Buffer, std::uint32_t BytesPerSector,
                    std::int64_t TotalSectors, std::uint32_t Count, std::span<const std::uint8_t> In,
                    std::int64_t Sector, std::string_view LogName);

} // namespace recovery
