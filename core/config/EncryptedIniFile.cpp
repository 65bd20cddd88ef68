#include "core/config/EncryptedIniFile.h"

namespace recovery {

TEncryptedIniFile::TEncryptedIniFile(const std::filesystem::path& FileName, TOemCipherKeys Keys) {
    Result<std::string> plain = ReadCryptedFile(FileName, Keys);
    if (!plain.Ok()) {
        ErrorText = plain.Error().Message;
        return;
    }
    LoadFromPlainText(plain.Value());
    LoadedFlag = true;
}

void TEncryptedIniFile::LoadFromPlainText(std::string_view Text) {
    // An editor may have saved the plain file with a UTF-8 byte-order mark before it was enciphered.
    if (Text.substr(0, 3) == "\xEF\xBB\xBF") {
        Text.remove_prefix(3);
    }
    Ini.Parse(Text);
}

} // namespace recovery
