// The table of fuzz entries fuzz_replay can feed inputs through: every fuzz_<name>.cpp of this folder,
// compiled with its entry renamed, so one plain program holds them all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace recovery::fuzz {

struct TReplayEntry {
    std::string Name;
    int (*Entry)(const std::uint8_t* Data, std::size_t Size);
};

const std::vector<TReplayEntry>& ReplayEntries();

} // namespace recovery::fuzz
