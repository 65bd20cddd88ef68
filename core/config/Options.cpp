#include "core/config/Options.h"

namespace recovery {

TOptions::TOptions() {
    PhysDriveAccess[0] = true;
    PhysDriveAccess[1] = true;
    for (int disk = 128; disk <= 143; ++disk) {
        PhysDriveAccess[static_cast<std::size_t>(disk)] = true;
    }
}

std::vector<std::u16string> SplitMaskList(const std::u16string& Mask) {
    std::vector<std::u16string> patterns;
    std::size_t start = 0;
    while (start <= Mask.size()) {
        std::size_t end = Mask.find(u';', start);
        if (end == std::u16string::npos) {
            end = Mask.size();
        }
        std::size_t first = start;
        std::size_t last = end;
        while (first < last && Mask[first] <= u' ') {
            ++first;
        }
        while (last > first && Mask[last - 1] <= u' ') {
            --last;
        }
        if (last > first) {
            patterns.push_back(Mask.substr(first, last - first));
        }
        start = end + 1;
    }
    return patterns;
}

} // namespace recovery
