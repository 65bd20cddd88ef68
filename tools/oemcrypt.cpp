// oemcrypt: prepares the OEM configuration that ships beside the program. "encipher PLAIN OUT" writes
// the enciphered file the program reads; "decipher IN OUT" turns it back into plain text for checking.
// Both use the cipher constants this build was configured with.
#include "core/config/ConfigFile.h"
#include "core/config/CryptedFileStream.h"

#include <cstdio>
#include <string>

using namespace recovery;

int main(int argc, char** argv) {
    const std::string mode = argc == 4 ? argv[1] : "";
    if (mode != "encipher" && mode != "decipher") {
        std::fprintf(stderr, "usage: oemcrypt encipher PLAIN OUT | decipher IN OUT\n");
        return 1;
    }
    const bool encipher = mode == "encipher";
    const Result<std::string> input = encipher ? ReadConfigFile(argv[2]) : ReadCryptedFile(argv[2]);
    if (!input.Ok()) {
        std::fprintf(stderr, "oemcrypt: %s\n", input.Error().Message.c_str());
        return 1;
    }
    const Result<void> written =
        encipher ? WriteCryptedFile(argv[3], input.Value()) : WriteFileReplacing(argv[3], input.Value());
    if (!written.Ok()) {
        std::fprintf(stderr, "oemcrypt: %s\n", written.Error().Message.c_str());
        return 1;
    }
    return 0;
}
