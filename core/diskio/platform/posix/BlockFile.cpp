#include "core/diskio/platform/posix/BlockFile.h"

#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace recovery {

namespace {

constexpr std::uint64_t MaxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());

int OpenNode(const std::string& Path, int Flags) {
    int fd = -1;
    do {
        fd = ::open(Path.c_str(), Flags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The byte span of a run, or false when the buffer cannot hold it or its end lies beyond off_t.
bool RunBytes(std::uint32_t BytesPerSector, std::uint32_t Count, std::size_t Available, std::int64_t Sector,
              std::uint64_t& Offset, std::uint64_t& Length, std::string_view LogName) {
    if (BytesPerSector == 0 || BytesPerSector > TransferBufferSize) {
        LogMsg(Format("%s: no usable sector size (%d)", {LogName, BytesPerSector}));
        return false;
    }
    Length = std::uint64_t{Count} * BytesPerSector;
    if (Length > Available) {
        LogMsg(Format("%s: buffer of %d bytes is too small for %d sectors of %d bytes",
                      {LogName, static_cast<unsigned long long>(Available), Count, BytesPerSector}));
        return false;
    }
    if (Sector < 0 || static_cast<std::uint64_t>(Sector) > MaxOffset / BytesPerSector) {
        LogMsg(Format("%s: sector %d is outside the device", {LogName, static_cast<long long>(Sector)}));
        return false;
    }
    Offset = static_cast<std::uint64_t>(Sector) * BytesPerSector;
    if (Length > MaxOffset - Offset) {
        LogMsg(
            Format("%s: run at sector %d is outside the device", {LogName, static_cast<long long>(Sector)}));
        return false;
    }
    return true;
}

} // namespace

TAlignedBuffer::TAlignedBuffer(std::size_t Size) : Bytes(Size) {
    // aligned_alloc needs a size that is a multiple of the alignment.
    const std::size_t rounded = (Size + Alignment - 1) / Alignment * Alignment;
    if (rounded != 0) {
        Memory.reset(static_cast<std::uint8_t*>(std::aligned_alloc(Alignment, rounded)));
    }
}

bool TBlockFile::Open(int Number, const std::string& Path, TOpenMode Mode, bool UseDirectIO, int ExtraFlags,
                      int& Errno) {
    Close();
    int flags = (Mode == TOpenMode::Read ? O_RDONLY : O_RDWR) | O_CLOEXEC | ExtraFlags;
    struct stat info {};
    const bool blockDevice = ::stat(Path.c_str(), &info) == 0 && S_ISBLK(info.st_mode);
    int fd = -1;
    bool direct = false;
    if (blockDevice && UseDirectIO) {
        fd = OpenNode(Path, flags | O_DIRECT);
        direct = fd >= 0;
        // Some block drivers refuse O_DIRECT; they are read through the page cache instead.
        if (fd < 0 && errno != EINVAL) {
            Errno = errno;
            return false;
        }
    }
    if (fd < 0) {
        fd = OpenNode(Path, flags);
    }
    if (fd < 0) {
        Errno = errno;
        return false;
    }
    Fd.Reset(fd);
    OpenNumber = Number;
    OpenMode = Mode;
    OpenFlags = flags;
    DirectIO = direct;
    NodePath = Path;
    Errno = 0;
    return true;
}

void TBlockFile::Close() {
    Fd.Reset();
    OpenNumber = -1;
    DirectIO = false;
    NodePath.clear();
}

bool TBlockFile::ReopenBuffered() {
    const int fd = OpenNode(NodePath, OpenFlags);
    if (fd < 0) {
        return false;
    }
    Fd.Reset(fd);
    DirectIO = false;
    LogMsg(Format("TBlockFile: %s refuses direct transfers, reading through the page cache", {NodePath}));
    return true;
}

template <typename TStep> bool TBlockFile::Transfer(std::size_t Size, std::string& Error, TStep Step) {
    std::size_t done = 0;
    while (done < Size) {
        const ssize_t moved = Step(done);
        if (moved < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EINVAL && DirectIO && ReopenBuffered()) {
                continue;
            }
            Error = std::strerror(errno);
            return false;
        }
        if (moved == 0) {
            Error = "end of device";
            return false;
        }
        done += static_cast<std::size_t>(moved);
    }
    return true;
}

bool TBlockFile::ReadAt(std::uint8_t* Data, std::size_t Size, std::uint64_t Offset, std::string& Error) {
    return Transfer(Size, Error, [&](std::size_t Done) {
        return ::pread(Fd.Get(), Data + Done, Size - Done, static_cast<off_t>(Offset + Done));
    });
}

bool TBlockFile::WriteAt(const std::uint8_t* Data, std::size_t Size, std::uint64_t Offset,
                         std::string& Error) {
    return Transfer(Size, Error, [&](std::size_t Done) {
        return ::pwrite(Fd.Get(), Data + Done, Size - Done, static_cast<off_t>(Offset + Done));
    });
}

bool ReadSectorRun(TBlockFile& File, TAlignedBuffer& Buffer, std::uint32_t BytesPerSector,
                   std::uint32_t Count, std::span<std::uint8_t> Out, std::int64_t Sector,
                   std::string_view LogName) {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    if (!Buffer.Valid() || !RunBytes(BytesPerSector, Count, Out.size(), Sector, offset, length, LogName)) {
        return false;
    }
    // Whole sectors per piece, so every piece starts on a sector boundary as O_DIRECT requires.
    const std::uint64_t piece = std::min(Buffer.Size(), TransferBufferSize) / BytesPerSector * BytesPerSector;
    std::uint64_t done = 0;
    while (done < length) {
        const auto bytes = static_cast<std::size_t>(std::min(piece, length - done));
        std::string error;
        if (!File.ReadAt(Buffer.Data(), bytes, offset + done, error)) {
            LogMsg(Format("%s: read error at sector %d (%d bytes): %s",
                          {LogName, static_cast<unsigned long long>((offset + done) / BytesPerSector),
                           static_cast<unsigned long long>(bytes), error}));
            return false;
        }
        std::memcpy(Out.data() + done, Buffer.Data(), bytes);
        done += bytes;
    }
    return true;
}

bool WriteSectorRun(TBlockFile& File, TAlignedBuffer& Buffer, std::uint32_t BytesPerSector,
                    std::int64_t TotalSectors, std::uint32_t Count, std::span<const std::uint8_t> In,
                    std::int64_t Sector, std::string_view LogName) {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    if (!Buffer.Valid() || !RunBytes(BytesPerSector, Count, In.size(), Sector, offset, length, LogName)) {
        return false;
    }
    if (TotalSectors < 0 || Sector > TotalSectors ||
        Count > static_cast<std::uint64_t>(TotalSectors - Sector)) {
        LogMsg(
            Format("%s: %d sectors at sector %d run past the end of the device (%d sectors)",
                   {LogName, Count, static_cast<long long>(Sector), static_cast<long long>(TotalSectors)}));
        return false;
    }
    const std::uint64_t piece = std::min(Buffer.Size(), TransferBufferSize) / BytesPerSector * BytesPerSector;
    std::uint64_t done = 0;
    while (done < length) {
        const auto bytes = static_cast<std::size_t>(std::min(piece, length - done));
        std::memcpy(Buffer.Data(), In.data() + done, bytes);
        std::string error;
        if (!File.WriteAt(Buffer.Data(), bytes, offset + done, error)) {
            LogMsg(Format("%s: write error at sector %d (%d bytes): %s",
                          {LogName, static_cast<unsigned long long>((offset + done) / BytesPerSector),
                           static_cast<unsigned long long>(bytes), error}));
            return false;
        }
        done += bytes;
    }
    // A write reports success only once the device has the data; files and devices without a cache
    // to flush answer EINVAL.
    if (::fdatasync(File.Get()) != 0 && errno != EINVAL) {
        LogMsg(Format("%s: flushing the written sectors failed: %s", {LogName, std::strerror(errno)}));
        return false;
    }
    return true;
}

} // namespace recovery
