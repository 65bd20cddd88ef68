// Open-addressing hash tables with 32-bit keys: THashTable maps non-negative keys to pointer-sized values
// it never owns, and TStringTable keys 8-bit texts by their 131-hash and owns its nodes (the translated
// texts live in one). EHashTableError, the tables' one exception, marks a negative key or a capacity the
// table cannot take; callers avoid it by checking their keys.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace recovery {

class EHashTableError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Multiplicative hashing, trunc(frac(key * HashFactor) * capacity), done in 64-bit fixed point: the
// fraction is key * floor(2^64 * HashFactor) modulo 2^64, so no key, however large, loses bits to double
// rounding and the slot always lies in [0, capacity). capacity must not be 0.
std::uint32_t MultiplicativeSlot(std::uint64_t key, std::uint32_t capacity);

// round(capacity * MaxLoad): the entry count at which a table of that capacity counts as full.
std::int64_t LoadLimit(std::int64_t capacity, double maxLoad);

class THashTable {
public:
    using TValue = std::uintptr_t;

    static constexpr double HashFactor = 0.6180339887498949; // (sqrt 5 - 1) / 2
    static constexpr double MaxLoad = 0.8;
    static constexpr std::uint32_t InitialCapacity = 256;
    static constexpr std::int64_t CapacityLimit = 0x3FFFFFF;

    THashTable();
    virtual ~THashTable() = default;
    THashTable(const THashTable&) = default;
    THashTable(THashTable&&) = default;
    THashTable& operator=(const THashTable&) = default;
    THashTable& operator=(THashTable&&) = default;

    // The value of the first entry with key in probe order, or 0. Cursor is left where probing stopped.
    virtual TValue Find(std::int32_t key);
    virtual void Grow();
    // Raises "Keys must be positive" for a negative key.
    virtual std::uint32_t Hash(std::int32_t key) const;
    // Replaces the value of an existing key, otherwise adds it.
    virtual void Put(std::int32_t key, TValue value);
    virtual void Clear();
    virtual TValue Current() const;
    virtual TValue First();
    // Stores a new entry without looking for the key first (a second Add of a key makes a second entry).
    // The reference stays valid until the table grows or is cleared.
    virtual TValue& Add(std::int32_t key, TValue value);
    virtual TValue Next();
    // Marks the key's slot deleted and returns its value, or 0 when the key is absent.
    virtual TValue Remove(std::int32_t key);

    // Raises "Invalid capacity" when the entries would not fit under the load limit or capacity exceeds
    // CapacityLimit; otherwise re-adds every entry into capacity empty slots.
    void SetCapacity(std::int64_t capacity);

    std::uint32_t Count() const { return EntryCount; }
    std::uint32_t Capacity() const { return static_cast<std::uint32_t>(Slots.size()); }
    std::uint32_t Cursor() const { return SlotCursor; }

protected:
    // Probes key's chain for the first slot holding key whose value accept takes; returns that slot, or
    // Capacity() when there is none. A probe ends at an empty slot or after Capacity() steps; deleted
    // slots are passed over. Cursor is left where probing stopped.
    template <typename TAccept> std::uint32_t LocateIf(std::int32_t key, TAccept accept);
    TValue ValueAt(std::uint32_t slot) const { return Slots[slot].Value; }

private:
    struct TSlot {
        std::int32_t Key = EmptyKey;
        TValue Value = 0;
    };

    // Keys are non-negative, so the two markers can never be a stored key.
    static constexpr std::int32_t EmptyKey = -1;
    static constexpr std::int32_t DeletedKey = -2;

    std::uint32_t NextSlot(std::uint32_t slot) const { return slot + 1 == Capacity() ? 0 : slot + 1; }
    // Stores into the first empty or deleted slot of key's chain; the caller has made room.
    std::uint32_t Insert(std::int32_t key, TValue value);
    TValue ScanFrom(std::uint32_t slot);

    std::vector<TSlot> Slots;
    std::uint32_t EntryCount = 0;
    std::uint32_t SlotCursor = 0;
};

template <typename TAccept> std::uint32_t THashTable::LocateIf(std::int32_t key, TAccept accept) {
    std::uint32_t slot = Hash(key);
    for (std::uint32_t step = 0; step < Capacity(); ++step) {
        const TSlot& entry = Slots[slot];
        if (entry.Key == EmptyKey) {
            break;
        }
        if (entry.Key == key && accept(entry.Value)) {
            SlotCursor = slot;
            return slot;
        }
        slot = NextSlot(slot);
    }
    SlotCursor = slot;
    return Capacity();
}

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
