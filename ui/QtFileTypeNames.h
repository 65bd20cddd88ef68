// The file-type port on the desktop: the shared MIME database's readable name of a file type, which
// the raw scan's type folders carry beside their extension.
#pragma once

#include "core/startup/FileTypeNames.h"

namespace recovery::ui {

class TQtFileTypeNames : public IFileTypeNames {
public:
    std::u16string TypeName(const std::u16string& Extension) override;
};

} // namespace recovery::ui
