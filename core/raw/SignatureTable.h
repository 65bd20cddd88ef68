// The readable source of the signature database (data/signatures.txt) and the checks that keep a
// broken table out of a build: one signature a line, "EXT | description | hex@offset ... | default size
// | size field", compiled by tools/sigcompile into the scrambled database file the program loads.
#pragma once

#include "core/raw/FileSig.h"

#include <string>
#include <string_view>
#include <vector>

namespace recovery {

struct TSignatureTableEntry {
    TFileSig Sig;
    int Line = 0;
};

struct TSignatureTableError {
    int Line = 0; // 0: the table as a whole
    std::string Message;
};

struct TSignatureTable {
    std::vector<TSignatureTableEntry> Entries;
    std::vector<TSignatureTableError> Errors;
};

// Reads the table; a line that cannot be read is an error naming it, and the line is left out.
TSignatureTable ParseSignatureTable(std::string_view Text);

// The rules a table must follow before it ships: extensions of 1-8 upper-case letters or digits; the
// types the raw scan and the end detection act on spelled as they expect (a compound file is "MOF", a
// JPEG "JPG", ...); size fields little-endian and inside the first 64 KiB; and every signature found
// by its own patterns (probed with the gaps filled with 00 and with FF), so that no signature hides
// behind a shorter one or a duplicate.
std::vector<TSignatureTableError> CheckSignatureTable(const std::vector<TSignatureTableEntry>& Entries);

// The signatures in table order, as the database file holds them.
std::vector<TFileSig> SignaturesOf(const std::vector<TSignatureTableEntry>& Entries);

} // namespace recovery
