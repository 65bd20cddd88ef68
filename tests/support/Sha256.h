// SHA-256 in the test process, for comparing saved or read bytes with a manifest without starting
// sha256sum for every file (Sha256Of in ImageBuilder.h hashes a file through sha256sum).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace recovery::test {

// The digest as 64 lower-case hex digits.
std::string Sha256Hex(const std::uint8_t* Data, std::size_t Size);
std::string Sha256Hex(const std::vector<std::uint8_t>& Bytes);
std::string Sha256Hex(std::string_view Bytes);

} // namespace recovery::test
