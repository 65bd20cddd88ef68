// The header test of the signature database as a port: does a block of data start like a file of the
// type a name's extension says? FAT32 recovery asks it to tell which high cluster word a deleted file
// had. Until the signature database exists, a small built-in table of common headers answers.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace recovery {

class IHeaderTest {
public:
    virtual ~IHeaderTest() = default;
    // True when Data starts with a header of the type that FileName's extension names.
    virtual bool MatchesHeader(std::span<const std::uint8_t> Data, const std::u16string& FileName) const = 0;
};

// The built-in table: JPEG, PNG, GIF, PDF, ZIP and its office formats, RIFF, BMP, TIFF, MP3, 7z, RAR.
const IHeaderTest& BuiltInHeaderTest();
// The test in use; the signature database replaces the built-in one through SetHeaderTest.
const IHeaderTest& CurrentHeaderTest();
// nullptr returns to the built-in table. The caller keeps Test alive while it is set.
void SetHeaderTest(const IHeaderTest* Test);

} // namespace recovery
