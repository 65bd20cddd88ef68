#include "core/startup/HeadlessInteraction.h"

#include "core/startup/DebugBox.h"
#include "core/startup/Format.h"

namespace recovery {

namespace {

// One line of text on the message stream, "kind: caption: text" with line breaks folded.
void WriteLine(std::FILE* Stream, const char* Kind, const std::u16string& Caption, const std::u16string& Text) {
    std::string line = Kind;
    if (!Caption.empty()) {
        line += ": " + ToUtf8(Caption);
    }
    std::string body = ToUtf8(Text);
    for (char& c : body) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    line += ": " + body + "\n";
    std::fputs(line.c_str(), Stream);
}

} // namespace

THeadlessInteraction::THeadlessInteraction(THeadlessAnswers Answers, std::FILE* Messages)
    : Answers(Answers), Messages(Messages) {}

void THeadlessInteraction::ShowMessage(TMessageKind Kind, const std::u16string& Caption, const std::u16string& Text) {
    const char* word = Kind == TMessageKind::Error ? "error" : Kind == TMessageKind::Warning ? "warning" : "info";
    WriteLine(Messages, word, Caption, Text);
}

bool THeadlessInteraction::AskYesNo(const std::u16string& Caption, const std::u16string& Text) {
    WriteLine(Messages, Answers.AssumeYes ? "question (yes)" : "question (no)", Caption, Text);
    LogMsg(Format("THeadlessInteraction.AskYesNo: %s -> %s",
                  {EscapeForLog(ToUtf8(Text)), Answers.AssumeYes ? "yes" : "no"}));
    return Answers.AssumeYes;
}

TReadErrorAnswer THeadlessInteraction::AskReadError(const TReadErrorQuestion& Question) {
    const TReadErrorAnswer answer = Answers.IgnoreReadErrors ? TReadErrorAnswer::IgnoreAll : TReadErrorAnswer::Abort;
    LogMsg(Format("THeadlessInteraction.AskReadError: %s error at sector %d (%u sectors) -> %s",
                  {Question.Writing ? "write" : "read", Question.Sector, Question.Count,
                   answer == TReadErrorAnswer::IgnoreAll ? "ignore all" : "abort"}));
    return answer;
}

std::optional<std::uint32_t> THeadlessInteraction::AskSectorSize(const TImageQuestion& Question) {
    const std::uint32_t size = Answers.SectorSize != 0 ? Answers.SectorSize : Question.AutoSectorSize;
    LogMsg(Format("THeadlessInteraction.AskSectorSize: %s -> %u (%s)",
                  {EscapeForLog(ToUtf8(Question.FileName)), size, Answers.SectorSize != 0 ? "given" : "auto"}));
    return size;
}

bool THeadlessInteraction::AskPartitionTable(const TImageQuestion& Question) {
    const bool table = Answers.PartitionTable < 0 ? Question.AutoPartitionTable : Answers.PartitionTable > 0;
    LogMsg(Format("THeadlessInteraction.AskPartitionTable: %s (%s) -> %s (%s)",
                  {EscapeForLog(ToUtf8(Question.FileName)), ToUtf8(Question.DetectionText), table ? "yes" : "no",
                   Answers.PartitionTable < 0 ? "auto" : "given"}));
    return table;
}

bool THeadlessInteraction::AskOverwrite(const std::u16string& Text) {
    WriteLine(Messages, Answers.Overwrite ? "question (yes)" : "question (no)", std::u16string(), Text);
    LogMsg(Format("THeadlessInteraction.AskOverwrite: %s -> %s",
                  {EscapeForLog(ToUtf8(Text)), Answers.Overwrite ? "yes" : "no"}));
    return Answers.Overwrite;
}

bool THeadlessInteraction::AskContinueAfterError(const std::u16string& Text) {
    LogMsg(Format("THeadlessInteraction.AskContinueAfterError: %s -> yes", {EscapeForLog(ToUtf8(Text))}));
    return true;
}

} // namespace recovery
