// Result<T>: a value, or an error with a code and a message, used inside modules so that the reason for
// a failure travels with it ("fat: cluster chain loops at 812"). It never converts to bool implicitly.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace recovery {

enum class TErrorCode : std::uint8_t {
    Corrupt,     // the data is damaged: skip it and go on with the rest
    DeviceError, // the device failed to read or write
    Cancelled,   // the user asked to stop
    NotFound,
    Unsupported,
    InvalidArgument,
    IoError, // a file of ours (log, image, target) could not be used
};

struct TError {
    TErrorCode Code = TErrorCode::Corrupt;
    std::string Message;
};

template <typename T> class Result {
public:
    Result(T value) : Data(std::move(value)) {}
    Result(TError error) : Data(std::move(error)) {}

    bool Ok() const { return std::holds_alternative<T>(Data); }
    T& Value() { return std::get<T>(Data); }
    const T& Value() const { return std::get<T>(Data); }
    const TError& Error() const { return std::get<TError>(Data); }

private:
    std::variant<T, TError> Data;
};

template <> class Result<void> {
public:
    Result() = default;
    Result(TError error) : Failure(std::move(error)), Failed(true) {}

    bool Ok() const { return !Failed; }
    const TError& Error() const { return Failure; }

private:
    TError Failure;
    bool Failed = false;
};

inline TError MakeError(TErrorCode code, std::string message) { return TError{code, std::move(message)}; }

} // namespace recovery
