#include "tests/support/TempDir.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace recovery::test {

namespace {
std::filesystem::path gRoot;
int gCounter = 0;
} // namespace

void SetTestRoot(const std::filesystem::path& root) { gRoot = root; }

const std::filesystem::path& TestRoot() { return gRoot; }

std::filesystem::path MakeTempDir(const std::string& hint) {
    std::filesystem::path dir = gRoot / (hint + "-" + std::to_string(++gCounter));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path());
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace recovery::test
