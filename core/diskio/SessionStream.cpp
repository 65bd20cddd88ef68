#include "core/diskio/SessionStream.h"

#include "core/startup/Format.h"

namespace recovery {

void TSessionWriter::WideString(std::u16string_view Text) {
    constexpr std::size_t maxUnits = SessionStringMaxBytes / 2;
    std::size_t units = Text.size();
    if (units > maxUnits) {
        units = maxUnits;
        // A high surrogate as the last unit would lose its partner: cut before it.
        const char16_t last = Text[units - 1];
        if (last >= 0xD800 && last <= 0xDBFF) {
            --units;
        }
    }
    U16(SessionStringTag);
    U16(static_cast<std::uint16_t>(units * 2));
    for (std::size_t i = 0; i < units; ++i) {
        U16(static_cast<std::uint16_t>(Text[i]));
    }
}

void TSessionWriter::String8(std::string_view Text) {
    std::size_t bytes = Text.size();
    if (bytes > SessionStringMaxBytes) {
        bytes = SessionStringMaxBytes;
        // Step back over continuation bytes so the cut falls on a character boundary.
        while (bytes > 0 && (static_cast<unsigned char>(Text[bytes]) & 0xC0) == 0x80) {
            --bytes;
        }
    }
    U16(SessionStringTag);
    U16(static_cast<std::uint16_t>(bytes));
    for (std::size_t i = 0; i < bytes; ++i) {
        U8(static_cast<std::uint8_t>(Text[i]));
    }
}

void TSessionReader::Damage(const std::string& Reason) {
    if (Ok() && Why.empty()) {
        Why = Reason;
    }
    Fail();
}

std::string TSessionReader::Reason() const {
    if (!Why.empty()) {
        return Why;
    }
    return Ok() ? std::string() : Format("the file ends early (at byte %u of %u)", {Pos(), Size()});
}

bool TSessionReader::ExpectTag(std::uint32_t Tag, const char* What) {
    const std::size_t at = Pos();
    const std::uint32_t tag = U32();
    if (!Ok()) {
        return false;
    }
    if (tag != Tag) {
        Damage(Format("%s tag %x expected at byte %u, found %x", {What, Tag, at, tag}));
        return false;
    }
    return true;
}

std::span<const std::uint8_t> TSessionReader::TaggedBody() {
    const std::size_t at = Pos();
    const std::uint16_t tag = U16();
    const std::uint16_t length = U16();
    if (!Ok()) {
        return {};
    }
    if (tag != SessionStringTag) {
        Damage(Format("string tag expected at byte %u, found %x", {at, tag}));
        return {};
    }
    if (length > SessionStringMaxBytes) {
        Damage(Format("string of %u bytes at byte %u (at most 2048)", {length, at}));
        return {};
    }
    return Take(length);
}

std::u16string TSessionReader::WideString() {
    const std::size_t at = Pos();
    std::span<const std::uint8_t> body = TaggedBody();
    if (!Ok()) {
        return {};
    }
    if (body.size() % 2 != 0) {
        Damage(Format("wide string of odd length %u at byte %u", {body.size(), at}));
        return {};
    }
    std::u16string text(body.size() / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(body[2 * i] | (body[2 * i + 1] << 8));
    }
    return text;
}

std::string TSessionReader::String8() {
    std::span<const std::uint8_t> body = TaggedBody();
    return std::string(body.begin(), body.end());
}

} // namespace recovery
