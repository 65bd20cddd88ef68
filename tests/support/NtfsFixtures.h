// NTFS images for the drive, folder and saving tests, written through ntfs-3g over FUSE by
// tools/make-ntfs-fixture.sh and cached in the build folder, with the manifest of every live and deleted
// file the script checked against Sleuth Kit (see the script's header for what each kind holds).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace recovery::test {

// One manifest line: a file of the image, live or deleted.
struct TNtfsFixtureFile {
    std::string Path; // below the volume's root, "/" between folders (a deleted file: its last path)
    std::int64_t Size = 0;
    std::string Sha256; // lower-case hex
    bool Deleted = false;
    std::uint64_t MftEntry = 0;
    // resident, sparse, fragmented, compressed, encrypted, attrlist, dosname and the notes
    // older-than-parent, parent-reused, parent-loop, dotdot-name
    std::vector<std::string> Flags;

    bool HasFlag(const std::string& Flag) const;
};

// The kinds tests may ask for: "dosnames", "posix", "c512" and "c16k" (the "bench" and "bigdir" images
// are too big for a test run and are built by bench/ntfs-recover-bench.sh only).
const std::vector<std::string>& NtfsFixtureKinds();
// True when the tools are installed and /dev/fuse can be opened for reading and writing: the images
// can be made here. Tests skip without; with it, an empty NtfsFixtureImage is a failure.
bool NtfsFixturesAvailable();
// The image of a kind, built once per build folder and again when the scripts change; "" when the
// fixtures are not available, the kind is not one for tests, or the build failed (its output then goes
// to stderr).
std::filesystem::path NtfsFixtureImage(const std::string& Kind);
// The manifest beside an image NtfsFixtureImage returned; empty when it cannot be read.
std::vector<TNtfsFixtureFile> NtfsFixtureManifest(const std::filesystem::path& Image);

} // namespace recovery::test
