// The port through which the core asks the user: message boxes, Yes/No questions and the read-error
// answer. The desktop program answers with dialogs, recovery-cli from its flags, tests from a script.
// Later parts of the program add their questions here (FAT copy, sector size, ranges, save target).
#pragma once

#include <cstdint>
#include <string>

namespace recovery {

enum class TMessageKind : std::uint8_t { Information, Warning, Error };

enum class TReadErrorAnswer : std::uint8_t { Retry, Ignore, Abort, IgnoreAll, RetryAll };

struct TReadErrorQuestion {
    std::u16string DeviceName;
    std::int64_t Sector = 0;
    std::uint32_t Count = 0;
    bool Writing = false;
    std::u16string Text; // the translated message the dialog shows
};

class IUserInteraction {
public:
    virtual ~IUserInteraction() = default;
    virtual void ShowMessage(TMessageKind Kind, const std::u16string& Caption, const std::u16string& Text) = 0;
    virtual bool AskYesNo(const std::u16string& Caption, const std::u16string& Text) = 0;
    virtual TReadErrorAnswer AskReadError(const TReadErrorQuestion& Question) = 0;
};

} // namespace recovery
