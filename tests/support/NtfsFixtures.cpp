#include "tests/support/NtfsFixtures.h"

#include "tests/support/ImageBuilder.h"
#include "tests/support/RunProgram.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

namespace recovery::test {

namespace {

const char* const ToolSearchPath = "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

std::filesystem::path ToolsDir() {
    return std::filesystem::path(RECOVERY_TEST_SOURCE_DIR) / "tools";
}

// The first 16 hex digits of the SHA-256 over the scripts an image is made by: a changed script gives
// a new cache name, so a stale image is never used.
std::string ScriptsDigest() {
    static const std::string digest = [] {
        std::string files;
        for (const char* name :
             {"make-ntfs-fixture.sh", "ntfs-fixture.py", "ntfs-patch.py", "fixture-files.py"}) {
            files += " '" + (ToolsDir() / name).string() + "'";
        }
        const TProgramRun run = RunProgram("/bin/sh", {"-c", "cat" + files + " | sha256sum"});
        return run.ExitCode == 0 && run.Out.size() >= 16 ? run.Out.substr(0, 16) : std::string();
    }();
    return digest;
}

bool ToolsPresent() {
    static const bool present = [] {
        if (!FuseMountsWork()) {
            return false;
        }
        for (const char* tool :
             {"mkntfs", "ntfs-3g", "fls", "istat", "icat", "tsk_recover", "python3", "umount"}) {
            if (!HaveTool(tool)) {
                return false;
            }
        }
        return true;
    }();
    return present;
}

// Holds an exclusive flock on a file for its lifetime: one test process builds an image while the
// others that want it wait, then find it made.
class TBuildLock {
public:
    explicit TBuildLock(const std::filesystem::path& File)
        : Fd(open(File.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
        if (Fd >= 0) {
            while (flock(Fd, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~TBuildLock() {
        if (Fd >= 0) {
            close(Fd);
        }
    }
    TBuildLock(const TBuildLock&) = delete;
    TBuildLock& operator=(const TBuildLock&) = delete;
    bool Held() const { return Fd >= 0; }

private:
    int Fd;
};

std::filesystem::path ManifestOf(const std::filesystem::path& Image) {
    return Image.string() + ".manifest";
}

} // namespace

bool TNtfsFixtureFile::HasFlag(const std::string& Flag) const {
    return std::find(Flags.begin(), Flags.end(), Flag) != Flags.end();
}

bool NtfsFixturesAvailable() {
    return ToolsPresent() && !ScriptsDigest().empty();
}

const std::vector<std::string>& NtfsFixtureKinds() {
    static const std::vector<std::string> kinds = {"dosnames", "posix", "c512", "c16k"};
    return kinds;
}

std::filesystem::path NtfsFixtureImage(const std::string& Kind) {
    const std::vector<std::string>& kinds = NtfsFixtureKinds();
    if (std::find(kinds.begin(), kinds.end(), Kind) == kinds.end() || !ToolsPresent() ||
        ScriptsDigest().empty()) {
        return {};
    }
    const std::filesystem::path dir = std::filesystem::path(RECOVERY_TEST_BUILD_DIR) / "test-images";
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    const std::filesystem::path image = dir / ("ntfs-" + Kind + "-" + ScriptsDigest() + ".img");
    // The script moves the manifest into place before the image: an image that exists is complete.
    if (std::filesystem::exists(image) && std::filesystem::exists(ManifestOf(image))) {
        return image;
    }
    const TBuildLock lock(dir / ("ntfs-" + Kind + ".lock"));
    if (!lock.Held()) {
        return {};
    }
    if (std::filesystem::exists(image) && std::filesystem::exists(ManifestOf(image))) {
        return image;
    }
    // Images of this kind made by earlier versions of the scripts are not used again.
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("ntfs-" + Kind + "-", 0) == 0 && name.find(ScriptsDigest()) == std::string::npos) {
            std::filesystem::remove(entry.path(), error);
        }
    }
    TProgramOptions options;
    options.TimeoutMs = 300000;
    const TProgramRun run =
        RunProgram("/bin/sh",
                   {"-c", std::string(ToolSearchPath) + "; export PATH; exec \"$0\" \"$1\" \"$2\"",
                    (ToolsDir() / "make-ntfs-fixture.sh").string(), Kind, image.string()},
                   options);
    if (run.ExitCode != 0 || !std::filesystem::exists(image)) {
        std::fprintf(stderr, "make-ntfs-fixture.sh %s failed (exit %d):\n%s%s\n", Kind.c_str(), run.ExitCode,
                     run.Out.c_str(), run.Err.c_str());
        return {};
    }
    return image;
}

std::vector<TNtfsFixtureFile> NtfsFixtureManifest(const std::filesystem::path& Image) {
    std::vector<TNtfsFixtureFile> files;
    std::ifstream in(ManifestOf(Image));
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream split(line);
        std::string field;
        while (std::getline(split, field, '\t')) {
            fields.push_back(field);
        }
        if (fields.size() != 6) {
            return {};
        }
        TNtfsFixtureFile file;
        file.Path = fields[0];
        file.Size = std::stoll(fields[1]);
        file.Sha256 = fields[2];
        file.Deleted = fields[3] == "1";
        file.MftEntry = std::stoull(fields[4]);
        if (fields[5] != "-") {
            std::stringstream words(fields[5]);
            while (std::getline(words, field, ',')) {
                file.Flags.push_back(field);
            }
        }
        files.push_back(std::move(file));
    }
    return files;
}

} // namespace recovery::test
