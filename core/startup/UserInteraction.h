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

// A file or folder the user is asked to choose. Filter is "Name (*.ext)|*.ext|All files|*.*" pairs.
struct TFileQuestion {
    std::u16string Caption;
    std::u16string Filter;
    std::u16string DefaultExtension; // without the dot
    std::u16string FileName;         // the proposed name
    std::u16string Folder;           // the folder the chooser starts in
};

// A track a sector range may be chosen from (the data tracks of a CD or DVD).
struct TSectorRangeTrack {
    std::u16string Name;
    std::int64_t FirstSector = 0;
    std::int64_t SectorCount = 0;
};

// A sector range choice: the range offered and the range proposed, both inclusive and 64-bit; with
// Tracks, the range may be taken from one of them.
struct TSectorRangeQuestion {
    std::int64_t TotalSec = 0;
    std::uint32_t BytesPerSec = 512;
    std::int64_t MinSec = 0;
    std::int64_t MaxSec = 0;
    std::u16string InfoText;
    std::vector<TSectorRangeTrack> Tracks;
};
struct TSectorRange {
    std::int64_t Start = 0;
    std::int64_t End = 0;
};

// A cluster range choice (the lost-data searches): the range offered, inclusive, and the cluster size.
struct TClusterRangeQuestion {
    std::int64_t MinClus = 0;
    std::int64_t MaxClus = 0;
    std::uint32_t BytesPerClus = 0;
};
struct TClusterRange {
    std::int64_t First = 0;
    std::int64_t Last = 0;
};

class IUserInteraction {
public:
    virtual ~IUserInteraction() = default;
    virtual void ShowMessage(TMessageKind Kind, const std::u16string& Caption,
                             const std::u16string& Text) = 0;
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
    // Whether a saving run goes on after an item failed (the failure is recorded either way).
    virtual bool AskContinueAfterError(const std::u16string& Text) {
        return AskYesNo(std::u16string(), Text);
    }

    // File and folder choices; no value means the user cancelled (programs without windows choose none).
    virtual std::optional<std::u16string> AskOpenFileName(const TFileQuestion& Question) {
        (void)Question;
        return std::nullopt;
    }
    virtual std::optional<std::u16string> AskSaveFileName(const TFileQuestion& Question) {
        (void)Question;
        return std::nullopt;
    }
    virtual std::optional<std::u16string> AskFolder(const TFileQuestion& Question) {
        (void)Question;
        return std::nullopt;
    }
    // The FAT copy to read a damaged file with: 0 is "no FAT (consecutive)", 1..Count a copy.
    virtual std::optional<std::uint8_t> AskFATCopy(std::uint8_t Count, std::uint8_t Proposed) {
        (void)Count;
        return Proposed;
    }
    // A sector range; by default the whole range offered.
    virtual std::optional<TSectorRange> AskSectorRange(const TSectorRangeQuestion& Question) {
        return TSectorRange{Question.MinSec, Question.MaxSec};
    }
    // A cluster range; by default the whole range offered.
    virtual std::optional<TClusterRange> AskClusterRange(const TClusterRangeQuestion& Question) {
        return TClusterRange{Question.MinClus, Question.MaxClus};
    }
};

} // namespace recovery
