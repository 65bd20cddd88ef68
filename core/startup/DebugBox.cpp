#include "core/startup/DebugBox.h"

#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace recovery {

namespace {

constexpr const char* CreateFailedLine =
    "EXCEPTION occured creating debug output file: %s at address: %p (TDebugbox.Create)";
constexpr const char* WriteFailedLine =
    "EXCEPTION occured writing debug output: %s at address: %p (TDebugbox.Add)";
constexpr const char* CloseFailedLine =
    "EXCEPTION occured closing debug output file: %s at address: %p (TDebugbox.Destroy)";
// Closing the previous file when the command line switches to another one has no documented text of its
// own; it says where it happened so that a support reader is not sent to the destructor.
constexpr const char* SwitchCloseFailedLine =
    "EXCEPTION occured closing debug output file: %s at address: %p (TDebugbox.SetDebugFile)";

// The code address of a failure: C++ reports none without exceptions, so the field shows a null pointer.
const void* const NoFaultAddress = nullptr;

void AppendTwoDigits(std::string& Out, int Value) {
    const int Clamped = Value < 0 ? 0 : Value % 100;
    Out.push_back(static_cast<char>('0' + Clamped / 10));
    Out.push_back(static_cast<char>('0' + Clamped % 10));
}

void AppendHexEscape(std::string& Out, unsigned char Byte) {
    constexpr const char* Digits = "0123456789ABCDEF";
    Out.append("\\x");
    Out.push_back(Digits[Byte >> 4]);
    Out.push_back(Digits[Byte & 0x0F]);
}

// The length of the well-formed UTF-8 sequence starting at Pos (Unicode table 3-7), or 0 when the bytes
// there are not one; CodePoint receives the decoded value.
std::size_t Utf8SequenceLength(std::string_view Text, std::size_t Pos, std::uint32_t& CodePoint) {
    const auto Lead = static_cast<unsigned char>(Text[Pos]);
    std::size_t Length = 0;
    unsigned char Low = 0x80;
    unsigned char High = 0xBF;
    if (Lead >= 0xC2 && Lead <= 0xDF) {
        Length = 2;
        CodePoint = Lead & 0x1Fu;
    } else if (Lead >= 0xE0 && Lead <= 0xEF) {
        Length = 3;
        CodePoint = Lead & 0x0Fu;
        if (Lead == 0xE0) {
            Low = 0xA0; // shorter forms are overlong
        } else if (Lead == 0xED) {
            High = 0x9F; // U+D800..U+DFFF are surrogates, not characters
        }
    } else if (Lead >= 0xF0 && Lead <= 0xF4) {
        Length = 4;
        CodePoint = Lead & 0x07u;
        if (Lead == 0xF0) {
            Low = 0x90;
        } else if (Lead == 0xF4) {
            High = 0x8F; // nothing beyond U+10FFFF
        }
    } else {
        return 0;
    }
    if (Length > Text.size() - Pos) {
        return 0;
    }
    for (std::size_t Index = 1; Index < Length; ++Index) {
        const auto Byte = static_cast<unsigned char>(Text[Pos + Index]);
        const unsigned char Min = Index == 1 ? Low : 0x80;
        const unsigned char Max = Index == 1 ? High : 0xBF;
        if (Byte < Min || Byte > Max) {
            return 0;
        }
        CodePoint = (CodePoint << 6) | (Byte & 0x3Fu);
    }
    return Length;
}

// C1 controls and the Unicode line and paragraph separators end a line in some viewers, so they are
// escaped like the ASCII controls.
bool BreaksLine(std::uint32_t CodePoint) {
    return (CodePoint >= 0x80 && CodePoint <= 0x9F) || CodePoint == 0x2028 || CodePoint == 0x2029;
}

} // namespace

std::string EscapeForLog(std::string_view Text) {
    std::string Out;
    Out.reserve(Text.size());
    std::size_t Pos = 0;
    while (Pos < Text.size()) {
        const auto Byte = static_cast<unsigned char>(Text[Pos]);
        if (Byte < 0x20 || Byte == 0x7F) {
            AppendHexEscape(Out, Byte);
            ++Pos;
            continue;
        }
        if (Byte < 0x80) {
            Out.push_back(static_cast<char>(Byte));
            ++Pos;
            continue;
        }
        std::uint32_t CodePoint = 0;
        const std::size_t Length = Utf8SequenceLength(Text, Pos, CodePoint);
        if (Length == 0) {
            // Only the lead byte is escaped; the bytes after it are judged on their own.
            AppendHexEscape(Out, Byte);
            ++Pos;
            continue;
        }
        for (std::size_t Index = 0; Index < Length; ++Index) {
            if (BreaksLine(CodePoint)) {
                AppendHexEscape(Out, static_cast<unsigned char>(Text[Pos + Index]));
            } else {
                Out.push_back(Text[Pos + Index]);
            }
        }
        Pos += Length;
    }
    return Out;
}

