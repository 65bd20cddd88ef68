// The LZNT1 decoder runs for every 16-cluster unit of every compressed file that is saved: its rate in
// MB/s of decoded data over 64 KiB units of text, log lines, record-structured binary data and a mix
// with incompressible stretches (stored chunks), encoded beforehand by the tests' encoder.
#include "core/ntfs/Lznt1.h"
#include "tests/support/Lznt1Encoder.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t UnitSize = 65536;
constexpr std::size_t Units = 16;

// Prose-like text: words of a vocabulary of 600 drawn with a skew towards the frequent ones, sentences
// and line breaks, which LZNT1 brings to about half its size.
std::vector<std::uint8_t> Text(std::mt19937& Random) {
    std::vector<std::string> words;
    for (int i = 0; i < 600; ++i) {
        std::string word;
        const int length = 2 + static_cast<int>(Random() % 5) + static_cast<int>(Random() % 5);
        for (int j = 0; j < length; ++j) {
            word += "etaoinshrdlcumwfgypbvkjxqz"[Random() % (j % 2 == 0 ? 26 : 12)];
        }
        words.push_back(word);
    }
    std::string text;
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    while (text.size() < UnitSize) {
        const double pick = uniform(Random);
        text += words[static_cast<std::size_t>(pick * pick * pick * static_cast<double>(words.size()))];
        text += Random() % 12 == 0 ? (Random() % 4 == 0 ? ".\n" : ". ") : " ";
    }
    return {text.begin(), text.begin() + UnitSize};
}

std::vector<std::uint8_t> Log(std::mt19937& Random) {
    std::string text;
    static const char* const levels[] = {"INFO", "INFO", "INFO", "WARN", "DEBUG"};
    for (unsigned line = 0; text.size() < UnitSize; ++line) {
        text += "2026-12-25 10:" + std::to_string(10 + line / 60 % 50) + ":" +
                std::to_string(10 + line % 50) + " " + levels[Random() % 5] + " worker-" +
                std::to_string(Random() % 8) + " request " + std::to_string(100000 + line) + " served in " +
                std::to_string(Random() % 900) + " ms\n";
    }
    return {text.begin(), text.begin() + UnitSize};
}

// Fixed-size records of small counters, flags and a name: the shape of tables and program data.
std::vector<std::uint8_t> Records(std::mt19937& Random) {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t id = 0; bytes.size() < UnitSize; ++id) {
        const std::uint32_t fields[] = {id, id * 3 + 7, static_cast<std::uint32_t>(Random() % 256), 0,
                                        static_cast<std::uint32_t>(Random() % 4)};
        for (const std::uint32_t field : fields) {
            for (int i = 0; i < 4; ++i) {
                bytes.push_back(static_cast<std::uint8_t>(field >> (8 * i)));
            }
        }
        const std::string name = "item_" + std::to_string(id % 97);
        bytes.insert(bytes.end(), name.begin(), name.end());
        bytes.resize(bytes.size() + (32 - name.size()), 0);
    }
    bytes.resize(UnitSize);
    return bytes;
}

std::vector<std::uint8_t> Mixed(std::mt19937& Random) {
    std::vector<std::uint8_t> bytes = Text(Random);
    for (std::size_t at = 0; at < UnitSize; at += 4 * 4096) {
        for (std::size_t i = 0; i < 4096; ++i) {
            bytes[at + i] = static_cast<std::uint8_t>(Random());
        }
    }
    return bytes;
}

void Decode(benchmark::State& State, std::vector<std::uint8_t> (*Make)(std::mt19937&)) {
    std::mt19937 random(7);
    std::vector<std::vector<std::uint8_t>> streams;
    std::size_t compressed = 0;
    for (std::size_t unit = 0; unit < Units; ++unit) {
        streams.push_back(recovery::test::Lznt1Encode(Make(random)));
        compressed += streams.back().size();
    }
    std::vector<std::uint8_t> out(UnitSize);
    for (auto _ : State) {
        for (const auto& stream : streams) {
            std::size_t finalSize = 0;
            const bool ok = recovery::ntfs::Lznt1Decompress(stream, out, finalSize);
            benchmark::DoNotOptimize(ok);
            benchmark::DoNotOptimize(out.data());
            if (!ok || finalSize != UnitSize) {
                State.SkipWithError("a unit did not decode");
                return;
            }
        }
    }
    const double bytes = static_cast<double>(State.iterations()) * static_cast<double>(Units * UnitSize);
    State.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    State.counters["MB/s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
    State.counters["ratio"] = static_cast<double>(compressed) / static_cast<double>(Units * UnitSize);
}

void BM_Lznt1Text(benchmark::State& State) {
    Decode(State, Text);
}
void BM_Lznt1Log(benchmark::State& State) {
    Decode(State, Log);
}
void BM_Lznt1Records(benchmark::State& State) {
    Decode(State, Records);
}
void BM_Lznt1Mixed(benchmark::State& State) {
    Decode(State, Mixed);
}

} // namespace

BENCHMARK(BM_Lznt1Text);
BENCHMARK(BM_Lznt1Log);
BENCHMARK(BM_Lznt1Records);
BENCHMARK(BM_Lznt1Mixed);
BENCHMARK_MAIN();
