#include "core/view/RtfReader.h"

#include "core/view/ViewText.h"

#include <array>
#include <cstdint>
#include <vector>

namespace recovery::view {

namespace {

struct TRtfState {
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool Centre = false;
    bool Skip = false;   // inside a destination that is not shown
    int UnicodeSkip = 1; // \ucN: characters that stand in for each \u
};

// Destinations whose content is not document text.
constexpr std::array<std::string_view, 28> SkippedDestinations = {"fonttbl",
                                                                  "colortbl",
                                                                  "stylesheet",
                                                                  "info",
                                                                  "pict",
                                                                  "object",
                                                                  "header",
                                                                  "headerl",
                                                                  "headerr",
                                                                  "headerf",
                                                                  "footer",
                                                                  "footerl",
                                                                  "footerr",
                                                                  "footerf",
                                                                  "listtable",
                                                                  "listoverridetable",
                                                                  "rsidtbl",
                                                                  "generator",
                                                                  "xmlnstbl",
                                                                  "themedata",
                                                                  "colorschememapping",
                                                                  "datastore",
                                                                  "latentstyles",
                                                                  "fldinst",
                                                                  "filetbl",
                                                                  "revtbl",
                                                                  "pgdsctbl",
                                                                  "bkmkstart"};

bool IsSkippedDestination(std::string_view Word) {
    for (const std::string_view name : SkippedDestinations) {
        if (Word == name) {
            return true;
        }
    }
    return false;
}

class TRtfReader {
public:
    TRtfReader(std::string_view Source, const std::function<void()>& Events)
        : Source(Source), Events(Events) {}

    TFormatOps Read() {
        while (Pos < Source.size()) {
            if (Events && Pos >= NextEvent) {
                Events();
                NextEvent = Pos + 65536;
            }
            const char c = Source[Pos];
            if (c == '{') {
                ++Pos;
                if (Stack.size() < static_cast<std::size_t>(RtfMaxDepth)) {
                    Stack.push_back(State);
                } else {
                    ++Ignored;
                }
                SawDestinationMark = false;
                GroupStart = true;
                continue;
            }
            if (c == '}') {
                ++Pos;
                if (Ignored > 0) {
                    --Ignored;
                } else if (!Stack.empty()) {
                    State = Stack.back();
                    Stack.pop_back();
                }
                GroupStart = false;
                continue;
            }
            if (c == '\\') {
                ControlWord();
                continue;
            }
            ++Pos;
            GroupStart = false;
            // Line ends in the source carry no meaning.
            if (c == '\r' || c == '\n') {
                continue;
            }
            Character(Cp1252ToUnicode(static_cast<std::uint8_t>(c)));
        }
        FlushText();
        return std::move(Ops);
    }

private:
    void ControlWord() {
        ++Pos; // the backslash
        if (Pos >= Source.size()) {
            return;
        }
        const char first = Source[Pos];
        const bool atGroupStart = GroupStart;
        GroupStart = false;
        if (!IsLetter(first)) {
            ++Pos;
            Symbol(first, atGroupStart);
            return;
        }
        const std::size_t start = Pos;
        while (Pos < Source.size() && IsLetter(Source[Pos]) && Pos - start < 32) {
            ++Pos;
        }
        const std::string_view word = Source.substr(start, Pos - start);
        bool hasNumber = false;
        bool negative = false;
        long long number = 0;
        if (Pos < Source.size() && Source[Pos] == '-') {
            negative = true;
            ++Pos;
        }
        int digits = 0;
        while (Pos < Source.size() && Source[Pos] >= '0' && Source[Pos] <= '9') {
            if (digits < 10) {
                number = number * 10 + (Source[Pos] - '0');
            }
            ++digits;
            ++Pos;
            hasNumber = true;
        }
        if (negative) {
            number = -number;
        }
        // One blank ends a control word and belongs to it.
        if (Pos < Source.size() && Source[Pos] == ' ') {
            ++Pos;
        }
        Word(word, hasNumber, number, atGroupStart);
    }

    void Symbol(char C, bool AtGroupStart) {
        switch (C) {
        case '\\':
        case '{':
        case '}':
            Character(static_cast<unsigned char>(C));
            break;
        case '~':
            Character(0xA0);
            break;
        case '_':
            Character('-');
            break;
        case '*':
            // "{\*\destination ...}": a destination this reader does not know.
            if (AtGroupStart || SawDestinationMark) {
                State.Skip = true;
            }
            SawDestinationMark = true;
            break;
        case '\'': {
            if (Source.size() - Pos >= 2) {
                const int high = HexValue(Source[Pos]);
                const int low = HexValue(Source[Pos + 1]);
                if (high >= 0 && low >= 0) {
                    Pos += 2;
                    Character(Cp1252ToUnicode(static_cast<std::uint8_t>(high * 16 + low)));
                }
            }
            break;
        }
        case '\r':
        case '\n':
            Break();
            break;
        default:
            break; // \- optional hyphen, \| and others show nothing
        }
    }

