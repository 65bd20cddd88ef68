#include "tests/config/ConfigFixtures.h"

#include "core/config/CryptedFileStream.h"
#include "core/startup/Format.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace recovery::test {

void WriteLif(const std::filesystem::path& File, const std::vector<std::string>& InfoLines,
              const std::vector<std::pair<std::string, std::string>>& Pairs, TLifEncoding Encoding) {
    std::string text = "[languageinfo]\r\n";
    bool hasCount = false;
    for (const std::string& line : InfoLines) {
        text += line + "\r\n";
        hasCount = hasCount || line.rfind("appendstringid=", 0) == 0;
    }
    if (!hasCount) {
        text += "appendstringid=" + std::to_string(Pairs.size()) + "\r\n";
    }
    text += "\r\n[content]\r\n";
    for (std::size_t i = 0; i < Pairs.size(); ++i) {
        text += "s" + std::to_string(i) + "=" + Pairs[i].first + "\r\n";
        text += "d" + std::to_string(i) + "=" + Pairs[i].second + "\r\n";
    }
    std::string bytes;
    const std::u16string wide = ToUtf16(text);
    const auto utf16 = [&](bool bigEndian) {
        for (char16_t c : wide) {
            const char low = static_cast<char>(c & 0xFF);
            const char high = static_cast<char>(c >> 8);
            bytes += bigEndian ? std::string{high, low} : std::string{low, high};
        }
    };
    switch (Encoding) {
    case TLifEncoding::Utf16LeBom:
        bytes = "\xFF\xFE";
        utf16(false);
        break;
    case TLifEncoding::Utf16LeNoBom:
        utf16(false);
        break;
    case TLifEncoding::Utf16BeBom:
        bytes = "\xFE\xFF";
        utf16(true);
        break;
    case TLifEncoding::Utf8Bom:
        bytes = "\xEF\xBB\xBF" + text;
        break;
    }
    WriteFile(File, bytes);
}

void WriteOemConfig(const std::filesystem::path& Folder, const std::string& PlainText) {
    std::filesystem::create_directories(Folder);
    ASSERT_TRUE(WriteCryptedFile(Folder / "oemconfig.ini", PlainText).Ok());
}

Result<void> TRecordingProcessStarter::StartProcess(const std::vector<std::string>& Arguments, bool Hidden) {
    Started.push_back(Arguments);
    StartedHidden.push_back(Hidden);
    if (Fail) {
        return MakeError(TErrorCode::IoError, "refused by the test");
    }
    return {};
}

Result<void> TRecordingProcessStarter::OpenDocument(const std::string& Target) {
    Opened.push_back(Target);
    if (Fail) {
        return MakeError(TErrorCode::IoError, "refused by the test");
    }
    return {};
}

std::filesystem::path BuildPath(const std::string& Relative) {
    return std::filesystem::path(RECOVERY_TEST_BUILD_DIR) / Relative;
}

} // namespace recovery::test
