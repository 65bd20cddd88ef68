#include "cli/ConsoleText.h"

#include "core/startup/Format.h"

#include <algorithm>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace recovery::cli {

namespace {

#ifdef _WIN32
// The console behind Stream, or nullptr when the stream is a file, a pipe or nothing.
HANDLE ConsoleOf(std::FILE* Stream) {
    const int fd = _fileno(Stream);
    if (fd < 0) {
        return nullptr;
    }
    const intptr_t raw = _get_osfhandle(fd);
    if (raw == -1) {
        return nullptr;
    }
    HANDLE handle = reinterpret_cast<HANDLE>(raw);
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) ? handle : nullptr;
}
#endif

} // namespace

void PrepareConsoleStreams() {
#ifdef _WIN32
    for (std::FILE* stream : {stdout, stderr}) {
        const int fd = _fileno(stream);
        if (fd < 0) {
            continue; // no such stream (a program started without one)
        }
        _setmode(fd, _O_BINARY);
        if (HANDLE console = ConsoleOf(stream)) {
            DWORD mode = 0;
            if (GetConsoleMode(console, &mode)) {
                SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
            }
        }
    }
#endif
}

#ifdef _WIN32
unsigned ActiveCodePage() {
    return GetACP();
}
#endif

bool WriteText(std::FILE* Stream, std::string_view Text) {
    if (Stream == nullptr) {
        return false;
    }
#ifdef _WIN32
    if (HANDLE console = ConsoleOf(Stream)) {
        // What the C stream still buffers goes first, so the order of the lines stays.
        std::fflush(Stream);
        const std::u16string text = ToUtf16(Text);
        const std::wstring wide(text.begin(), text.end());
        std::size_t done = 0;
        while (done < wide.size()) {
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
            DWORD written = 0;
            if (!WriteConsoleW(console, wide.data() + done, chunk, &written, nullptr) || written == 0) {
                return false;
            }
            done += written;
        }
        return true;
    }
#endif
    return std::fwrite(Text.data(), 1, Text.size(), Stream) == Text.size();
}

} // namespace recovery::cli
