#include "core/config/HashTable.h"

#include <cmath>
#include <limits>

namespace recovery {

namespace {

// floor(2^64 * (sqrt 5 - 1) / 2): HashFactor as a 64-bit binary fraction.
constexpr std::uint64_t HashFactorFixed = 0x9E3779B97F4A7C15u;

constexpr std::uint64_t Low32 = 0xFFFFFFFFu;

} // namespace

std::uint32_t MultiplicativeSlot(std::uint64_t key, std::uint32_t capacity) {
    // The fraction f = frac(key * HashFactor) as f / 2^64 (unsigned products wrap modulo 2^64).
    const std::uint64_t fraction = key * HashFactorFixed;
    // floor(f * capacity / 2^64) from the 32-bit halves of f; both partial products stay below 2^64 and
    // the result below capacity.
    const std::uint64_t high = (fraction >> 32) * capacity;
    const std::uint64_t low = (fraction & Low32) * capacity;
    return static_cast<std::uint32_t>((high + (low >> 32)) >> 32);
}

std::int64_t LoadLimit(std::int64_t capacity, double maxLoad) {
    return std::llround(static_cast<double>(capacity) * maxLoad);
}

std::int32_t TStringTable::HashOf(std::string_view text) {
    std::uint32_t hash = 0;
    for (const char byte : text) {
        hash = hash * 131u + static_cast<unsigned char>(byte);
    }
    // The 32-bit pattern read as a signed number, then its absolute value: below 2^31 it is the number
    // itself; above, its magnitude is 2^32 - hash; 2^31 itself has no positive counterpart.
    if (hash < 0x80000000u) {
        return static_cast<std::int32_t>(hash);
    }
    if (hash == 0x80000000u) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(0u - hash);
}

TStringNode& TStringTable::Add(std::string_view text, TValue value) {
    auto node = std::make_unique<TStringNode>();
    node->Text.assign(text);
    node->Value = value;
    Nodes.push_back(std::move(node));
    try {
        THashTable::Add(HashOf(text), Nodes.size());
    } catch (...) {
        Nodes.pop_back();
        throw;
    }
    return *Nodes.back();
}

bool TStringTable::Find(std::string_view text, TStringNode*& node) {
    const std::uint32_t slot = LocateIf(HashOf(text), [this, text](TValue value) {
        const TStringNode* candidate = NodeOf(value);
        return candidate != nullptr && candidate->Text == text;
    });
    node = slot < Capacity() ? NodeOf(ValueAt(slot)) : nullptr;
    return node != nullptr;
}

TStringTable::TValue TStringTable::ValueOf(std::string_view text) {
    TStringNode* node = nullptr;
    return Find(text, node) ? node->Value : 0;
}

void TStringTable::Clear() {
    Nodes.clear();
    THashTable::Clear();
}

TStringTable::TValue TStringTable::Current() const {
    return ValueOfNode(THashTable::Current());
}

TStringTable::TValue TStringTable::First() {
    return ValueOfNode(THashTable::First());
}

TStringTable::TValue TStringTable::Next() {
    return ValueOfNode(THashTable::Next());
}

TStringNode* TStringTable::CurrentNode() const {
    return NodeOf(THashTable::Current());
}

TStringNode* TStringTable::NodeOf(TValue value) const {
    // Only Add stores values into the table, each the index of its node plus one.
    if (value == 0 || value > Nodes.size()) {
        return nullptr;
    }
    return Nodes[value - 1].get();
}

TStringTable::TValue TStringTable::ValueOfNode(TValue value) const {
    const TStringNode* node = NodeOf(value);
    return node != nullptr ? node->Value : 0;
}

} // namespace recovery
