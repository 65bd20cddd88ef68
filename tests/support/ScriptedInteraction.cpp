#include "tests/support/ScriptedInteraction.h"

#include "core/startup/Format.h"

namespace recovery::test {

void TScriptedInteraction::ShowMessage(TMessageKind, const std::u16string&, const std::u16string& Text) {
    Questions.push_back("message: " + ToUtf8(Text));
}

bool TScriptedInteraction::AskYesNo(const std::u16string&, const std::u16string& Text) {
    Questions.push_back("yesno: " + ToUtf8(Text));
    if (YesNoAnswers.empty()) {
        ++Unscripted;
        return false;
    }
    const bool answer = YesNoAnswers.front();
    YesNoAnswers.pop_front();
    return answer;
}

TReadErrorAnswer TScriptedInteraction::AskReadError(const TReadErrorQuestion& Question) {
    ReadErrorQuestions.push_back(Question);
    Questions.push_back("readerror: " + ToUtf8(Question.Text));
    if (ReadErrorAnswers.empty()) {
        ++Unscripted;
        return TReadErrorAnswer::Abort;
    }
    const TReadErrorAnswer answer = ReadErrorAnswers.front();
    ReadErrorAnswers.pop_front();
    return answer;
}

std::optional<std::uint32_t> TScriptedInteraction::AskSectorSize(const TImageQuestion& Question) {
    ImageQuestions.push_back(Question);
    Questions.push_back("sectorsize: " + ToUtf8(Question.Text));
    if (SectorSizeAnswers.empty()) {
        return Question.AutoSectorSize;
    }
    const std::optional<std::uint32_t> answer = SectorSizeAnswers.front();
    SectorSizeAnswers.pop_front();
    return answer;
}

bool TScriptedInteraction::AskPartitionTable(const TImageQuestion& Question) {
    ImageQuestions.push_back(Question);
    Questions.push_back("partitiontable: " + ToUtf8(Question.Text));
    if (PartitionAnswers.empty()) {
        return Question.AutoPartitionTable;
    }
    const bool answer = PartitionAnswers.front();
    PartitionAnswers.pop_front();
    return answer;
}

bool TScriptedInteraction::AskOverwrite(const std::u16string& Text) {
    Questions.push_back("overwrite: " + ToUtf8(Text));
    if (OverwriteAnswers.empty()) {
        ++Unscripted;
        return false;
    }
    const bool answer = OverwriteAnswers.front();
    OverwriteAnswers.pop_front();
    return answer;
}

namespace {

std::optional<std::u16string> NextFileAnswer(TScriptedInteraction& Script, const char* Kind,
                                             const TFileQuestion& Question) {
    Script.FileQuestions.push_back(Question);
    Script.Questions.push_back(std::string(Kind) + ": " + ToUtf8(Question.Caption));
    if (Script.FileAnswers.empty()) {
        ++Script.Unscripted;
        return std::nullopt;
    }
    std::u16string answer = Script.FileAnswers.front();
    Script.FileAnswers.pop_front();
    return answer;
}

} // namespace

std::optional<std::u16string> TScriptedInteraction::AskOpenFileName(const TFileQuestion& Question) {
    return NextFileAnswer(*this, "openfile", Question);
}

std::optional<std::u16string> TScriptedInteraction::AskSaveFileName(const TFileQuestion& Question) {
    return NextFileAnswer(*this, "savefile", Question);
}

std::optional<std::u16string> TScriptedInteraction::AskFolder(const TFileQuestion& Question) {
    return NextFileAnswer(*this, "folder", Question);
}

std::optional<TSectorRange> TScriptedInteraction::AskSectorRange(const TSectorRangeQuestion& Question) {
    Questions.push_back("sectorrange: " + ToUtf8(Question.InfoText));
    if (RangeAnswers.empty() || !RangeAnswers.front()) {
        if (!RangeAnswers.empty()) {
            RangeAnswers.pop_front();
        }
        return TSectorRange{Question.MinSec, Question.MaxSec};
    }
    const TSectorRange answer = *RangeAnswers.front();
    RangeAnswers.pop_front();
    return answer;
}

std::optional<TClusterRange> TScriptedInteraction::AskClusterRange(const TClusterRangeQuestion& Question) {
    ClusterRangeQuestions.push_back(Question);
    Questions.push_back("clusterrange");
    if (ClusterRangeAnswers.empty()) {
        return TClusterRange{Question.MinClus, Question.MaxClus};
    }
    const std::optional<TClusterRange> answer = ClusterRangeAnswers.front();
    ClusterRangeAnswers.pop_front();
    return answer;
}

} // namespace recovery::test
