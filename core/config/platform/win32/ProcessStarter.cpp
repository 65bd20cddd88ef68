#include "core/config/ProcessStarter.h"

#include "core/startup/Format.h"

#include <windows.h>
// shellapi.h needs the types windows.h declares, so it comes second.
#include <shellapi.h>

namespace recovery {

namespace {

std::wstring Wide(const std::string& Text) {
    const std::u16string text = ToUtf16(Text);
    return std::wstring(text.begin(), text.end());
}

// One argument quoted for the command-line parser of the C runtime: backslashes are literal except
// before a quote, where they are doubled and the quote escaped.
void AppendQuoted(std::wstring& CommandLine, const std::wstring& Argument) {
    if (!Argument.empty() && Argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        CommandLine += Argument;
        return;
    }
    CommandLine += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : Argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            CommandLine.append(backslashes * 2 + 1, L'\\');
        } else {
            CommandLine.append(backslashes, L'\\');
        }
        backslashes = 0;
        CommandLine += c;
    }
    CommandLine.append(backslashes * 2, L'\\');
    CommandLine += L'"';
}

class TWin32ProcessStarter : public IProcessStarter {
public:
    Result<void> StartProcess(const std::vector<std::string>& Arguments, bool Hidden) override {
        if (Arguments.empty() || Arguments.front().empty()) {
            return MakeError(TErrorCode::InvalidArgument, "no program to start");
        }
        std::wstring commandLine;
        for (std::size_t i = 0; i < Arguments.size(); ++i) {
            if (i > 0) {
                commandLine += L' ';
            }
            AppendQuoted(commandLine, Wide(Arguments[i]));
        }
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = static_cast<WORD>(Hidden ? SW_HIDE : SW_SHOWMAXIMIZED);
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &process)) {
            return MakeError(TErrorCode::IoError,
                             Format("%s: error %d", {Arguments.front(), static_cast<int>(GetLastError())}));
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return {};
    }

    Result<void> OpenDocument(const std::string& Target) override {
        const std::wstring target = Wide(Target);
        const auto result = reinterpret_cast<INT_PTR>(
            ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWMAXIMIZED));
        if (result <= 32) {
            return MakeError(TErrorCode::IoError, Format("%s: error %d", {Target, static_cast<int>(result)}));
        }
        return {};
    }
};

} // namespace

IProcessStarter& SystemProcessStarter() {
    static TWin32ProcessStarter starter;
    return starter;
}

} // namespace recovery
