// An open-addressing hash table with 64-bit non-negative keys and pointer-sized values it never owns; it
// indexes the signature database and the clusters and records met by the FAT and NTFS analysers.
// Capacities are powers of two, so a probe steps by masking with Capacity - 1.
#pragma once

#include "core/config/HashTable.h"

#include <cstdint>
#include <vector>

namespace recovery {

class THashTable64 {
public:
    using TValue = std::uintptr_t;

    static constexpr double HashFactor = 0.6180339887498949; // (sqrt 5 - 1) / 2
    static constexpr double MaxLoad = 0.8;
    static constexpr std::uint32_t InitialCapacity = 256;
    static constexpr std::int64_t CapacityLimit = 0x7FFFFFF;

    THashTable64();
    virtual ~THashTable64() = default;
    THashTable64(const THashTable64&) = default;
    THashTable64(THashTable64&&) = default;
    THashTable64& operator=(const THashTable64&) = default;
    THashTable64& operator=(THashTable64&&) = default;

    // The value of the first entry with key in probe order, or 0 (also for a negative key, which no entry
    // can have). Cursor is left where probing stopped.
    virtual TValue Find(std::int64_t key);
    virtual void Grow();
    // Raises "Keys must be positive" for a negative key.
    virtual std::uint32_t Hash(std::int64_t key) const;
    // Replaces the value of an existing key, otherwise adds it.
    virtual void Put(std::int64_t key, TValue value);
    virtual void Clear();
    virtual TValue Current() const;
    virtual TValue First();
    // Stores a new entry without looking for the key first (a second Add of a key makes a second entry).
    // The reference stays valid until the table grows or is cleared.
    virtual TValue& Add(std::int64_t key, TValue value);
    virtual TValue Next();
    // Marks the key's slot deleted and returns its value, or 0 when the key is absent.
    virtual TValue Remove(std::int64_t key);

    // Raises "Invalid capacity" when the entries would not fit under the load limit, capacity exceeds
    // CapacityLimit or is not a power of two (masked probing needs one); otherwise re-adds every entry
    // into capacity empty slots.
    void SetCapacity(std::int64_t capacity);

    std::uint64_t Count() const { return EntryCount; }
    std::uint32_t Capacity() const { return static_cast<std::uint32_t>(Slots.size()); }
    std::uint64_t Cursor() const { return SlotCursor; }

private:
    struct TSlot {
        std::int64_t Key = EmptyKey;
        TValue Value = 0;
    };

    // Empty: both 32-bit halves of the key 0xFFFFFFFF; deleted: low half 0xFFFFFFFE, high half 0xFFFFFFFF.
    static constexpr std::int64_t EmptyKey = -1;
    static constexpr std::int64_t DeletedKey = -2;

    std::uint32_t NextSlot(std::uint32_t slot) const { return (slot + 1) & (Capacity() - 1); }
    // The slot holding key, or Capacity() when there is none; see Find for the probe rules.
    std::uint32_t Locate(std::int64_t key);
    // Stores into the first empty or deleted slot of key's chain; the caller has made room.
    std::uint32_t Insert(std::int64_t key, TValue value);
    TValue ScanFrom(std::uint64_t slot);

    std::vector<TSlot> Slots;
    std::uint64_t EntryCount = 0;
    std::uint64_t SlotCursor = 0;
};

} // namespace recovery
