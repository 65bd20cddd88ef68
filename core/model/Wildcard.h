// The wildcard test of the find dialog and of the lost-data searches' name mask: a whole name against a
// mask where "*" matches any run of characters (also none) and "?" exactly one.
#pragma once

#include <string_view>

namespace recovery {

// Letters compare exactly when CaseSensitive, else after upper-casing both (ASCII and Latin-1 letters).
bool MatchWildcard(std::u16string_view Name, std::u16string_view Mask, bool CaseSensitive);

} // namespace recovery
