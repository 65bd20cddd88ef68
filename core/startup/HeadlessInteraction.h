// The user-interaction port for programs without windows (recovery-cli): messages go to an error
// stream, questions are answered from the command-line switches, and Retry is never answered, so a
// damaged disk cannot make a script loop forever.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/startup/UserInteraction.h"

namespace recovery {

struct THeadlessAnswers {
    bool AssumeYes = false;       // --yes: boot-sector corrections and similar questions
    bool IgnoreReadErrors = true; // --on-read-error ignore (the default) or abort
    bool Overwrite = false;       // --overwrite: replace existing files and images
    std::uint32_t SectorSize = 0; // --sector-size N; 0 = auto
    int PartitionTable = -1;      // --partition-table: 1 yes, 0 no, -1 auto
};

class THeadlessInteraction final : public IUserInteraction {
public:
    explicit THeadlessInteraction(THeadlessAnswers Answers, std::FILE* Messages = stderr);

    void ShowMessage(TMessageKind Kind, const std::u16string& Caption, const std::u16string& Text) override;
    bool AskYesNo(const std::u16string& Caption, const std::u16string& Text) override;
    TReadErrorAnswer AskReadError(const TReadErrorQuestion& Question) override;
    std::optional<std::uint32_t> AskSectorSize(const TImageQuestion& Question) override;
    bool AskPartitionTable(const TImageQuestion& Question) override;
    bool AskOverwrite(const std::u16string& Text) override;
    // A script's run always goes on after a failed item: the failure is reported at the end.
    bool AskContinueAfterError(const std::u16string& Text) override;

    THeadlessAnswers Answers;

private:
    std::FILE* Messages;
};

} // namespace recovery
