// sigcompile: compiles the readable signature table (data/signatures.txt) into the scrambled database
// file that ships beside the program, with the scrambling constants this build was configured with.
// A table that breaks one of the rules (see CheckSignatureTable) fails the build, naming each line.
#include "core/config/ConfigFile.h"
#include "core/raw/FileSigDataBase.h"
#include "core/raw/SignatureTable.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

using namespace recovery;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: sigcompile SIGNATURES.TXT OUT.DB\n");
        return 1;
    }
    const Result<std::string> text = ReadConfigFile(argv[1]);
    if (!text.Ok()) {
        std::fprintf(stderr, "sigcompile: %s\n", text.Error().Message.c_str());
        return 1;
    }
    const TSignatureTable table = ParseSignatureTable(text.Value());
    std::vector<TSignatureTableError> errors = table.Errors;
    if (errors.empty()) {
        errors = CheckSignatureTable(table.Entries);
    }
    for (const TSignatureTableError& error : errors) {
        std::fprintf(stderr, "%s:%d: error: %s\n", argv[1], error.Line, error.Message.c_str());
    }
    if (!errors.empty()) {
        return 1;
    }
    const std::vector<std::uint8_t> bytes = EncodeFileSigDataBase(SignaturesOf(table.Entries));
    // Written whole or not at all: a temporary file beside the target, renamed over it. The database
    // is read by every user of the program, so it keeps the default permissions.
    const std::filesystem::path target = argv[2];
    std::filesystem::path temporary = target;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) {
            std::fprintf(stderr, "sigcompile: cannot write %s\n", temporary.string().c_str());
            return 1;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, target, error);
    if (error) {
        std::fprintf(stderr, "sigcompile: cannot rename %s: %s\n", temporary.string().c_str(),
                     error.message().c_str());
        return 1;
    }
    std::printf("sigcompile: %zu signatures written to %s\n", table.Entries.size(), argv[2]);
    return 0;
}
