#include "core/ntfs/NTFSAttr.h"

#include "core/diskio/ByteReader.h"

#include <cstring>

namespace recovery::ntfs {

namespace {

constexpr std::uint32_t MinResidentLength = 24;
constexpr std::uint32_t MinNonResidentLength = 64;

} // namespace

std::optional<TNTFSAttr> TNTFSAttr::Parse(std::span<const std::uint8_t> Record, std::size_t Offset) {
    if (Offset > Record.size() || 16 > Record.size() - Offset) {
        return std::nullopt;
    }
    TByteReader reader(Record);
    TNTFSAttr a;
    a.Type = reader.U32At(Offset);
    a.Length = reader.U32At(Offset + 4);
    if (a.Type == AttrEnd || a.Length == 0 || a.Length > Record.size() - Offset) {
        return std::nullopt;
    }
    a.NonResident = reader.U8At(Offset + 8) != 0;
    a.NameLength = reader.U8At(Offset + 9);
    a.NameOffset = reader.U16At(Offset + 10);
    a.Flags = reader.U16At(Offset + 12);
    if (a.Length < (a.NonResident ? MinNonResidentLength : MinResidentLength)) {
        return std::nullopt;
    }
    a.Bytes = Record.subspan(Offset, a.Length);
    if (a.NameLength != 0 && (a.NameOffset > a.Length || 2u * a.NameLength > a.Length - a.NameOffset)) {
        return std::nullopt;
    }
    if (a.NonResident) {
        a.FirstVCN = static_cast<std::int64_t>(reader.U64At(Offset + 16));
        a.LastVCN = static_cast<std::int64_t>(reader.U64At(Offset + 24));
        a.RunOffset = reader.U16At(Offset + 32);
        a.AllocatedSize = static_cast<std::int64_t>(reader.U64At(Offset + 40));
        a.DataSize = static_cast<std::int64_t>(reader.U64At(Offset + 48));
        // The run list lies inside the attribute; the extent's VCNs and sizes are not negative.
        if (a.RunOffset > a.Length || a.FirstVCN < 0 || a.LastVCN < a.FirstVCN - 1 || a.AllocatedSize < 0 ||
            a.DataSize < 0) {
            return std::nullopt;
        }
    } else {
        a.ValueLength = reader.U32At(Offset + 16);
        a.ValueOffset = reader.U16At(Offset + 20);
        if (a.ValueOffset > a.Length || a.ValueLength > a.Length - a.ValueOffset) {
            return std::nullopt;
        }
    }
    if (!reader.Ok()) {
        return std::nullopt;
    }
    return a;
}

std::span<const std::uint8_t> TNTFSAttr::Value() const {
    if (NonResident) {
        return {};
    }
    return Bytes.subspan(ValueOffset, ValueLength);
}

std::span<const std::uint8_t> TNTFSAttr::RunList() const {
    if (!NonResident) {
        return {};
    }
    return Bytes.subspan(RunOffset);
}

std::span<const std::uint8_t> TNTFSAttr::NameBytes() const {
    if (NameLength == 0) {
        return {};
    }
    return Bytes.subspan(NameOffset, 2u * NameLength);
}

std::u16string TNTFSAttr::GetName() const {
    return Utf16At(Bytes, NameOffset, NameLength);
}

bool NameMatches(std::span<const std::uint8_t> Wanted, std::span<const std::uint8_t> Name,
                 std::uint8_t NameLength) {
    const std::size_t wantedChars = Wanted.size() / 2;
    if (wantedChars != NameLength) {
        return false;
    }
    if (wantedChars == 0) {
        return true;
    }
    // n characters are compared over n bytes, the leading half of the name: "$BAD" finds "$Bad".
    return Name.size() >= wantedChars && std::memcmp(Wanted.data(), Name.data(), wantedChars) == 0;
}

bool DecodeRun(std::span<const std::uint8_t> RunList, TRunCursor& Cursor, TNTFSRun& Run) {
    if (Cursor.Pos >= RunList.size()) {
        return false;
    }
    const std::uint8_t header = RunList[Cursor.Pos];
    if (header == 0) {
        return false;
    }
    const std::size_t lengthBytes = header & 0x0F;
    const std::size_t offsetBytes = header >> 4;
    if (lengthBytes == 0 || lengthBytes > 8 || offsetBytes > 8 ||
        1 + lengthBytes + offsetBytes > RunList.size() - Cursor.Pos) {
        return false;
    }
    std::uint64_t length = 0;
    for (std::size_t i = 0; i < lengthBytes; ++i) {
        length |= static_cast<std::uint64_t>(RunList[Cursor.Pos + 1 + i]) << (8 * i);
    }
    if (length == 0 || length > static_cast<std::uint64_t>(INT64_MAX)) {
        return false;
    }
    if (offsetBytes == 0) {
        Run.LCN = -1; // sparse: no clusters on disk, the base stays
        Run.Count = length;
        Cursor.Pos += 1 + lengthBytes;
        return true;
    }
    std::uint64_t raw = 0;
    for (std::size_t i = 0; i < offsetBytes; ++i) {
        raw |= static_cast<std::uint64_t>(RunList[Cursor.Pos + 1 + lengthBytes + i]) << (8 * i);
    }
    // Sign-extend from the top bit of the last offset byte.
    if (offsetBytes < 8 && (raw & (1ull << (8 * offsetBytes - 1))) != 0) {
        raw |= ~0ull << (8 * offsetBytes);
    }
    const auto delta = static_cast<std::int64_t>(raw);
    if ((delta > 0 && Cursor.Base > INT64_MAX - delta) || (delta < 0 && Cursor.Base < INT64_MIN - delta)) {
        return false;
    }
    const std::int64_t lcn = Cursor.Base + delta;
    if (lcn < 0) {
        return false;
    }
    Run.LCN = lcn;
    Run.Count = length;
    Cursor.Base = lcn;
    Cursor.Pos += 1 + lengthBytes + offsetBytes;
    return true;
}

std::u16string Utf16At(std::span<const std::uint8_t> Bytes, std::size_t Offset, std::size_t Count) {
    std::u16string text;
    if (Offset > Bytes.size()) {
        return text;
    }
    const std::size_t fits = (Bytes.size() - Offset) / 2;
    const std::size_t n = Count < fits ? Count : fits;
    text.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        text[i] = static_cast<char16_t>(Bytes[Offset + 2 * i] | (Bytes[Offset + 2 * i + 1] << 8));
    }
    return text;
}

std::optional<TNTFSFileName> TNTFSFileName::Parse(std::span<const std::uint8_t> Value) {
    if (Value.size() < 66) {
        return std::nullopt;
    }
    const std::uint8_t length = Value[64];
    // (66 + 2 x length) bytes inside the value.
    if (2u * length > Value.size() - 66) {
        return std::nullopt;
    }
    TNTFSFileName name;
    name.ParentRef = RecordNumber(GetLE64(Value, 0));
    name.Created = GetLE64(Value, 8);
    name.Modified = GetLE64(Value, 16);
    name.Accessed = GetLE64(Value, 32);
    name.RealSize = static_cast<std::int64_t>(GetLE64(Value, 48));
    name.Flags = GetLE32(Value, 56);
    name.Namespace = Value[65];
    name.Name = Utf16At(Value, 66, length);
    return name;
}

} // namespace recovery::ntfs
