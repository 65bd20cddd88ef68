#include "core/config/HashTable64.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <set>
#include <vector>

namespace recovery {
namespace {

using TValue = THashTable64::TValue;

constexpr std::int64_t Int64Max = std::numeric_limits<std::int64_t>::max();

// The slot as the documented formula computes it in doubles; exact enough for small keys.
std::uint32_t DoubleSlot(std::int64_t key, std::uint32_t capacity) {
    const double product = static_cast<double>(key) * THashTable64::HashFactor;
    return static_cast<std::uint32_t>(std::trunc((product - std::floor(product)) * capacity));
}

// The first count keys at or above from whose home slot is slot.
std::vector<std::int64_t> KeysWithHome(const THashTable64& table, std::uint32_t slot, std::size_t count,
                                       std::int64_t from = 0) {
    std::vector<std::int64_t> keys;
    for (std::int64_t key = from; keys.size() < count; ++key) {
        if (table.Hash(key) == slot) {
            keys.push_back(key);
        }
    }
    return keys;
}

TValue ValueFor(std::int64_t key) {
    return static_cast<TValue>(key % 1000000) + 7;
}

TEST(HashTable64, SmallKeysHashAsTheDocumentedFormula) {
    THashTable64 table;
    EXPECT_EQ(table.Capacity(), 256u);
    EXPECT_EQ(table.Hash(0), 0u);
    for (const std::int64_t capacity : {256, 512, 4096, 1 << 20}) {
        SCOPED_TRACE(capacity);
        table.SetCapacity(capacity);
        const auto slots = static_cast<std::uint32_t>(capacity);
        std::int64_t mismatches = 0;
        for (std::int64_t key = 0; key < 20000; ++key) {
            if (table.Hash(key) != DoubleSlot(key, slots)) {
                ++mismatches;
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(HashTable64, KeysFromTwoToThe53rdUpHashInsideAndSpread) {
    THashTable64 table;
    // Multiples of 2^53 are where a double product keeps no fraction at all; exact hashing still spreads
    // them over the table.
    std::set<std::uint32_t> slots;
    for (std::int64_t multiple = 1; multiple < 1024; ++multiple) {
        const std::uint32_t slot = table.Hash(multiple << 53);
        ASSERT_LT(slot, table.Capacity());
        slots.insert(slot);
    }
    EXPECT_GT(slots.size(), 200u);

    const std::vector<std::int64_t> keys = {std::int64_t{1} << 53,
                                            (std::int64_t{1} << 53) + 1,
                                            (std::int64_t{1} << 62) + 12345,
                                            Int64Max - 1,
                                            Int64Max,
                                            Int64Max & ~std::int64_t{0xFFFF}};
    for (const std::int64_t capacity : {1, 2, 256, 1 << 16}) {
        SCOPED_TRACE(capacity);
        THashTable64 sized;
        sized.SetCapacity(capacity);
        for (const std::int64_t key : keys) {
            EXPECT_LT(sized.Hash(key), sized.Capacity()) << key;
            sized.Add(key, ValueFor(key));
        }
        for (const std::int64_t key : keys) {
            EXPECT_EQ(sized.Find(key), ValueFor(key)) << key;
        }
        EXPECT_EQ(sized.Count(), keys.size());
    }
}

TEST(HashTable64, NegativeKeysAreRefusedButFindAnswersNothing) {
    THashTable64 table;
    table.Add(1, 11);
    for (const std::int64_t key :
         {std::int64_t{-1}, std::int64_t{-2}, std::numeric_limits<std::int64_t>::min()}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(table.Find(key), 0u);
        try {
            table.Hash(key);
            ADD_FAILURE() << "Hash accepted a negative key";
        } catch (const EHashTableError& error) {
            EXPECT_STREQ(error.what(), "Keys must be positive");
        }
        EXPECT_THROW(table.Add(key, 5), EHashTableError);
        EXPECT_THROW(table.Put(key, 5), EHashTableError);
        EXPECT_THROW(table.Remove(key), EHashTableError);
        EXPECT_EQ(table.Count(), 1u);
    }
    EXPECT_EQ(table.Find(1), 11u);
}

TEST(HashTable64, The205thKeyDoublesTheCapacityAndKeepsEveryKey) {
    THashTable64 table;
    // Spaced keys so that they are not simply the first 205 integers.
    const auto keyOf = [](std::int64_t index) { return index * 7919 + (std::int64_t{1} << 40); };
    for (std::int64_t index = 0; index < 204; ++index) {
        table.Add(keyOf(index), ValueFor(keyOf(index)));
    }
    EXPECT_EQ(table.Capacity(), 256u);
    table.Add(keyOf(204), ValueFor(keyOf(204)));
    EXPECT_EQ(table.Capacity(), 512u);
    EXPECT_EQ(table.Count(), 205u);
    for (std::int64_t index = 0; index <= 204; ++index) {
        EXPECT_EQ(table.Find(keyOf(index)), ValueFor(keyOf(index))) << index;
    }
}

TEST(HashTable64, RemovedKeyIsGoneWhileItsChainStillLeadsOn) {
    THashTable64 table;
    const std::vector<std::int64_t> chain = KeysWithHome(table, 17, 4);
    table.Add(chain[0], 100);
    table.Add(chain[1], 101);
    table.Add(chain[2], 102);

    EXPECT_EQ(table.Remove(chain[1]), 101u);
    EXPECT_EQ(table.Count(), 2u);
    EXPECT_EQ(table.Find(chain[1]), 0u);
    EXPECT_EQ(table.Find(chain[2]), 102u);
    EXPECT_EQ(table.Cursor(), 19u);
    EXPECT_EQ(table.Remove(chain[1]), 0u);
    EXPECT_EQ(table.Count(), 2u);

    // The deleted slot is reused by the next key of the chain.
    table.Add(chain[3], 103);
    EXPECT_EQ(table.Find(chain[3]), 103u);
    EXPECT_EQ(table.Cursor(), 18u);
    EXPECT_EQ(table.Find(chain[0]), 100u);
}

TEST(HashTable64, ProbingWrapsFromTheLastSlotToTheFirst) {
    THashTable64 table;
    const std::vector<std::int64_t> chain = KeysWithHome(table, 255, 2);
    table.Add(chain[0], 1);
    table.Add(chain[1], 2);
    EXPECT_EQ(table.Find(chain[1]), 2u);
    EXPECT_EQ(table.Cursor(), 0u);
    EXPECT_EQ(table.Current(), 2u);
}

TEST(HashTable64, PutReplacesWhileAddStoresDuplicates) {
    THashTable64 table;
    table.Put(42, 1);
    table.Put(42, 2);
    EXPECT_EQ(table.Count(), 1u);
    EXPECT_EQ(table.Find(42), 2u);

    table.Add(43, 10);
    table.Add(43, 20);
    EXPECT_EQ(table.Count(), 3u);
    EXPECT_EQ(table.Find(43), 10u);
    EXPECT_EQ(table.Remove(43), 10u);
    EXPECT_EQ(table.Find(43), 20u);

    table.Add(44, 1) = 99;
    EXPECT_EQ(table.Find(44), 99u);
}

TEST(HashTable64, SetCapacityRefusesWhatCannotHoldTheEntries) {
    struct TCase {
        const char* Name;
        std::int64_t Entries;
        std::int64_t Capacity;
        bool Accepted;
    };
    const TCase cases[] = {
        {"same capacity", 100, 256, true},
        {"smaller, fits", 101, 128, true}, // 101 < round(102.4)
        {"smaller, at the load limit", 102, 128, false},
        {"larger", 100, 1024, true},
        {"one slot", 0, 1, true},
        {"zero", 0, 0, false},
        {"negative", 0, -256, false},
        {"not a power of two", 0, 300, false},
        {"above the limit", 0, THashTable64::CapacityLimit + 1, false},
        {"next power above the limit", 0, 1 << 27, false},
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Name);
        THashTable64 table;
        for (std::int64_t key = 0; key < row.Entries; ++key) {
            table.Add(key * 3, ValueFor(key));
        }
        if (row.Accepted) {
            table.SetCapacity(row.Capacity);
            EXPECT_EQ(table.Capacity(), static_cast<std::uint32_t>(row.Capacity));
        } else {
            try {
                table.SetCapacity(row.Capacity);
                ADD_FAILURE() << "capacity accepted";
            } catch (const EHashTableError& error) {
                EXPECT_STREQ(error.what(), "Invalid capacity");
            }
            EXPECT_EQ(table.Capacity(), 256u);
        }
        EXPECT_EQ(table.Count(), static_cast<std::uint64_t>(row.Entries));
        for (std::int64_t key = 0; key < row.Entries; ++key) {
            EXPECT_EQ(table.Find(key * 3), ValueFor(key)) << key;
        }
    }
}

TEST(HashTable64, IterationVisitsEveryEntryOnceInSlotOrder) {
    THashTable64 table;
    EXPECT_EQ(table.First(), 0u);
    EXPECT_EQ(table.Next(), 0u);

    std::multiset<TValue> expected;
    for (std::int64_t key = 0; key < 300; ++key) {
        table.Add(key * 1000003, ValueFor(key));
        expected.insert(ValueFor(key));
    }
    for (std::int64_t key = 0; key < 300; key += 10) {
        expected.erase(expected.find(table.Remove(key * 1000003)));
    }

    std::multiset<TValue> seen;
    std::uint64_t previous = 0;
    bool first = true;
    for (TValue value = table.First(); value != 0; value = table.Next()) {
        EXPECT_TRUE(first || table.Cursor() > previous);
        EXPECT_EQ(table.Current(), value);
        previous = table.Cursor();
        first = false;
        seen.insert(value);
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(table.Current(), 0u);
    EXPECT_EQ(table.Next(), 0u);
}

TEST(HashTable64, ClearEmptiesTheTableAndKeepsItUsable) {
    THashTable64 table;
    for (std::int64_t key = 0; key < 500; ++key) {
        table.Add(key, ValueFor(key));
    }
    const std::uint32_t capacity = table.Capacity();
    table.Clear();
    EXPECT_EQ(table.Count(), 0u);
    EXPECT_EQ(table.Capacity(), capacity);
    EXPECT_EQ(table.First(), 0u);
    for (std::int64_t key = 0; key < 500; ++key) {
        EXPECT_EQ(table.Find(key), 0u) << key;
    }
    table.Add(5, 55);
    EXPECT_EQ(table.Find(5), 55u);
    EXPECT_EQ(table.Count(), 1u);
}

} // namespace
} // namespace recovery
