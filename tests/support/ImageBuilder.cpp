#include "tests/support/ImageBuilder.h"

#include <atomic>
#include <cstdlib>
#include <fstream>

#ifdef _WIN32
#include <process.h>
#else
#include "tests/support/RunProgram.h"

#include <unistd.h>
#endif

namespace recovery::test {

namespace {

void Put16(std::vector<std::uint8_t>& B, std::size_t At, std::uint16_t V) {
    B[At] = static_cast<std::uint8_t>(V);
    B[At + 1] = static_cast<std::uint8_t>(V >> 8);
}

void Put32(std::vector<std::uint8_t>& B, std::size_t At, std::uint32_t V) {
    for (std::size_t i = 0; i < 4; ++i) {
        B[At + i] = static_cast<std::uint8_t>(V >> (8 * i));
    }
}

#ifdef _WIN32
// The Windows tests run under wine without the Linux tools: they read the images the Linux tests made,
// from the folder RECOVERY_TEST_IMAGES names.
std::filesystem::path CacheDir() {
    const wchar_t* dir = _wgetenv(L"RECOVERY_TEST_IMAGES");
    return dir != nullptr && *dir != L'\0' ? std::filesystem::path(dir)
                                           : std::filesystem::path(RECOVERY_TEST_BUILD_DIR) / "test-images";
}
#else
std::filesystem::path CacheDir() {
    const std::filesystem::path dir = std::filesystem::path(RECOVERY_TEST_BUILD_DIR) / "test-images";
    std::filesystem::create_directories(dir);
    return dir;
}

std::string ToolPath() {
    return "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
}

#endif

#ifndef _WIN32
// A unique temporary name beside Final, so parallel test processes never see a half-made file.
std::filesystem::path TemporaryBeside(const std::filesystem::path& Final) {
    static std::atomic<int> counter{0};
    return Final.string() + ".tmp." + std::to_string(getpid()) + "." + std::to_string(counter++);
}

// Makes Temporary the cached file Final unless another process got there first: a cached image never
// changes under a test that already uses it (tool output such as mkntfs's is not reproducible).
void Publish(const std::filesystem::path& Temporary, const std::filesystem::path& Final) {
    std::error_code error;
    std::filesystem::create_hard_link(Temporary, Final, error);
    std::filesystem::remove(Temporary, error);
}
#endif

} // namespace

std::vector<std::uint8_t> TableSector(const std::vector<TPartEntry>& Entries) {
    std::vector<std::uint8_t> sector(512, 0);
    for (std::size_t i = 0; i < Entries.size() && i < 4; ++i) {
        const std::size_t at = 446 + 16 * i;
        sector[at] = Entries[i].Status;
        sector[at + 4] = Entries[i].Type;
        Put32(sector, at + 8, Entries[i].Start);
        Put32(sector, at + 12, Entries[i].Count);
    }
    sector[510] = 0x55;
    sector[511] = 0xAA;
    return sector;
}

std::vector<std::uint8_t> FatBootSector(std::uint32_t TotalSectors, std::uint16_t FATSize) {
    std::vector<std::uint8_t> s(512, 0);
    s[0] = 0xEB;
    s[1] = 0x3C;
    s[2] = 0x90;
    const char* oem = "MSWIN4.1";
    std::copy(oem, oem + 8, s.begin() + 3);
    Put16(s, 11, 512);
    s[13] = 4;
    Put16(s, 14, 4);
    s[16] = 2;
    Put16(s, 17, 512);
    if (TotalSectors < 65536) {
        Put16(s, 19, static_cast<std::uint16_t>(TotalSectors));
    } else {
        Put32(s, 32, TotalSectors);
    }
    s[21] = 0xF8;
    Put16(s, 22, FATSize);
    s[38] = 0x29;
    const char* label = "TESTVOL    FAT16   ";
    std::copy(label, label + 19, s.begin() + 43);
    s[510] = 0x55;
    s[511] = 0xAA;
    return s;
}

void PutSector(std::vector<std::uint8_t>& Image, std::int64_t Sector, const std::vector<std::uint8_t>& Bytes,
               std::size_t SectorSize) {
    const std::size_t at = static_cast<std::size_t>(Sector) * SectorSize;
    if (Image.size() < at + Bytes.size()) {
        Image.resize(at + Bytes.size(), 0);
    }
    std::copy(Bytes.begin(), Bytes.end(), Image.begin() + static_cast<std::ptrdiff_t>(at));
}

#ifdef _WIN32
// Windows has no FUSE: nothing is mounted there.
bool FuseMountsWork() {
    return false;
}

bool HaveTool(const std::string&) {
    return false;
}

std::filesystem::path ToolImage(const std::string& Name, const std::string&) {
    const std::filesystem::path cached = CacheDir() / Name;
    std::error_code error;
    return std::filesystem::is_regular_file(cached, error) ? cached : std::filesystem::path();
}

std::filesystem::path CorpusImage(const std::string& RelativePath) {
    const std::filesystem::path name = std::filesystem::path(RelativePath).filename();
    const wchar_t* shared = _wgetenv(L"RECOVERY_CORPUS_CACHE");
    if (shared != nullptr && *shared != L'\0') {
        std::error_code error;
        const std::filesystem::path cached = std::filesystem::path(shared) / name;
        return std::filesystem::is_regular_file(cached, error) ? cached : std::filesystem::path();
    }
    return ToolImage(name.string(), {});
}

std::string Sha256Of(const std::filesystem::path&) {
    return {};
}

std::filesystem::path CorpusDir() {
    return std::filesystem::path(RECOVERY_TEST_SOURCE_DIR).parent_path() / "shared" / "corpus";
}
#else
bool FuseMountsWork() {
    static const bool works = [] {
        if (access("/dev/fuse", R_OK | W_OK) != 0 || !HaveTool("mkntfs") || !HaveTool("ntfs-3g")) {
            return false;
        }
        const TProgramRun run = RunProgram(
            "/bin/sh",
            {"-c", "PATH=/usr/sbin:/usr/bin:/sbin:/bin; d=$(mktemp -d) || exit 1; trap 'umount \"$d/m\" "
                   "2>/dev/null; rm -rf \"$d\"' EXIT; truncate -s 4M \"$d/i\" && mkntfs -F -Q -q \"$d/i\" "
                   ">/dev/null 2>&1 && mkdir \"$d/m\" && ntfs-3g \"$d/i\" \"$d/m\" >/dev/null 2>&1 && "
                   "mountpoint -q \"$d/m\" && umount \"$d/m\""});
        return run.ExitCode == 0;
    }();
    return works;
}

bool HaveTool(const std::string& Program) {
    const TProgramRun run = RunProgram("/bin/sh", {"-c", ToolPath() + " command -v " + Program});
    return run.ExitCode == 0;
}

std::filesystem::path ToolImage(const std::string& Name, const std::string& Script) {
    const std::filesystem::path final = CacheDir() / Name;
    if (std::filesystem::exists(final)) {
        return final;
    }
    const std::filesystem::path temporary = TemporaryBeside(final);
    TProgramOptions options;
    options.TimeoutMs = 120000;
    options.Env["LC_ALL"] = "C.UTF-8";
    const TProgramRun run =
        RunProgram("/bin/sh", {"-c", ToolPath() + "; set -e; " + Script, "sh", temporary.string()}, options);
    if (run.ExitCode != 0) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return {};
    }
    Publish(temporary, final);
    return final;
}

