#include "tests/support/CarveFixture.h"

#include "tests/support/RunProgram.h"

#include <fstream>
#include <sstream>
#include <unistd.h>

namespace recovery::test {

std::filesystem::path CarveFixture() {
    const std::filesystem::path folder = std::filesystem::path(RECOVERY_TEST_BUILD_DIR) / "fixtures" /
                                         "carve-64m-2"; // renamed when the fixture changes
    if (std::filesystem::exists(folder / "manifest.txt")) {
        return folder;
    }
    if (!std::filesystem::exists("/usr/bin/convert")) {
        return {};
    }
    // Built beside and renamed, so parallel tests never see half a fixture.
    const std::filesystem::path temporary = folder.string() + ".tmp-" + std::to_string(::getpid());
    std::filesystem::remove_all(temporary);
    std::filesystem::create_directories(temporary);
    TProgramOptions options;
    options.TimeoutMs = 120000;
    const TProgramRun run = RunProgram(
        "/usr/bin/python3",
        {std::string(RECOVERY_TEST_SOURCE_DIR) + "/tools/carve-fixture.py", temporary.string(), "64"},
        options);
    if (run.ExitCode != 0) {
        std::filesystem::remove_all(temporary);
        return {};
    }
    std::error_code error;
    std::filesystem::rename(temporary, folder, error);
    if (error) {
        std::filesystem::remove_all(temporary);
    }
    return std::filesystem::exists(folder / "manifest.txt") ? folder : std::filesystem::path();
}

std::vector<TPlacedFile> CarveManifest() {
    std::vector<TPlacedFile> files;
    const std::filesystem::path folder = CarveFixture();
    if (folder.empty()) {
        return files;
    }
    std::ifstream in(folder / "manifest.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        TPlacedFile file;
        std::string sector, size;
        std::getline(fields, file.Type, '\t');
        std::getline(fields, sector, '\t');
        std::getline(fields, size, '\t');
        std::getline(fields, file.Sha256, '\t');
        std::getline(fields, file.Name, '\t');
        if (!file.Name.empty()) {
            file.Sector = std::stoll(sector);
            file.Size = std::stoll(size);
            files.push_back(file);
        }
    }
    return files;
}

} // namespace recovery::test
