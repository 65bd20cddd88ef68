// Open-addressing hash tables with 32-bit keys: THashTable maps non-negative keys to pointer-sized values
// it never owns, and TStringTable keys 8-bit texts by their 131-hash and owns its nodes (the translated
// texts live in one). EHashTableError, the tables' one exception, marks a negative key or a capacity the
// table cannot take; callers avoid it by checking their keys.
#pragma once

#include "core/config/HashSlots.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace recovery {

// 32-bit keys; a probe steps one slot on, wrapping at the end.
class THashTable : public TIntegerHashTable<std::int32_t, std::uint32_t, false, 0x3FFFFFF> {};

struct TStringNode {
    std::string Text;
    THashTable::TValue Value = 0;
};

// Texts keyed by their 131-hash. Texts that share a hash are told apart by comparing the text while the
// probe goes on, so every text is found under its own node.
class TStringTable : private THashTable {
public:
    using THashTable::TValue;

    TStringTable() = default;
    ~TStringTable() override = default;
    TStringTable(const TStringTable&) = delete;
    TStringTable(TStringTable&&) = default;
    TStringTable& operator=(const TStringTable&) = delete;
    TStringTable& operator=(TStringTable&&) = default;

    // h = h * 131 + byte with 32-bit wrap-around, then the absolute value; the one hash without a 32-bit
    // absolute value (the most negative) saturates to INT32_MAX.
    static std::int32_t HashOf(std::string_view text);

    // Creates a node for text (also when text is already present; Find then meets the older one first).
    TStringNode& Add(std::string_view text, TValue value);
    bool Find(std::string_view text, TStringNode*& node);
    // The node's Value, or 0 when text is absent.
    TValue ValueOf(std::string_view text);

    void Clear() override;
    // Iteration in slot order returns node values (0 at the end).
    TValue Current() const override;
    TValue First() override;
    TValue Next() override;
    // The node at the iteration cursor, or nullptr at the end.
    TStringNode* CurrentNode() const;

    using THashTable::Capacity;
    using THashTable::Count;

private:
    // The table's value for a node is its index in Nodes plus one, so 0 still means "none".
    TStringNode* NodeOf(TValue value) const;
    TValue ValueOfNode(TValue value) const;

    std::vector<std::unique_ptr<TStringNode>> Nodes;
};

} // namespace recovery
