// The raw backup format of encrypted NTFS files (the export an encrypted file is saved as, NAME.$efs):
// its fixed headers built byte by byte, and on Windows the raw import that re-creates the encrypted
// file from such an export through the system's raw-encrypted-file calls, bound at run time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace recovery::ntfs {

// Data blocks carry at most this many bytes of the encrypted stream.
constexpr std::uint32_t EfsBlockBytes = 65536;
constexpr std::size_t EfsBlockHeaderBytes = 470;
// The largest $EFS metadata an export takes.
constexpr std::int64_t EfsMaxMetadataBytes = 65536;

// File header (20 bytes): 0x100, "ROBS" in UTF-16LE, 8 zero bytes.
std::vector<std::uint8_t> EfsFileHeader();
// Metadata stream header (30 bytes) and the metadata block header (16 bytes) for Length bytes of $EFS.
std::vector<std::uint8_t> EfsMetadataHeaders(std::uint32_t Length);
// The data stream header (42 bytes) naming "::$DATA".
std::vector<std::uint8_t> EfsDataStreamHeader();
// The 470-byte header of data block Number carrying Bytes bytes.
std::vector<std::uint8_t> EfsDataBlockHeader(std::uint32_t Number, std::uint32_t Bytes);

// Whether this system re-creates encrypted files from their raw export (the calls could be bound).
bool IsEfsRawImportAvailable();
// Imports the export SourceFile as the encrypted file TargetFile; the bytes handed to the system, 0 on
// failure (Error then says why, in the user's language).
std::uint64_t EfsWriteRaw(const std::filesystem::path& SourceFile, const std::filesystem::path& TargetFile,
                          std::u16string& Error);

} // namespace recovery::ntfs
