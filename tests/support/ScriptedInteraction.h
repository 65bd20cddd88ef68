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
    std::optional<std::u16string> AskOpenFileName(const TFileQuestion& Question) override;
    std::optional<std::u16string> AskSaveFileName(const TFileQuestion& Question) override;
    std::optional<std::u16string> AskFolder(const TFileQuestion& Question) override;
    std::optional<TSectorRange> AskSectorRange(const TSectorRangeQuestion& Question) override;
    std::optional<TClusterRange> AskClusterRange(const TClusterRangeQuestion& Question) override;

    std::deque<TReadErrorAnswer> ReadErrorAnswers;
    std::deque<bool> YesNoAnswers;
    std::deque<bool> OverwriteAnswers;
    // Empty: the question's auto answer.
    std::deque<std::optional<std::uint32_t>> SectorSizeAnswers;
    std::deque<bool> PartitionAnswers;
    // File and folder choices in the order asked (open, save and folder share one queue); an empty
    // queue cancels the choice.
    std::deque<std::u16string> FileAnswers;
    // Empty: the whole range offered.
    std::deque<std::optional<TSectorRange>> RangeAnswers;
    std::vector<TFileQuestion> FileQuestions;
    // Cluster ranges in the order asked: empty, the whole range offered; a missing value cancels.
    std::deque<std::optional<TClusterRange>> ClusterRangeAnswers;
    std::vector<TClusterRangeQuestion> ClusterRangeQuestions;

    std::vector<TReadErrorQuestion> ReadErrorQuestions;
    std::vector<std::string> Questions; // every question and message text, in UTF-8, in order
    std::vector<TImageQuestion> ImageQuestions;
    int Unscripted = 0;
};

} // namespace recovery::test
