// Text to the terminal, the same on every system: UTF-8 inside the program; on a Windows console the
// text goes through the wide console call (so every letter shows whatever the console's code page),
// and output that is redirected to a file or a pipe is the UTF-8 bytes with LF line ends.
#pragma once

#include <cstdio>
#include <string_view>

namespace recovery::cli {

// Prepares the standard streams once at start: on Windows they write bytes unchanged (no CR added)
// and a console understands the cursor sequences of the progress line.
void PrepareConsoleStreams();

#ifdef _WIN32
// The ANSI code page the program runs with: 65001 (UTF-8) when the manifest took effect.
unsigned ActiveCodePage();
#endif

// Writes UTF-8 Text to Stream (stdout, stderr or a file); false when it could not be written whole.
bool WriteText(std::FILE* Stream, std::string_view Text);

} // namespace recovery::cli
