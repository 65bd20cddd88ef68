#include "core/model/HeaderTest.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace recovery {

namespace {

struct THeader {
    std::u16string_view Extensions; // "|jpg|jpeg|", lower case
    std::size_t Offset;
    std::string_view Magic;
};

// Each type's first bytes; a type with several headers has several rows.
constexpr std::array<THeader, 16> Headers{{
    {u"|jpg|jpeg|jpe|jfif|", 0, "\xFF\xD8\xFF"},
    {u"|png|", 0, "\x89PNG\r\n\x1A\n"},
    {u"|gif|", 0, "GIF87a"},
    {u"|gif|", 0, "GIF89a"},
    {u"|pdf|", 0, "%PDF-"},
    {u"|zip|docx|xlsx|pptx|odt|ods|odp|jar|epub|", 0, "PK\x03\x04"},
    {u"|wav|avi|webp|", 0, "RIFF"},
    {u"|bmp|", 0, "BM"},
    {u"|tif|tiff|", 0, "II*\0"},
    {u"|tif|tiff|", 0, "MM\0*"},
    {u"|mp3|", 0, "ID3"},
    {u"|7z|", 0, "7z\xBC\xAF\x27\x1C"},
    {u"|rar|", 0, "Rar!\x1A\x07"},
    {u"|doc|xls|ppt|msg|", 0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"},
    {u"|mp4|mov|m4a|", 4, "ftyp"},
    {u"|gz|tgz|", 0, "\x1F\x8B"},
}};

class TBuiltInHeaderTest final : public IHeaderTest {
public:
    bool MatchesHeader(std::span<const std::uint8_t> Data, const std::u16string& FileName) const override {
        const std::size_t dot = FileName.rfind(u'.');
        if (dot == std::u16string::npos || dot + 1 >= FileName.size()) {
            return false;
        }
        std::u16string extension = u"|";
        for (std::size_t i = dot + 1; i < FileName.size(); ++i) {
            const char16_t c = FileName[i];
            extension.push_back(c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c);
        }
        extension.push_back(u'|');
        for (const THeader& header : Headers) {
            if (header.Extensions.find(extension) == std::u16string_view::npos) {
                continue;
            }
            if (header.Offset > Data.size() || header.Magic.size() > Data.size() - header.Offset) {
                continue;
            }
            if (std::equal(header.Magic.begin(), header.Magic.end(),
                           Data.begin() + static_cast<std::ptrdiff_t>(header.Offset),
                           [](char m, std::uint8_t d) { return static_cast<std::uint8_t>(m) == d; })) {
                return true;
            }
        }
        return false;
    }
};

const IHeaderTest* gHeaderTest = nullptr;

} // namespace

const IHeaderTest& BuiltInHeaderTest() {
    static const TBuiltInHeaderTest test;
    return test;
}

const IHeaderTest& CurrentHeaderTest() {
    return gHeaderTest != nullptr ? *gHeaderTest : BuiltInHeaderTest();
}

void SetHeaderTest(const IHeaderTest* Test) {
    gHeaderTest = Test;
}

} // namespace recovery
