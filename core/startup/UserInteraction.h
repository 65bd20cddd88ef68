// The port through which the core asks the user: message boxes, Yes/No questions and the read-error
// answer. The desktop program answers with dialogs, recovery-cli from its flags, tests from a script.
// Later parts of the program add their questions here (FAT copy, sector size, ranges, save target).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// What the image-file questions show and what the program's own auto rules would answer, so a port
// that is told "auto" (recovery-cli's default) answers with them.
struct TImageQuestion {
    std::u16string FileName;
    std::u16string Text;                  // the translated question
    std::u16string DetectionText;         // "Image is using partition table", ...
    std::vector<std::uint8_t> FirstBytes; // the first 2048 bytes of the image (zero-filled)
    std::int64_t FileSize = 0;
    std::uint32_t AutoSectorSize = 512;
    bool AutoPartitionTable = false;
};

class IUserInteraction {
public:
    virtual ~IUserInteraction() = default;
    virtual void ShowMessage(TMessageKind Kind, const std::u16string& Caption, const std::u16string& Text) = 0;
    virtual bool AskYesNo(const std::u16string& Caption, const std::u16string& Text) = 0;
    virtual TReadErrorAnswer AskReadError(const TReadErrorQuestion& Question) = 0;

    // The sector size of an image file; no value means the user cancelled.
    virtual std::optional<std::uint32_t> AskSectorSize(const TImageQuestion& Question) {
        return Question.AutoSectorSize;
    }
    // Whether an image file begins with a partition table.
    virtual bool AskPartitionTable(const TImageQuestion& Question) { return Question.AutoPartitionTable; }
    // Whether an existing file (an image, a saved file) may be replaced.
    virtual bool AskOverwrite(const std::u16string& Text) { return AskYesNo(std::u16string(), Text); }
};

} // namespace recovery
