#include "core/diskio/ByteReader.h"

#include <algorithm>

namespace recovery {

TByteReader::TByteReader(std::span<const std::uint8_t> Bytes, std::size_t Start) : Data(Bytes) {
    if (Start <= Data.size()) {
        Position = Start;
    } else {
        Position = Data.size();
        Failed = true;
    }
}

bool TByteReader::Seek(std::size_t NewPos) {
    if (Failed || NewPos > Data.size()) {
        Failed = true;
        return false;
    }
    Position = NewPos;
    return true;
}

bool TByteReader::Skip(std::size_t N) {
    if (!Has(N)) {
        Failed = true;
        return false;
    }
    Position += N;
    return true;
}

bool TByteReader::Unread(std::size_t N) {
    if (Failed || N > Position) {
        Failed = true;
        return false;
    }
    Position -= N;
    return true;
}

bool TByteReader::Load(std::size_t Offset, std::size_t N, std::uint64_t& Value) {
    Value = 0;
    if (Failed || Offset > Data.size() || N > Data.size() - Offset) {
        Failed = true;
        return false;
    }
    for (std::size_t i = 0; i < N; ++i) {
        Value |= static_cast<std::uint64_t>(Data[Offset + i]) << (8 * i);
    }
    return true;
}

std::uint8_t TByteReader::U8() {
    std::uint64_t value = 0;
    if (Load(Position, 1, value)) {
        Position += 1;
    }
    return static_cast<std::uint8_t>(value);
}

std::uint16_t TByteReader::U16() {
    std::uint64_t value = 0;
    if (Load(Position, 2, value)) {
        Position += 2;
    }
    return static_cast<std::uint16_t>(value);
}

std::uint32_t TByteReader::U32() {
    std::uint64_t value = 0;
    if (Load(Position, 4, value)) {
        Position += 4;
    }
    return static_cast<std::uint32_t>(value);
}

std::uint64_t TByteReader::U64() {
    std::uint64_t value = 0;
    if (Load(Position, 8, value)) {
        Position += 8;
    }
    return value;
}

bool TByteReader::Bytes(std::span<std::uint8_t> Out) {
    if (!Has(Out.size())) {
        Failed = true;
        return false;
    }
    std::copy_n(Data.begin() + static_cast<std::ptrdiff_t>(Position), Out.size(), Out.begin());
    Position += Out.size();
    return true;
}

std::span<const std::uint8_t> TByteReader::Take(std::size_t N) {
    if (!Has(N)) {
        Failed = true;
        return {};
    }
    std::span<const std::uint8_t> view = Data.subspan(Position, N);
    Position += N;
    return view;
}

std::uint8_t TByteReader::U8At(std::size_t Offset) {
    std::uint64_t value = 0;
    Load(Offset, 1, value);
    return static_cast<std::uint8_t>(value);
}

std::uint16_t TByteReader::U16At(std::size_t Offset) {
    std::uint64_t value = 0;
    Load(Offset, 2, value);
    return static_cast<std::uint16_t>(value);
}

std::uint32_t TByteReader::U32At(std::size_t Offset) {
    std::uint64_t value = 0;
    Load(Offset, 4, value);
    return static_cast<std::uint32_t>(value);
}

std::uint64_t TByteReader::U64At(std::size_t Offset) {
    std::uint64_t value = 0;
    Load(Offset, 8, value);
    return value;
}

bool TByteWriter::Flush() {
    if (Sink && !Out.empty()) {
        if (!Failed && !Sink(Spilled, Out)) {
            Failed = true;
        }
        Spilled += Out.size();
        Out.clear();
    }
    return !Failed;
}

bool TByteWriter::Patch(std::size_t Offset, std::uint64_t Value, std::size_t Width) {
    const std::size_t end = Pos();
    if (Width > 8 || Offset > end || Width > end - Offset) {
        return false;
    }
    std::uint8_t bytes[8];
    for (std::size_t i = 0; i < Width; ++i) {
        bytes[i] = static_cast<std::uint8_t>(Value >> (8 * i));
    }
    if (Offset < Spilled) {
        // Partly handed over already: the buffered rest goes first, then the value through the sink.
        Flush();
        if (!Failed && !Sink(Offset, std::span<const std::uint8_t>(bytes, Width))) {
            Failed = true;
        }
        return !Failed;
    }
    std::copy_n(bytes, Width, Out.begin() + static_cast<std::ptrdiff_t>(Offset - Spilled));
    return true;
}

void TByteWriter::Put(std::uint64_t Value, std::size_t Width) {
    for (std::size_t i = 0; i < Width; ++i) {
        Out.push_back(static_cast<std::uint8_t>(Value >> (8 * i)));
    }
}

} // namespace recovery
