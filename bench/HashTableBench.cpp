// The 64-bit hash table indexes signatures and the clusters a lost-data scan meets, often millions of
// keys: its add and find rates beside std::unordered_map's, for the same keys in the same run.
#include <benchmark/benchmark.h>
#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "core/config/HashTable64.h"

namespace {

std::vector<std::int64_t> Keys(std::size_t Count) {
    std::mt19937_64 random(42);
    std::vector<std::int64_t> keys(Count);
    for (auto& key : keys) {
        key = static_cast<std::int64_t>(random() >> 1);
    }
    return keys;
}

void BM_HashTable64AddFind(benchmark::State& State) {
    const auto keys = Keys(static_cast<std::size_t>(State.range(0)));
    for (auto _ : State) {
        recovery::THashTable64 table;
        for (const auto key : keys) {
            table.Add(key, static_cast<std::uintptr_t>(key) | 1);
        }
        std::uintptr_t sum = 0;
        for (const auto key : keys) {
            sum += table.Find(key);
        }
        benchmark::DoNotOptimize(sum);
    }
    State.SetItemsProcessed(State.iterations() * State.range(0));
}

void BM_UnorderedMapAddFind(benchmark::State& State) {
    const auto keys = Keys(static_cast<std::size_t>(State.range(0)));
    for (auto _ : State) {
        std::unordered_map<std::int64_t, std::uintptr_t> table;
        for (const auto key : keys) {
            table.emplace(key, static_cast<std::uintptr_t>(key) | 1);
        }
        std::uintptr_t sum = 0;
        for (const auto key : keys) {
            sum += table.find(key)->second;
        }
        benchmark::DoNotOptimize(sum);
    }
    State.SetItemsProcessed(State.iterations() * State.range(0));
}

} // namespace

BENCHMARK(BM_HashTable64AddFind)->Arg(10000)->Arg(1000000);
BENCHMARK(BM_UnorderedMapAddFind)->Arg(10000)->Arg(1000000);
BENCHMARK_MAIN();