TDebugBox::TDebugBox(IClock& SessionClock) : Clock(SessionClock) {}

TDebugBox::~TDebugBox() {
    if (!File.IsOpen()) {
        return;
    }
    const Result<void> Closed = File.Close();
    if (!Closed.Ok()) {
        FileName.clear();
        // The window and its observer may already be gone, so the line only joins the list.
        WindowLines.push_back(Format(CloseFailedLine, {Closed.Error().Message, NoFaultAddress}));
    }
}

std::string TDebugBox::TimeOfDay() {
    const TLocalTime Now = Clock.Now();
    std::string Text;
    AppendTwoDigits(Text, Now.Hour);
    Text.push_back(':');
    AppendTwoDigits(Text, Now.Minute);
    Text.push_back(':');
    AppendTwoDigits(Text, Now.Second);
    return Text;
}

void TDebugBox::AddToWindow(const std::string& Line) {
    WindowLines.push_back(Line);
    if (OnLine) {
        OnLine(WindowLines.back());
    }
}

void TDebugBox::AddLine(std::string_view Text) {
    // Names read from a disk reach the log inside Text; escaping them here keeps one call one line.
    std::string Line = EscapeForLog(Text);
    if (TimeStamp) {
        Line = TimeOfDay() + " - " + Line;
    }
    AddToWindow(Line);
    if (FileName.empty()) {
        return;
    }
    const Result<void> Written = File.WriteLine(Line);
    if (!Written.Ok()) {
        static_cast<void>(File.Close());
        FileName.clear();
        AddToWindow(Format(WriteFailedLine, {Written.Error().Message, NoFaultAddress}));
    }
}

void TDebugBox::SetDebugFile(const std::string& Name) {
    if (Name.empty()) {
        return;
    }
    // The earlier file keeps what it was given; the new one starts with its own header.
    if (File.IsOpen()) {
        const Result<void> Closed = File.Close();
        if (!Closed.Ok()) {
            AddToWindow(Format(SwitchCloseFailedLine, {Closed.Error().Message, NoFaultAddress}));
        }
    }
    FileName = Name;

    Result<void> Outcome = File.Create(Name);
    if (Outcome.Ok()) {
        const TLocalTime Now = Clock.Now();
        std::string Stamp;
        AppendTwoDigits(Stamp, Now.Day);
        Stamp.push_back('.');
        AppendTwoDigits(Stamp, Now.Month);
        Stamp.push_back('.');
        Stamp.append(std::to_string(Now.Year));
        Stamp.append(" - ");
        Stamp.append(TimeOfDay());

        const std::string Header[] = {
            std::string(),
            std::string(20, '-') + " NEW SESSION " + std::string(20, '-'),
            Stamp,
            std::string(60, '-'),
        };
        for (const std::string& HeaderLine : Header) {
            Outcome = File.WriteLine(HeaderLine);
            if (!Outcome.Ok()) {
                break;
            }
        }
    }
    if (!Outcome.Ok()) {
        static_cast<void>(File.Close());
        FileName.clear();
        AddToWindow(Format(CreateFailedLine, {Outcome.Error().Message, NoFaultAddress}));
    }
}

void LogMsg(std::string_view Text, int Level) {
    TProgramContext* Context = TProgramContext::Current();
    if (Context == nullptr || Level > Context->DebugLevel) {
        return;
    }
    Context->Log.AddLine(Text);
}

void LogMsgTimed(std::string_view Text, int Level) {
    TProgramContext* Context = TProgramContext::Current();
    if (Context == nullptr || Level > Context->DebugLevel) {
        return;
    }
    std::string Line(Text);
    Line.append("   ");
    Line.append(Context->Log.TimeOfDay());
    Context->Log.AddLine(Line);
}

} // namespace recovery
