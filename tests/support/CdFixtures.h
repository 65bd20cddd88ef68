// CD images for tests, made at test time by genisoimage and xorriso and cached in the build folder:
// one ISO 9660 session with Joliet and Rock Ridge, an ISO 9660:1999 (level 4) image, two sessions grown
// by xorriso on a file (sessions at 32 and 96, the newest set copied to 16), and a CD-R-like pair made by
// genisoimage -C/-M (session 2 written for sector N, N past an 11,400-sector gap). "" when a tool is
// missing (the caller skips).
#pragma once

#include <cstdint>
#include <filesystem>

namespace recovery::test {

// genisoimage -J -R of: hello.txt ("Hello, CD!\n"), DIR/NESTED.BIN (5000 bytes of i mod 251),
// "A long Joliet name with spaces.txt" ("joliet\n").
std::filesystem::path CdIsoOneSession();
// genisoimage -iso-level 4 of the same tree: a version-2 supplementary descriptor with 8-bit names.
std::filesystem::path CdIsoLevel4();
// xorriso -dev twice on one file: session 1 (FIRST/BIG.TXT, 60000 x 'A') at 32, session 2
// (SECOND/TWO.TXT, "two\n") at 96.
std::filesystem::path CdXorrisoTwoSessions();

struct TCdrPair {
    std::filesystem::path Session1; // genisoimage -J -R of ONE.TXT ("one\n"), sectors 0 ..
    std::filesystem::path Session2; // the second session's sectors, from sector Start2 on
    std::filesystem::path Whole;    // both, Session2 at Start2 x 2048, zeros between
    std::int64_t Start2 = 0;
};
// genisoimage -C 0,N -M: a second session (TWO.TXT "two\n" added) for a disc whose session 1 ended
// before N (N = end of session 1 + 11,400 + 150, rounded up to 32).
TCdrPair CdGenisoMultiSession();

} // namespace recovery::test
