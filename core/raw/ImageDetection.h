// Corrects the length of a saved raw image file whose format tells where the image data ends: TIFF by
// its directories (strips, tiles, thumbnail, directories and their values), Canon CRW by its heap's
// trailing table, Sigma X3F by its section directory, Fujifilm RAF by the header's offsets. The file
// is only ever shortened.
#pragma once

#include "core/raw/FileEnds.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace recovery {

class TImageDetection {
public:
    // Examines FileName when its extension is exactly ".TIF", ".CRW", ".X3F" or ".RAF" and cuts it at
    // the end found, when that lies inside the file.
    void finishFile(const std::filesystem::path& FileName);

    // The end of the image data of a file of Size bytes, or -1 when it cannot be told.
    std::int64_t TiffEnd(const TFileReader& Read, std::int64_t Size);
    std::int64_t CrwEnd(const TFileReader& Read, std::int64_t Size);
    std::int64_t X3fEnd(const TFileReader& Read, std::int64_t Size);
    std::int64_t RafEnd(const TFileReader& Read, std::int64_t Size);

    std::int64_t EndPos = -1;

private:
    bool ParseIFD(const TFileReader& Read, std::int64_t Size, int Level, std::int64_t Offset, int ParentTag);
    void CanonJpegEnd(const TFileReader& Read, std::int64_t Size, std::int64_t At);

    bool LittleEndian = true;
};

} // namespace recovery
