// Whole-file reads and writes for the configuration files of the program (OEM configuration, language
// files, options): reads are capped so that a huge or endless file cannot exhaust memory, and writes go
// to a temporary file that replaces the old one only once it is complete.
#pragma once

#include "core/startup/Result.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace recovery {

// Configuration and language files are small; anything beyond this is refused as garbage.
inline constexpr std::size_t MaxConfigFileBytes = 16u * 1024u * 1024u;

// The bytes of a regular file, at most MaxBytes of them. NotFound when it cannot be opened, Corrupt
// when it is not a regular file or too large, IoError when reading fails.
Result<std::string> ReadConfigFile(const std::filesystem::path& Path,
                                   std::size_t MaxBytes = MaxConfigFileBytes);

// Writes Bytes to "<Path>.tmp-<pid>", readable and writable by the owner only, and renames it over Path.
Result<void> WriteFileReplacing(const std::filesystem::path& Path, std::string_view Bytes);

// 16-bit text of a file's bytes: UTF-16LE or UTF-16BE by their byte-order mark, UTF-8 with or without
// one; without a mark, text whose odd bytes are mostly zero is taken as UTF-16LE.
std::u16string DecodeTextBytes(std::string_view Bytes);

// The longest prefix of Text of at most MaxBytes bytes that does not cut a UTF-8 sequence.
std::string_view CutUtf8(std::string_view Text, std::size_t MaxBytes);

} // namespace recovery
