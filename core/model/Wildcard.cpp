#include "core/model/Wildcard.h"

#include <cstddef>

namespace recovery {

namespace {

char16_t Upper(char16_t C) {
    if ((C >= u'a' && C <= u'z') || (C >= 0xE0 && C <= 0xFE && C != 0xF7)) {
        return static_cast<char16_t>(C - 0x20);
    }
    return C == 0xFF ? char16_t{0x178} : C;
}

} // namespace

bool MatchWildcard(std::u16string_view Name, std::u16string_view Mask, bool CaseSensitive) {
    const auto same = [CaseSensitive](char16_t A, char16_t B) {
        return CaseSensitive ? A == B : Upper(A) == Upper(B);
    };
    // Left to right; at a "*" the rest of the mask is tried against every tail of the name, shortest skip
    // first. Going back only to the latest "*" gives the same answer in linear steps per star.
    std::size_t n = 0;
    std::size_t m = 0;
    std::size_t starMask = std::u16string_view::npos;
    std::size_t starName = 0;
    while (n < Name.size()) {
        if (m < Mask.size() && Mask[m] == u'*') {
            starMask = m++;
            starName = n;
        } else if (m < Mask.size() && (Mask[m] == u'?' || same(Mask[m], Name[n]))) {
            ++m;
            ++n;
        } else if (starMask != std::u16string_view::npos) {
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < Mask.size() && Mask[m] == u'*') {
        ++m;
    }
    return m == Mask.size();
}

} // namespace recovery
