// A walk of a ZIP archive from its first local header to its end-of-central-directory record: it gives
// the archive's true size and the names of its entries (the raw scan recognises Office documents by
// them). Only an end record that closes this archive counts, so a stored archive inside does not end it.
#pragma once

#include "core/raw/FileEnds.h"

#include <cstdint>
#include <string>
#include <vector>

namespace recovery {

struct TZipFileItem {
    std::vector<std::uint8_t> Header; // the 46 bytes of the central-directory file header
    std::string Name, Extra, Comment;
};

class TZipFile {
public:
    static constexpr std::size_t ChunkBytes = 0x40000;
    static constexpr std::int64_t DefaultMaxSize = 0x1000000;

    // Walks the archive Read delivers (StreamSize bytes at most); true when its end was found, within
    // MaxSize. ArchiveSize and Items are valid then.
    bool Analyse(const TFileReader& Read, std::int64_t StreamSize);

    std::vector<TZipFileItem> Items;
    std::vector<std::uint8_t> EndRecord; // the first 20 bytes of the end record
    std::string ArchiveComment;
    std::int64_t ArchiveSize = 0;
    std::int64_t MaxSize = DefaultMaxSize;

private:
    bool EndRecordCloses(const TFileReader& Read, std::int64_t Pos, std::span<const std::uint8_t> Record);
};

} // namespace recovery
