// Fuzzes the typed formatter with the input as a pattern (as a translated text may hold any), in its
// 8-bit and its 16-bit form, against arguments of every kind: a stray or cut placeholder, an index or
// "*" past the arguments, or a huge width must neither fail nor read an argument that was not given.
#include "core/startup/Format.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    if (Size > 4096) {
        return 0;
    }
    const std::string_view pattern(reinterpret_cast<const char*>(Data), Size);
    std::u16string wide(Size / 2, u'\0');
    for (std::size_t i = 0; i < wide.size(); ++i) {
        wide[i] = static_cast<char16_t>(Data[2 * i] | Data[2 * i + 1] << 8);
    }
    const std::string text8 = "text";
    const std::u16string text16 = u"\u00e4\u00f6\u00fc";
    const std::string none = recovery::Format(pattern);
    const std::string some = recovery::Format(pattern, {-1, 4294967295u, -5LL, 3.25, text8, text16, nullptr});
    const std::u16string wideSome = recovery::Format(std::u16string_view(wide), {7, text16, 1e300, text8});
    // All fields of one call stay within 1 MiB together.
    if (none.size() > 2 * 1024 * 1024 + Size || some.size() > 2 * 1024 * 1024 + Size ||
        wideSome.size() > 2 * 1024 * 1024 + Size) {
        std::abort();
    }
    return 0;
}
