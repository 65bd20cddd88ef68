#include "core/config/HashTable64.h"

#include <bit>

namespace recovery {

THashTable64::THashTable64() : Slots(InitialCapacity) {}

THashTable64::TValue THashTable64::Find(std::int64_t key) {
    if (key < 0) {
        return 0;
    }
    const std::uint32_t slot = Locate(key);
    return slot < Capacity() ? Slots[slot].Value : 0;
}

void THashTable64::Grow() {
    SetCapacity(static_cast<std::int64_t>(Capacity()) * 2);
}

std::uint32_t THashTable64::Hash(std::int64_t key) const {
    if (key < 0) {
        throw EHashTableError("Keys must be positive");
    }
    return MultiplicativeSlot(static_cast<std::uint64_t>(key), Capacity());
}

void THashTable64::Put(std::int64_t key, TValue value) {
    const std::uint32_t slot = Locate(key);
    if (slot < Capacity()) {
        Slots[slot].Value = value;
        return;
    }
    Add(key, value);
}

void THashTable64::Clear() {
    Slots.assign(Slots.size(), TSlot{});
    EntryCount = 0;
    SlotCursor = 0;
}

THashTable64::TValue THashTable64::Current() const {
    if (SlotCursor >= Capacity() || Slots[SlotCursor].Key < 0) {
        return 0;
    }
    return Slots[SlotCursor].Value;
}

THashTable64::TValue THashTable64::First() {
    return ScanFrom(0);
}

THashTable64::TValue& THashTable64::Add(std::int64_t key, TValue value) {
    // The key is checked before the table grows or counts it, so a refused key leaves the table as it was.
    Hash(key);
    if (static_cast<std::int64_t>(EntryCount) + 1 >= LoadLimit(Capacity(), MaxLoad)) {
        Grow();
    }
    const std::uint32_t slot = Insert(key, value);
    ++EntryCount;
    return Slots[slot].Value;
}

THashTable64::TValue THashTable64::Next() {
    if (SlotCursor >= Capacity()) {
        return 0;
    }
    return ScanFrom(SlotCursor + 1);
}

THashTable64::TValue THashTable64::Remove(std::int64_t key) {
    const std::uint32_t slot = Locate(key);
    if (slot >= Capacity()) {
        return 0;
    }
    Slots[slot].Key = DeletedKey;
    --EntryCount;
    return Slots[slot].Value;
}

void THashTable64::SetCapacity(std::int64_t capacity) {
    // The load check also refuses capacity <= 0 (its limit is then <= 0 <= EntryCount).
    if (static_cast<std::int64_t>(EntryCount) >= LoadLimit(capacity, MaxLoad) || capacity > CapacityLimit ||
        !std::has_single_bit(static_cast<std::uint64_t>(capacity))) {
        throw EHashTableError("Invalid capacity");
    }
    if (capacity == static_cast<std::int64_t>(Capacity())) {
        return;
    }
    std::vector<TSlot> old(static_cast<std::size_t>(capacity));
    old.swap(Slots);
    SlotCursor = 0;
    for (const TSlot& entry : old) {
        if (entry.Key >= 0) {
            Insert(entry.Key, entry.Value);
        }
    }
}

std::uint32_t THashTable64::Locate(std::int64_t key) {
    // A probe ends at the key, at an empty slot, or after Capacity() steps; deleted slots are passed over.
    std::uint32_t slot = Hash(key);
    for (std::uint32_t step = 0; step < Capacity(); ++step) {
        const TSlot& entry = Slots[slot];
        if (entry.Key == EmptyKey) {
            break;
        }
        if (entry.Key == key) {
            SlotCursor = slot;
            return slot;
        }
        slot = NextSlot(slot);
    }
    SlotCursor = slot;
    return Capacity();
}

std::uint32_t THashTable64::Insert(std::int64_t key, TValue value) {
    // Callers keep EntryCount below the load limit, which is below Capacity(), so a free slot exists and
    // the walk below ends within Capacity() steps.
    std::uint32_t slot = Hash(key);
    while (Slots[slot].Key >= 0) {
        slot = NextSlot(slot);
    }
    Slots[slot].Key = key;
    Slots[slot].Value = value;
    return slot;
}

THashTable64::TValue THashTable64::ScanFrom(std::uint64_t slot) {
    for (; slot < Capacity(); ++slot) {
        if (Slots[slot].Key >= 0) {
            SlotCursor = slot;
            return Slots[slot].Value;
        }
    }
    SlotCursor = Capacity();
    return 0;
}

} // namespace recovery
