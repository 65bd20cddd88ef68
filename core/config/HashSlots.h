// The slot array both integer hash tables stand on: open addressing with linear probing from the
// multiplicative home slot, negative keys as the empty (-1) and deleted (-2) markers, iteration in slot
// order. The tables add their key checks, growth and error rules on top.
#pragma once

#include <bit>
#include <cstdint>
#include <stdexcept>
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

// TKey is the signed key type, TCounter the type of the entry count and cursor; MaskedProbe steps with
// AND (Capacity - 1), which needs a power-of-two capacity, else wraps modulo Capacity.
template <typename TKey, typename TCounter, bool MaskedProbe> class THashSlots {
public:
    using TValue = std::uintptr_t;
    static constexpr TKey EmptyKey = -1;
    static constexpr TKey DeletedKey = -2;

    explicit THashSlots(std::uint32_t capacity) : Slots(capacity) {}

    std::uint32_t Capacity() const { return static_cast<std::uint32_t>(Slots.size()); }
    TCounter Count() const { return EntryCount; }
    TCounter Cursor() const { return SlotCursor; }
    TValue& ValueAt(std::uint32_t slot) { return Slots[slot].Value; }
    TValue ValueAt(std::uint32_t slot) const { return Slots[slot].Value; }

    // The first slot of key's chain holding key whose value accept takes, or Capacity() when there is
    // none. A probe ends at an empty slot or after Capacity() steps; deleted slots are passed over. The
    // cursor is left where probing stopped. key must be non-negative.
    template <typename TAccept> std::uint32_t LocateIf(TKey key, TAccept accept) {
        std::uint32_t slot = Home(key);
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
    std::uint32_t Locate(TKey key) {
        return LocateIf(key, [](TValue) { return true; });
    }

    // Stores a new entry in the first empty or deleted slot of key's chain and counts it. The caller
    // has made room (the count stays below the load limit, which is below Capacity()), so the walk ends.
    std::uint32_t Insert(TKey key, TValue value) {
        std::uint32_t slot = Home(key);
        while (Slots[slot].Key >= 0) {
            slot = NextSlot(slot);
        }
        Slots[slot].Key = key;
        Slots[slot].Value = value;
        ++EntryCount;
        return slot;
    }

    // Marks the key's slot deleted; returns its value, or 0 when the key is absent.
    TValue Remove(TKey key) {
        const std::uint32_t slot = Locate(key);
        if (slot >= Capacity()) {
            return 0;
        }
        Slots[slot].Key = DeletedKey;
        --EntryCount;
        return Slots[slot].Value;
    }

    void Clear() {
        Slots.assign(Slots.size(), TSlot{});
        EntryCount = 0;
        SlotCursor = 0;
    }

    TValue Current() const {
        if (SlotCursor >= Capacity() || Slots[static_cast<std::size_t>(SlotCursor)].Key < 0) {
            return 0;
        }
        return Slots[static_cast<std::size_t>(SlotCursor)].Value;
    }
    TValue First() { return ScanFrom(0); }
    TValue Next() {
        return SlotCursor >= Capacity() ? 0 : ScanFrom(static_cast<std::uint64_t>(SlotCursor) + 1);
    }

    // Moves every entry into capacity empty slots; the caller has checked that they fit.
    void Rehash(std::uint32_t capacity) {
        std::vector<TSlot> old(capacity);
        old.swap(Slots);
        EntryCount = 0;
        SlotCursor = 0;
        for (const TSlot& entry : old) {
            if (entry.Key >= 0) {
                Insert(entry.Key, entry.Value);
            }
        }
    }

private:
    struct TSlot {
        TKey Key = EmptyKey;
        TValue Value = 0;
    };

    std::uint32_t Home(TKey key) const {
        return MultiplicativeSlot(static_cast<std::uint64_t>(key), Capacity());
    }
    std::uint32_t NextSlot(std::uint32_t slot) const {
        if constexpr (MaskedProbe) {
            return (slot + 1) & (Capacity() - 1);
        } else {
            return slot + 1 == Capacity() ? 0 : slot + 1;
        }
    }
    TValue ScanFrom(std::uint64_t slot) {
        for (; slot < Capacity(); ++slot) {
            if (Slots[static_cast<std::size_t>(slot)].Key >= 0) {
                SlotCursor = static_cast<TCounter>(slot);
                return Slots[static_cast<std::size_t>(slot)].Value;
            }
        }
        SlotCursor = Capacity();
        return 0;
    }

    std::vector<TSlot> Slots;
    TCounter EntryCount = 0;
    TCounter SlotCursor = 0;
};

// The operations both integer tables offer, in the order of their table of virtual operations. A key
// must be non-negative: Hash raises "Keys must be positive" for a negative one, and every operation
// checks the key before it changes anything.
template <typename TKey, typename TCounter, bool MaskedProbe, std::int64_t Limit> class TIntegerHashTable {
public:
    using TValue = std::uintptr_t;

    static constexpr double HashFactor = 0.6180339887498949; // (sqrt 5 - 1) / 2
    static constexpr double MaxLoad = 0.8;
    static constexpr std::uint32_t InitialCapacity = 256;
    static constexpr std::int64_t CapacityLimit = Limit;

    TIntegerHashTable() : Table(InitialCapacity) {}
    virtual ~TIntegerHashTable() = default;
    TIntegerHashTable(const TIntegerHashTable&) = default;
    TIntegerHashTable(TIntegerHashTable&&) = default;
    TIntegerHashTable& operator=(const TIntegerHashTable&) = default;
    TIntegerHashTable& operator=(TIntegerHashTable&&) = default;

    // The value of the first entry with key in probe order, or 0. Cursor is left where probing stopped.
    virtual TValue Find(TKey key) {
        const std::uint32_t slot = LocateIf(key, [](TValue) { return true; });
        return slot < Capacity() ? Table.ValueAt(slot) : 0;
    }
    virtual void Grow() { SetCapacity(static_cast<std::int64_t>(Capacity()) * 2); }
    virtual std::uint32_t Hash(TKey key) const {
        if (key < 0) {
            throw EHashTableError("Keys must be positive");
        }
        return MultiplicativeSlot(static_cast<std::uint64_t>(key), Capacity());
    }
    // Replaces the value of an existing key, otherwise adds it.
    virtual void Put(TKey key, TValue value) {
        const std::uint32_t slot = LocateIf(key, [](TValue) { return true; });
        if (slot < Capacity()) {
            Table.ValueAt(slot) = value;
            return;
        }
        Add(key, value);
    }
    virtual void Clear() { Table.Clear(); }
    virtual TValue Current() const { return Table.Current(); }
    virtual TValue First() { return Table.First(); }
    // Stores a new entry without looking for the key first (a second Add of a key makes a second entry).
    // The reference stays valid until the table grows or is cleared.
    virtual TValue& Add(TKey key, TValue value) {
        Hash(key);
        if (static_cast<std::int64_t>(Count()) + 1 >= LoadLimit(Capacity(), MaxLoad)) {
            Grow();
        }
        return Table.ValueAt(Table.Insert(key, value));
    }
    virtual TValue Next() { return Table.Next(); }
    // Marks the key's slot deleted and returns its value, or 0 when the key is absent.
    virtual TValue Remove(TKey key) {
        Hash(key);
        return Table.Remove(key);
    }

    // Raises "Invalid capacity" when the entries would not fit under the load limit (which also refuses
    // capacity <= 0), capacity exceeds CapacityLimit, or masked probing gets no power of two; otherwise
    // re-adds every entry into capacity empty slots.
    void SetCapacity(std::int64_t capacity) {
        bool refused =
            static_cast<std::int64_t>(Count()) >= LoadLimit(capacity, MaxLoad) || capacity > CapacityLimit;
        if constexpr (MaskedProbe) {
            refused = refused || !std::has_single_bit(static_cast<std::uint64_t>(capacity));
        }
        if (refused) {
            throw EHashTableError("Invalid capacity");
        }
        if (capacity != static_cast<std::int64_t>(Capacity())) {
            Table.Rehash(static_cast<std::uint32_t>(capacity));
        }
    }

    TCounter Count() const { return Table.Count(); }
    std::uint32_t Capacity() const { return Table.Capacity(); }
    TCounter Cursor() const { return Table.Cursor(); }

protected:
    // The first slot of key's chain holding key whose value accept takes, or Capacity(); see THashSlots.
    template <typename TAccept> std::uint32_t LocateIf(TKey key, TAccept accept) {
        Hash(key);
        return Table.LocateIf(key, accept);
    }
    TValue ValueAt(std::uint32_t slot) const { return Table.ValueAt(slot); }

private:
    THashSlots<TKey, TCounter, MaskedProbe> Table;
};

} // namespace recovery
