// Fuzzes the OEM configuration reader: any bytes, deciphered as the program deciphers "oemconfig.ini",
// give the start-up keys and on-demand reads (the 255-byte cut included) without crashing; the options
// store's ini reading of the same text is exercised too.
#include "core/config/CryptedFileStream.h"
#include "core/config/OEMIni.h"
#include "core/config/Options.h"
#include "core/startup/ProgramContext.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    recovery::TProgramContext context;
    context.DebugLevel = 0;
    const recovery::TOemCipherKeys keys = recovery::BuildOemCipherKeys();
    std::string plain(Size, '\0');
    for (std::size_t i = 0; i < Size; ++i) {
        plain[i] = static_cast<char>(recovery::DecipherOemByte(Data[i], keys));
    }
    recovery::TOEMIni oem;
    oem.LoadFromPlainText(plain);
    (void)oem.ReadString("main", "oemlibname", "");
    (void)oem.ReadString("libspecific", "updateurl", "");
    (void)recovery::CompareVersion(oem.Version, "2.0.1.1");
    recovery::TOptions options;
    recovery::ApplyOemDefaults(options, oem);
    // The same bytes as plain text, as the options store and a language file's ini would read them.
    recovery::TIniText<char> ini;
    ini.Parse(std::string(reinterpret_cast<const char*>(Data), Size));
    (void)ini.ReadInteger("HKEY_CURRENT_USER\\Draventa\\Recovery", "LostMaxSize", 0);
    return 0;
}