std::filesystem::path CorpusDir() {
    return std::filesystem::path(RECOVERY_TEST_SOURCE_DIR).parent_path() / "shared" / "corpus";
}

// The unpacked corpus is the same for every build tree: RECOVERY_CORPUS_CACHE may name one folder that
// several trees share (they publish each image atomically).
std::filesystem::path CorpusCacheDir() {
    const char* shared = std::getenv("RECOVERY_CORPUS_CACHE");
    if (shared == nullptr || *shared == '\0') {
        return CacheDir();
    }
    std::filesystem::create_directories(shared);
    return shared;
}

std::filesystem::path CorpusImage(const std::string& RelativePath) {
    const std::filesystem::path base = CorpusDir() / RelativePath;
    const std::filesystem::path final = CorpusCacheDir() / base.filename();
    if (std::filesystem::exists(final)) {
        return final;
    }
    std::string command;
    if (std::filesystem::exists(base.string() + ".xz")) {
        command = "xz -dc '" + base.string() + ".xz'";
    } else if (std::filesystem::exists(base.string() + ".gz")) {
        command = "gzip -dc '" + base.string() + ".gz'";
    } else {
        return {};
    }
    const std::filesystem::path temporary = TemporaryBeside(final);
    TProgramOptions options;
    options.TimeoutMs = 120000;
    // Written sparse: several corpus volumes are mostly zeros and unpack to a gigabyte each.
    const TProgramRun run = RunProgram(
        "/bin/bash",
        {"-o", "pipefail", "-c", command + " | cp --sparse=always /dev/stdin '" + temporary.string() + "'"},
        options);
    if (run.ExitCode != 0) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return {};
    }
    Publish(temporary, final);
    return final;
}

std::string Sha256Of(const std::filesystem::path& File) {
    const TProgramRun run = RunProgram("/bin/sh", {"-c", "sha256sum '" + File.string() + "'"});
    return run.Out.substr(0, 64);
}
#endif

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& File) {
    std::ifstream in(File, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace recovery::test
