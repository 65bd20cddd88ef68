// A read-only view of one found file's data with random access, whatever its file system: what the
// viewer reads pictures, text and hex dumps from without saving the file first. Each file system wraps
// its own stream in it (OpenStream of its file class).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <utility>

namespace recovery {

class TFileStream {
public:
    virtual ~TFileStream() = default;
    virtual std::int64_t Size() const = 0;
    // Up to Buffer.size() bytes from Offset; fewer only at the end of the data or on a failure. An
    // offset at or beyond Size gives 0.
    virtual std::size_t ReadAt(std::int64_t Offset, std::span<std::uint8_t> Buffer) = 0;
    // A read failed or the file's structure ended early.
    virtual bool Failed() const = 0;
};

// A file system's sequential stream S as a TFileStream: Seek(S&, Offset) moves it and answers the
// position reached, Failed(const S&) tells a failure; Read(span) is S's own.
template <typename S, typename SeekFn, typename FailedFn> class TStreamAdapter final : public TFileStream {
public:
    TStreamAdapter(std::unique_ptr<S> Stream, std::int64_t Size, SeekFn Seek, FailedFn HasFailed)
        : Stream(std::move(Stream)), Length(Size), Seek(Seek), HasFailed(HasFailed) {}

    std::int64_t Size() const override { return Length; }
    std::size_t ReadAt(std::int64_t Offset, std::span<std::uint8_t> Buffer) override {
        if (Offset < 0 || Offset >= Length || Buffer.empty()) {
            return 0;
        }
        if (Offset != Position && Seek(*Stream, Offset) != Offset) {
            Position = -1;
            return 0;
        }
        const std::uint64_t left = static_cast<std::uint64_t>(Length - Offset);
        const std::size_t want = left < Buffer.size() ? static_cast<std::size_t>(left) : Buffer.size();
        const std::size_t got = Stream->Read(Buffer.first(want));
        Position = Offset + static_cast<std::int64_t>(got);
        return got;
    }
    bool Failed() const override { return HasFailed(*Stream); }

private:
    std::unique_ptr<S> Stream;
    std::int64_t Length;
    std::int64_t Position = 0;
    SeekFn Seek;
    FailedFn HasFailed;
};

template <typename S, typename SeekFn, typename FailedFn>
std::unique_ptr<TFileStream> AdaptStream(std::unique_ptr<S> Stream, std::int64_t Size, SeekFn Seek,
                                         FailedFn HasFailed) {
    if (Stream == nullptr) {
        return nullptr;
    }
    return std::make_unique<TStreamAdapter<S, SeekFn, FailedFn>>(std::move(Stream), Size, Seek, HasFailed);
}

} // namespace recovery
