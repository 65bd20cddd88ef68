// A user-interaction port for tests: every question is recorded with its text, and answered from a
// script given in advance (read-error answers in order, yes/no answers, image answers). A question the
// script does not cover gets the safe default (Abort, No) and is counted, so a test can assert on it.
#pragma once

#include "core/startup/UserInteraction.h"

#include <deque>
#include <string>
#include <vector>

namespace recovery::test {

class TScriptedInteraction final : public IUserInteraction {
public:
    void ShowMessage(TMessageKind Kind, const std::u16string& Caption, const std::u16string& Text) override;
    bool AskYesNo(const std::u16string& Caption, const std::u16string& Text) override;
    TReadErrorAnswer AskReadError(const TReadErrorQuestion& Question) override;
    std::optional<std::uint32_t> AskSectorSize(const TImageQuestion& Question) override;
    bool AskPartitionTable(const TImageQuestion& Question) override;
    bool AskOverwrite(const std::u16string& Text) override;

    std::deque<TReadErrorAnswer> ReadErrorAnswers;
    std::deque<bool> YesNoAnswers;
    std::deque<bool> OverwriteAnswers;
    // Empty: the question's auto answer.
    std::deque<std::optional<std::uint32_t>> SectorSizeAnswers;
    std::deque<bool> PartitionAnswers;

    std::vector<TReadErrorQuestion> ReadErrorQuestions;
    std::vector<std::string> Questions; // every question and message text, in UTF-8, in order
    std::vector<TImageQuestion> ImageQuestions;
    int Unscripted = 0;
};

} // namespace recovery::test
