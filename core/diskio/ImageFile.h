// The plain files behind disk images: opened for reading as regular files only, created without
// following links (mode 0644 at most), read and written at 64-bit offsets, and compared with other
// files and devices so an image never overwrites its own source.
#pragma once

#include "core/startup/Result.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace recovery {

class TImageFile {
public:
    TImageFile() = default;
    TImageFile(TImageFile&& Other) noexcept;
    TImageFile& operator=(TImageFile&& Other) noexcept;
    TImageFile(const TImageFile&) = delete;
    TImageFile& operator=(const TImageFile&) = delete;
    ~TImageFile();

    // An existing regular file (links are followed for reading), read-only and not exclusive.
    static Result<TImageFile> OpenRead(const std::filesystem::path& Path);
    // An existing regular file for reading and writing (the target of a restore); never a link.
    static Result<TImageFile> OpenReadWrite(const std::filesystem::path& Path);
    // A new file; with Replace an existing regular file (not a link) is truncated instead.
    static Result<TImageFile> Create(const std::filesystem::path& Path, bool Replace);

    bool IsOpen() const { return Fd >= 0; }
    void Close();
    // Bytes read at Offset (fewer at the end of the file), or -1 on an error.
    std::int64_t ReadAt(std::int64_t Offset, std::span<std::uint8_t> Buffer);
    // True when all bytes were written at Offset.
    bool WriteAt(std::int64_t Offset, std::span<const std::uint8_t> Buffer);
    // The file's size, or -1.
    std::int64_t Size();

private:
    explicit TImageFile(int Fd) : Fd(Fd) {}
    int Fd = -1;
};

// What a path is, without following a final link.
enum class TPathKind : std::uint8_t { Missing, Regular, Link, Directory, Device, Other };
TPathKind GetPathKind(const std::filesystem::path& Path);

// True when both paths name the same file or device node (after following links).
bool SameFile(const std::filesystem::path& A, const std::filesystem::path& B);

// True when the file system that would hold Target lies on the physical disk of the device node
// SourceNode (the node itself, one of its partitions, or its whole disk). False when unknown.
bool OnSamePhysicalDisk(const std::filesystem::path& Target, const std::filesystem::path& SourceNode);

} // namespace recovery
