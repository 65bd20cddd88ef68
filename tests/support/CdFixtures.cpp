#include "tests/support/CdFixtures.h"

#include "tests/support/ImageBuilder.h"

#include <system_error>

namespace recovery::test {

namespace {

// The tree of the single-session images, made in "$1.d" (removed again).
constexpr const char* SmallTree =
    "d=\"$1.d\"; rm -rf \"$d\"; mkdir -p \"$d/DIR\"; printf 'Hello, CD!\\n' > \"$d/hello.txt\"; "
    "i=0; : > \"$d/DIR/NESTED.BIN\"; "
    "python3 -c 'import sys; sys.stdout.buffer.write(bytes(i % 251 for i in range(5000)))' "
    "> \"$d/DIR/NESTED.BIN\"; printf 'joliet\\n' > \"$d/A long Joliet name with spaces.txt\"; ";

} // namespace

std::filesystem::path CdIsoOneSession() {
    if (!HaveTool("genisoimage")) {
        return {};
    }
    return ToolImage("cd-one-session-v1.iso", std::string(SmallTree) +
                                                  "genisoimage -quiet -J -R -V ONESESSION -o \"$1\" \"$d\"; "
                                                  "rm -rf \"$d\"");
}

std::filesystem::path CdIsoLevel4() {
    if (!HaveTool("genisoimage")) {
        return {};
    }
    return ToolImage("cd-level4-v1.iso", std::string(SmallTree) +
                                             "genisoimage -quiet -iso-level 4 -V LEVELFOUR -o \"$1\" \"$d\"; "
                                             "rm -rf \"$d\"");
}

std::filesystem::path CdXorrisoTwoSessions() {
    if (!HaveTool("xorriso")) {
        return {};
    }
    return ToolImage(
        "cd-xorriso-two-v1.iso",
        "d=\"$1.d\"; rm -rf \"$d\"; mkdir -p \"$d/a\" \"$d/b\"; "
        "head -c 60000 /dev/zero | tr '\\0' 'A' > \"$d/a/BIG.TXT\"; printf 'two\\n' > \"$d/b/TWO.TXT\"; "
        "rm -f \"$1\"; xorriso -dev \"$1\" -joliet on -map \"$d/a\" /FIRST -commit >/dev/null 2>&1; "
        "xorriso -dev \"$1\" -joliet on -map \"$d/b\" /SECOND -commit >/dev/null 2>&1; rm -rf \"$d\"");
}

TCdrPair CdGenisoMultiSession() {
    TCdrPair pair;
    if (!HaveTool("genisoimage")) {
        return pair;
    }
    pair.Session1 = ToolImage("cd-cdr-session1-v1.iso",
                              "d=\"$1.d\"; rm -rf \"$d\"; mkdir -p \"$d\"; printf 'one\\n' > \"$d/ONE.TXT\"; "
                              "genisoimage -quiet -J -R -V CDR -o \"$1\" \"$d\"; rm -rf \"$d\"");
    if (pair.Session1.empty()) {
        return pair;
    }
    std::error_code error;
    const auto sectors = static_cast<std::int64_t>(std::filesystem::file_size(pair.Session1, error) / 2048);
    pair.Start2 = (sectors + 11400 + 150 + 31) / 32 * 32;
    const std::string start = std::to_string(pair.Start2);
    pair.Session2 =
        ToolImage("cd-cdr-session2-v1.part",
                  "d=\"$1.d\"; rm -rf \"$d\"; mkdir -p \"$d\"; printf 'two\\n' > \"$d/TWO.TXT\"; "
                  "genisoimage -quiet -J -R -V CDR -C 0," +
                      start + " -M '" + pair.Session1.string() + "' -o \"$1\" \"$d\"; rm -rf \"$d\"");
    if (pair.Session2.empty()) {
        return {};
    }
    pair.Whole = ToolImage("cd-cdr-whole-v1.iso", "cp '" + pair.Session1.string() + "' \"$1\"; truncate -s " +
                                                      std::to_string(pair.Start2 * 2048) + " \"$1\"; cat '" +
                                                      pair.Session2.string() + "' >> \"$1\"");
    return pair;
}

} // namespace recovery::test
