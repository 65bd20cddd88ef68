// A file descriptor owned by one object: closed when the owner goes away or takes another one, so no
// back-end path can leak an open device node.
#pragma once

#include <unistd.h>
#include <utility>

namespace recovery {

class TUniqueFd {
public:
    TUniqueFd() = default;
    explicit TUniqueFd(int Owned) : Fd(Owned) {}
    TUniqueFd(const TUniqueFd&) = delete;
    TUniqueFd& operator=(const TUniqueFd&) = delete;
    TUniqueFd(TUniqueFd&& Other) noexcept : Fd(std::exchange(Other.Fd, -1)) {}
    TUniqueFd& operator=(TUniqueFd&& Other) noexcept {
        if (this != &Other) {
            Reset(std::exchange(Other.Fd, -1));
        }
        return *this;
    }
    ~TUniqueFd() { Reset(); }

    int Get() const { return Fd; }
    bool Valid() const { return Fd >= 0; }
    void Reset(int NewFd = -1) {
        if (Fd >= 0) {
            ::close(Fd);
        }
        Fd = NewFd;
    }

private:
    int Fd = -1;
};

} // namespace recovery
