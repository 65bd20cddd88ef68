// The one way bytes from a disk or a session file are read: a little-endian cursor over a span that
// checks every read against the bytes left, fails without moving and remembers the failure, so a whole
// header is read first and checked once. TByteWriter is its counterpart for the records we write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace recovery {

class TByteReader {
public:
    TByteReader() = default;
    explicit TByteReader(std::span<const std::uint8_t> Bytes, std::size_t Start = 0);

    // False once any read or seek failed; reads after a failure return zeros and keep the position.
    bool Ok() const { return !Failed; }
    void Fail() { Failed = true; }
    std::size_t Pos() const { return Position; }
    std::size_t Size() const { return Data.size(); }
    std::size_t Remaining() const { return Data.size() - Position; }
    bool AtEnd() const { return Position == Data.size(); }
    // True when N more bytes can be read (without reading them).
    bool Has(std::size_t N) const { return !Failed && N <= Data.size() - Position; }

    // Moves to an absolute position; one past the last byte is allowed, anything further fails.
    bool Seek(std::size_t NewPos);
    bool Skip(std::size_t N);
    // Moves back by N bytes, as a reader that put a tag back does.
    bool Unread(std::size_t N);

    std::uint8_t U8();
    std::uint16_t U16();
    std::uint32_t U32();
    std::uint64_t U64();
    std::int16_t I16() { return static_cast<std::int16_t>(U16()); }
    std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
    std::int64_t I64() { return static_cast<std::int64_t>(U64()); }
    bool Bool() { return U8() != 0; }
    // Copies Out.size() bytes; on failure Out is left unchanged.
    bool Bytes(std::span<std::uint8_t> Out);
    // A view of the next N bytes (empty on failure) that moves past them.
    std::span<const std::uint8_t> Take(std::size_t N);

    // Reads at an absolute offset without moving the cursor (for fixed-layout records such as boot
    // sectors, where each field is named by its offset). Out-of-range reads give 0 and set the failure.
    std::uint8_t U8At(std::size_t Offset);
    std::uint16_t U16At(std::size_t Offset);
    std::uint32_t U32At(std::size_t Offset);
    std::uint64_t U64At(std::size_t Offset);

private:
    bool Load(std::size_t Offset, std::size_t N, std::uint64_t& Value);

    std::span<const std::uint8_t> Data;
    std::size_t Position = 0;
    bool Failed = false;
};

// Appends little-endian values to a growing byte vector; Patch rewrites a value already written, as the
// drive list does when it fills in its index table. With a sink, the bytes go out in pieces of about
// SpillBytes as they come (a session of a million items is never held whole), and Patch reaches bytes
// already handed over through the sink too.
class TByteWriter {
public:
    // Writes Data at byte Offset of the output; false when it could not.
    using TSink = std::function<bool(std::uint64_t Offset, std::span<const std::uint8_t> Data)>;
    static constexpr std::size_t SpillBytes = 1 << 20;

    void SetSink(TSink Value) { Sink = std::move(Value); }
    // Hands the buffered bytes to the sink; false once any write of the sink failed.
    bool Flush();
    bool SinkFailed() const { return Failed; }

    void U8(std::uint8_t Value) {
        Out.push_back(Value);
        SpillIfDue();
    }
    void U16(std::uint16_t Value) { Put(Value, 2); }
    void U32(std::uint32_t Value) { Put(Value, 4); }
    void U64(std::uint64_t Value) { Put(Value, 8); }
    void I16(std::int16_t Value) { U16(static_cast<std::uint16_t>(Value)); }
    void I32(std::int32_t Value) { U32(static_cast<std::uint32_t>(Value)); }
    void I64(std::int64_t Value) { U64(static_cast<std::uint64_t>(Value)); }
    void Bool(bool Value) { U8(Value ? 1 : 0); }
    void Bytes(std::span<const std::uint8_t> Data) {
        Out.insert(Out.end(), Data.begin(), Data.end());
        SpillIfDue();
    }
    void Zeros(std::size_t N) {
        Out.insert(Out.end(), N, 0);
        SpillIfDue();
    }

    std::size_t Pos() const { return static_cast<std::size_t>(Spilled) + Out.size(); }
    // Overwrites Width bytes at Offset (which must have been written already).
    bool Patch(std::size_t Offset, std::uint64_t Value, std::size_t Width);

    // The bytes written so far; without a sink, all of them.
    const std::vector<std::uint8_t>& Data() const { return Out; }
    std::vector<std::uint8_t>& Data() { return Out; }

private:
    void Put(std::uint64_t Value, std::size_t Width);
    void SpillIfDue() {
        if (Sink && Out.size() >= SpillBytes) {
            Flush();
        }
    }

    std::vector<std::uint8_t> Out;
    TSink Sink;
    std::uint64_t Spilled = 0; // bytes handed to the sink
    bool Failed = false;
};

// Little-endian helpers for callers that hold a buffer they have already sized and checked.
inline void PutLE16(std::span<std::uint8_t> Buffer, std::size_t Offset, std::uint16_t Value) {
    if (Offset <= Buffer.size() && 2 <= Buffer.size() - Offset) {
        Buffer[Offset] = static_cast<std::uint8_t>(Value);
        Buffer[Offset + 1] = static_cast<std::uint8_t>(Value >> 8);
    }
}
inline void PutLE32(std::span<std::uint8_t> Buffer, std::size_t Offset, std::uint32_t Value) {
    if (Offset <= Buffer.size() && 4 <= Buffer.size() - Offset) {
        for (std::size_t i = 0; i < 4; ++i) {
            Buffer[Offset + i] = static_cast<std::uint8_t>(Value >> (8 * i));
        }
    }
}
inline void PutLE64(std::span<std::uint8_t> Buffer, std::size_t Offset, std::uint64_t Value) {
    if (Offset <= Buffer.size() && 8 <= Buffer.size() - Offset) {
        for (std::size_t i = 0; i < 8; ++i) {
            Buffer[Offset + i] = static_cast<std::uint8_t>(Value >> (8 * i));
        }
    }
}
// Reads of a field that lies outside the buffer answer 0.
inline std::uint64_t GetLE(std::span<const std::uint8_t> Buffer, std::size_t Offset, std::size_t Width) {
    std::uint64_t value = 0;
    if (Offset <= Buffer.size() && Width <= Buffer.size() - Offset) {
        for (std::size_t i = 0; i < Width; ++i) {
            value |= static_cast<std::uint64_t>(Buffer[Offset + i]) << (8 * i);
        }
    }
    return value;
}
inline std::uint16_t GetLE16(std::span<const std::uint8_t> Buffer, std::size_t Offset) {
    return static_cast<std::uint16_t>(GetLE(Buffer, Offset, 2));
}
inline std::uint32_t GetLE32(std::span<const std::uint8_t> Buffer, std::size_t Offset) {
    return static_cast<std::uint32_t>(GetLE(Buffer, Offset, 4));
}
inline std::uint64_t GetLE64(std::span<const std::uint8_t> Buffer, std::size_t Offset) {
    return GetLE(Buffer, Offset, 8);
}

} // namespace recovery
