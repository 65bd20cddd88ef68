// The file-type port: the desktop's readable name of a file type given by its extension ("JPG" ->
// "JPEG image"). The raw scan names its type folders with it; without a port (the command line, whose
// output folders scripts rely on) the folders keep the bare extension.
#pragma once

#include <string>

namespace recovery {

class IFileTypeNames {
public:
    virtual ~IFileTypeNames() = default;
    // The type name of a normal file with this extension (no dot), or empty when the desktop knows none.
    virtual std::u16string TypeName(const std::u16string& Extension) = 0;
};

} // namespace recovery
