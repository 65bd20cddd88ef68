#include "core/config/HashTable.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace recovery {
namespace {

using TValue = THashTable::TValue;

constexpr std::int32_t Int32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t Int32Min = std::numeric_limits<std::int32_t>::min();

std::uint32_t DoubleSlot(std::int32_t key, std::uint32_t capacity) {
    const double product = static_cast<double>(key) * THashTable::HashFactor;
    return static_cast<std::uint32_t>(std::trunc((product - std::floor(product)) * capacity));
}

std::vector<std::int32_t> KeysWithHome(const THashTable& table, std::uint32_t slot, std::size_t count) {
    std::vector<std::int32_t> keys;
    for (std::int32_t key = 0; keys.size() < count; ++key) {
        if (table.Hash(key) == slot) {
            keys.push_back(key);
        }
    }
    return keys;
}

TValue ValueFor(std::int32_t key) {
    return static_cast<TValue>(key) + 7;
}

TEST(HashTable, KeysHashAsTheDocumentedFormula) {
    THashTable table;
    EXPECT_EQ(table.Capacity(), 256u);
    EXPECT_EQ(table.Hash(0), 0u);
    // Capacities need not be powers of two in this table.
    for (const std::int64_t capacity : {256, 1000, 4099}) {
        SCOPED_TRACE(capacity);
        table.SetCapacity(capacity);
        const auto slots = static_cast<std::uint32_t>(capacity);
        int mismatches = 0;
        for (std::int32_t key = 0; key < 20000; ++key) {
            if (table.Hash(key) != DoubleSlot(key, slots)) {
                ++mismatches;
            }
        }
        EXPECT_EQ(mismatches, 0);
        EXPECT_LT(table.Hash(Int32Max), slots);
    }
}

TEST(HashTable, NegativeKeysRaiseEverywhere) {
    THashTable table;
    table.Add(Int32Max, 11);
    for (const std::int32_t key : {-1, -2, Int32Min}) {
        SCOPED_TRACE(key);
        try {
            table.Find(key);
            ADD_FAILURE() << "Find accepted a negative key";
        } catch (const EHashTableError& error) {
            EXPECT_STREQ(error.what(), "Keys must be positive");
        }
        EXPECT_THROW(table.Hash(key), EHashTableError);
        EXPECT_THROW(table.Add(key, 5), EHashTableError);
        EXPECT_THROW(table.Put(key, 5), EHashTableError);
        EXPECT_THROW(table.Remove(key), EHashTableError);
        EXPECT_EQ(table.Count(), 1u);
    }
    EXPECT_EQ(table.Find(Int32Max), 11u);
}

TEST(HashTable, The205thKeyDoublesTheCapacityAndKeepsEveryKey) {
    THashTable table;
    for (std::int32_t key = 0; key < 204; ++key) {
        table.Add(key * 101, ValueFor(key));
    }
    EXPECT_EQ(table.Capacity(), 256u);
    table.Add(204 * 101, ValueFor(204));
    EXPECT_EQ(table.Capacity(), 512u);
    EXPECT_EQ(table.Count(), 205u);
    for (std::int32_t key = 0; key <= 204; ++key) {
        EXPECT_EQ(table.Find(key * 101), ValueFor(key)) << key;
    }
}

TEST(HashTable, RemovedKeyIsGoneWhileItsChainStillLeadsOn) {
    THashTable table;
    const std::vector<std::int32_t> chain = KeysWithHome(table, 40, 3);
    table.Add(chain[0], 100);
    table.Add(chain[1], 101);
    table.Add(chain[2], 102);
    EXPECT_EQ(table.Remove(chain[0]), 100u);
    EXPECT_EQ(table.Find(chain[0]), 0u);
    EXPECT_EQ(table.Find(chain[2]), 102u);
    EXPECT_EQ(table.Cursor(), 42u);
    EXPECT_EQ(table.Count(), 2u);
}

TEST(HashTable, ProbingWrapsModuloACapacityThatIsNoPowerOfTwo) {
    THashTable table;
    table.SetCapacity(1000);
    const std::vector<std::int32_t> chain = KeysWithHome(table, 999, 2);
    table.Add(chain[0], 1);
    table.Add(chain[1], 2);
    EXPECT_EQ(table.Find(chain[1]), 2u);
    EXPECT_EQ(table.Cursor(), 0u);
}

TEST(HashTable, PutReplacesWhileAddStoresDuplicates) {
    THashTable table;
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
}

TEST(HashTable, SetCapacityRefusesWhatCannotHoldTheEntries) {
    struct TCase {
        const char* Name;
        std::int32_t Entries;
        std::int64_t Capacity;
        bool Accepted;
    };
    const TCase cases[] = {
        {"same capacity", 100, 256, true},
        {"smaller, fits", 79, 100, true}, // 79 < round(80)
        {"smaller, at the load limit", 80, 100, false},
        {"not a power of two", 10, 300, true},
        {"zero", 0, 0, false},
        {"negative", 0, -1, false},
        {"above the limit", 0, THashTable::CapacityLimit + 1, false},
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Name);
        THashTable table;
        for (std::int32_t key = 0; key < row.Entries; ++key) {
            table.Add(key * 5, ValueFor(key));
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
        EXPECT_EQ(table.Count(), static_cast<std::uint32_t>(row.Entries));
        for (std::int32_t key = 0; key < row.Entries; ++key) {
            EXPECT_EQ(table.Find(key * 5), ValueFor(key)) << key;
        }
    }
}

TEST(HashTable, IterationVisitsEveryEntryOnceAndClearEmpties) {
    THashTable table;
    EXPECT_EQ(table.First(), 0u);
    std::multiset<TValue> expected;
    for (std::int32_t key = 0; key < 300; ++key) {
        table.Add(key * 7, ValueFor(key));
        expected.insert(ValueFor(key));
    }
    std::multiset<TValue> seen;
    for (TValue value = table.First(); value != 0; value = table.Next()) {
        EXPECT_EQ(table.Current(), value);
        seen.insert(value);
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(table.Next(), 0u);

    table.Clear();
    EXPECT_EQ(table.Count(), 0u);
    EXPECT_EQ(table.First(), 0u);
    EXPECT_EQ(table.Find(7), 0u);
}

// Texts chosen for their 131-hash: digits of the wanted hash in base 131 give it without wrap-around.
const std::string WrapsToMinus5 = "\x0eL@sp";  // 2^32 - 5
const std::string HashIsInt32Min = "\x07& 9|"; // 2^31
const std::string HashIsInt32Max = "\x07& 9{"; // 2^31 - 1

TEST(StringTable, HashIsTheAbsolute131Hash) {
    struct TCase {
        std::string Text;
        std::int32_t Key;
    };
    const TCase cases[] = {
        {"", 0},
        {"a", 97},
        {"ab", 97 * 131 + 98},
        {"\xFF", 255}, // bytes count unsigned
        {WrapsToMinus5, 5},
        {HashIsInt32Max, Int32Max},
        {HashIsInt32Min, Int32Max}, // no 32-bit absolute value: saturated
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Text);
        EXPECT_EQ(TStringTable::HashOf(row.Text), row.Key);
    }
}

TEST(StringTable, TextsSharingAHashAreEachFoundByTheirOwnText) {
    TStringTable table;
    // Pairs with one key: 65 * 131 + 200 = 66 * 131 + 69; 5 and |-5|; 2^31 saturated onto 2^31 - 1.
    const std::vector<std::string> texts = {"A\xC8",        "BE",           "\x05", WrapsToMinus5,
                                            HashIsInt32Max, HashIsInt32Min, "plain"};
    for (std::size_t index = 0; index < texts.size(); ++index) {
        table.Add(texts[index], 1000 + index);
    }
    EXPECT_EQ(table.Count(), texts.size());
    for (std::size_t index = 0; index < texts.size(); ++index) {
        SCOPED_TRACE(index);
        TStringNode* node = nullptr;
        ASSERT_TRUE(table.Find(texts[index], node));
        EXPECT_EQ(node->Text, texts[index]);
        EXPECT_EQ(table.ValueOf(texts[index]), 1000 + index);
    }
    // A leading NUL byte leaves the hash as it is, so this text meets both nodes of its key and neither.
    TStringNode* node = nullptr;
    EXPECT_FALSE(table.Find(std::string("\0BE", 3), node));
    EXPECT_EQ(node, nullptr);
    EXPECT_EQ(table.ValueOf("absent"), 0u);
}

TEST(StringTable, GrowsIteratesAndClears) {
    TStringTable table;
    std::multiset<TValue> expected;
    for (std::size_t index = 0; index < 1000; ++index) {
        table.Add("text-" + std::to_string(index), index + 1);
        expected.insert(index + 1);
    }
    EXPECT_EQ(table.Count(), 1000u);
    EXPECT_GE(table.Capacity(), 1251u);
    for (std::size_t index = 0; index < 1000; ++index) {
        EXPECT_EQ(table.ValueOf("text-" + std::to_string(index)), index + 1) << index;
    }

    std::multiset<TValue> seen;
    for (TValue value = table.First(); value != 0; value = table.Next()) {
        ASSERT_NE(table.CurrentNode(), nullptr);
        EXPECT_EQ(table.Current(), value);
        EXPECT_EQ(table.CurrentNode()->Value, value);
        seen.insert(value);
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(table.CurrentNode(), nullptr);

    table.Clear();
    EXPECT_EQ(table.Count(), 0u);
    EXPECT_EQ(table.ValueOf("text-1"), 0u);
    EXPECT_EQ(table.First(), 0u);
    table.Add("again", 9);
    EXPECT_EQ(table.ValueOf("again"), 9u);
}

TEST(StringTable, SecondAddOfATextIsMetAfterTheFirst) {
    TStringTable table;
    table.Add("same", 1);
    TStringNode& second = table.Add("same", 2);
    EXPECT_EQ(second.Value, 2u);
    EXPECT_EQ(table.Count(), 2u);
    EXPECT_EQ(table.ValueOf("same"), 1u);
}

} // namespace
} // namespace recovery