    void Word(std::string_view W, bool HasNumber, long long N, bool AtGroupStart) {
        const bool on = !HasNumber || N != 0;
        if (W == "b") {
            State.Bold = on;
        } else if (W == "i") {
            State.Italic = on;
        } else if (W == "ul") {
            State.Underline = on;
        } else if (W == "ulnone") {
            State.Underline = false;
        } else if (W == "plain") {
            State.Bold = State.Italic = State.Underline = false;
        } else if (W == "qc") {
            State.Centre = true;
        } else if (W == "ql" || W == "qr" || W == "qj" || W == "pard") {
            State.Centre = false;
        } else if (W == "par" || W == "line" || W == "row") {
            Break();
        } else if (W == "tab" || W == "cell") {
            Character('\t');
        } else if (W == "emdash") {
            Character(0x2014);
        } else if (W == "endash") {
            Character(0x2013);
        } else if (W == "bullet") {
            Character(0x2022);
        } else if (W == "lquote") {
            Character(0x2018);
        } else if (W == "rquote") {
            Character(0x2019);
        } else if (W == "ldblquote") {
            Character(0x201C);
        } else if (W == "rdblquote") {
            Character(0x201D);
        } else if (W == "uc" && HasNumber && N >= 0 && N <= 8) {
            State.UnicodeSkip = static_cast<int>(N);
        } else if (W == "u" && HasNumber) {
            // A signed 16-bit value; the fallback characters after it are skipped.
            const long long value = N < 0 ? N + 65536 : N;
            if (value >= 0 && value <= 0xFFFF) {
                Character(static_cast<char32_t>(value));
            }
            SkipFallback();
        } else if (W == "bin" && HasNumber && N > 0) {
            // Binary data is never text.
            const auto count = static_cast<std::size_t>(N);
            Pos = count <= Source.size() - Pos ? Pos + count : Source.size();
        } else if ((AtGroupStart || SawDestinationMark) && IsSkippedDestination(W)) {
            State.Skip = true;
        }
        if (!(W.size() == 1 && W[0] == '*')) {
            SawDestinationMark = false;
        }
    }

    void SkipFallback() {
        for (int i = 0; i < State.UnicodeSkip && Pos < Source.size(); ++i) {
            const char c = Source[Pos];
            if (c == '{' || c == '}') {
                return;
            }
            if (c == '\\') {
                // A hexadecimal character counts as one; other control words end the fallback.
                if (Source.size() - Pos >= 4 && Source[Pos + 1] == '\'') {
                    Pos += 4;
                    continue;
                }
                return;
            }
            ++Pos;
        }
    }

    void Character(char32_t Code) {
        if (State.Skip) {
            return;
        }
        ApplyState();
        AppendUtf8(Pending, Code);
    }

    void Break() {
        if (State.Skip) {
            return;
        }
        ApplyState();
        FlushText();
        Ops.push_back(BreakOp());
    }

    // Emits the switches in which State differs from what was emitted last.
    void ApplyState() {
        const std::array<std::pair<TFormatKind, std::pair<bool*, bool>>, 4> switches = {{
            {TFormatKind::Bold, {&Emitted.Bold, State.Bold}},
            {TFormatKind::Italic, {&Emitted.Italic, State.Italic}},
            {TFormatKind::Underline, {&Emitted.Underline, State.Underline}},
            {TFormatKind::Centre, {&Emitted.Centre, State.Centre}},
        }};
        for (const auto& [kind, value] : switches) {
            if (*value.first != value.second) {
                FlushText();
                *value.first = value.second;
                Ops.push_back(SwitchOp(kind, value.second));
            }
        }
    }

    void FlushText() {
        if (!Pending.empty()) {
            Ops.push_back(TextOp(std::move(Pending)));
            Pending.clear();
        }
    }

    static bool IsLetter(char C) { return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z'); }
    static int HexValue(char C) {
        if (C >= '0' && C <= '9') {
            return C - '0';
        }
        if (C >= 'a' && C <= 'f') {
            return C - 'a' + 10;
        }
        if (C >= 'A' && C <= 'F') {
            return C - 'A' + 10;
        }
        return -1;
    }

    std::string_view Source;
    const std::function<void()>& Events;
    std::size_t Pos = 0;
    std::size_t NextEvent = 65536;
    TRtfState State;
    TRtfState Emitted;
    std::vector<TRtfState> Stack;
    int Ignored = 0;
    bool GroupStart = false;
    bool SawDestinationMark = false;
    std::string Pending;
    TFormatOps Ops;
};

} // namespace

bool IsRtf(std::string_view Data) {
    return Data.substr(0, 5) == "{\\rtf";
}

TFormatOps RtfToFormat(std::string_view Source, const std::function<void()>& Events) {
    TRtfReader reader(Source, Events);
    return reader.Read();
}

} // namespace recovery::view
