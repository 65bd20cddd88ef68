// fuzz_replay TARGET INPUT...: feeds every file given and every file below the folders given (in name order)
// through the fuzz entry TARGET, or through every entry with TARGET "all", in a plain sanitizer build. A
// fault stops the program with the sanitizer's report after the name of the input that caused it.
#include "fuzz/ReplayEntries.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<std::filesystem::path> InputsOf(const std::vector<std::filesystem::path>& Folders) {
    std::vector<std::filesystem::path> inputs;
    for (const std::filesystem::path& folder : Folders) {
        std::error_code error;
        if (std::filesystem::is_regular_file(folder, error)) {
            inputs.push_back(folder);
            continue;
        }
        if (!std::filesystem::is_directory(folder, error)) {
            continue;
        }
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file() && entry.path().filename().string().front() != '.' &&
                entry.path().extension() != ".md") {
                inputs.push_back(entry.path());
            }
        }
    }
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

std::vector<std::uint8_t> ReadAll(const std::filesystem::path& File) {
    std::ifstream in(File, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: fuzz_replay TARGET|all INPUT...\n");
        return 1;
    }
    const std::string target = argv[1];
    std::vector<recovery::fuzz::TReplayEntry> entries;
    for (const recovery::fuzz::TReplayEntry& entry : recovery::fuzz::ReplayEntries()) {
        if (target == "all" || entry.Name == target) {
            entries.push_back(entry);
        }
    }
    if (entries.empty()) {
        std::fprintf(stderr, "fuzz_replay: no entry %s\n", target.c_str());
        return 1;
    }
    const std::vector<std::filesystem::path> inputs = InputsOf({argv + 2, argv + argc});
    for (const recovery::fuzz::TReplayEntry& entry : entries) {
        for (const std::filesystem::path& input : inputs) {
            std::printf("%s < %s\n", entry.Name.c_str(), input.string().c_str());
            std::fflush(stdout);
            const std::vector<std::uint8_t> bytes = ReadAll(input);
            entry.Entry(bytes.data(), bytes.size());
        }
    }
    std::printf("fuzz_replay: %zu inputs through %zu entries\n", inputs.size(), entries.size());
    return 0;
}
