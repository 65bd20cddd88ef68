// Reading and writing the fields every session record is built from: little-endian numbers and the
// tagged string (tag bytes FF AA, a 16-bit byte length of at most 2048, the bytes). The reader keeps the
// first reason a file is damaged, so a refused session can say where and why.
#pragma once

#include "core/diskio/ByteReader.h"

#include <cstdint>
#include <span>
#include <string>

namespace recovery {

constexpr std::uint16_t SessionStringTag = 0xAAFF;
constexpr std::size_t SessionStringMaxBytes = 2048;
constexpr std::uint32_t SessionItemTag = 0xFFEE0001;
constexpr std::uint32_t SessionDriveTag = 0xFFEE0002;
constexpr std::uint32_t SessionDriveListTag = 0xAABB0001;

class TSessionWriter : public TByteWriter {
public:
    // UTF-16LE text, cut to 1024 code units without splitting a surrogate pair.
    void WideString(std::u16string_view Text);
    // 8-bit text (class names, type texts), cut to 2048 bytes without splitting a UTF-8 sequence.
    void String8(std::string_view Text);
};

class TSessionReader : public TByteReader {
public:
    explicit TSessionReader(std::span<const std::uint8_t> Bytes) : TByteReader(Bytes) {}

    // Marks the stream as structurally damaged; the first reason is kept.
    void Damage(const std::string& Why);
    bool Damaged() const { return !Ok(); }
    // The reason of the damage: the recorded one, or "the file ends early" for a read past the end.
    std::string Reason() const;

    // A tagged string; a wrong tag, a length over 2048 or an odd length of a wide string is damage.
    std::u16string WideString();
    std::string String8();
    // Reads a 32-bit record tag and checks it.
    bool ExpectTag(std::uint32_t Tag, const char* What);

private:
    std::span<const std::uint8_t> TaggedBody();
    std::string Why;
};

} // namespace recovery
