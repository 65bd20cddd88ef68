#include "tests/support/NtfsScanFixtures.h"

#include "tests/support/ImageBuilder.h"

namespace recovery::test {

namespace {

// Mounts "$img" through ntfs-3g at "$mnt" and runs the rest of the script there; unmounts at the end.
const char* const MountPrologue = R"SH(
mnt=$(mktemp -d)
ntfs-3g -o no_detach "$img" "$mnt" 2>/dev/null & pid=$!
trap 'fusermount -u "$mnt" 2>/dev/null; wait $pid 2>/dev/null; rmdir "$mnt"' EXIT
n=0; until mountpoint -q "$mnt"; do n=$((n+1)); [ $n -lt 100 ] || exit 1; sleep 0.1; done
)SH";

const char* const MountEpilogue = R"SH(
fusermount -u "$mnt" || exit 1
wait $pid; trap - EXIT; rmdir "$mnt"
)SH";

std::string WithMount(const std::string& Format, const std::string& Files, const std::string& After = "") {
    return "img=\"$1\"\n" + Format + MountPrologue + Files + MountEpilogue + After;
}

bool HaveNtfsWriteTools() {
    return HaveTool("mkntfs") && HaveTool("ntfs-3g") && HaveTool("python3") && HaveTool("mountpoint") &&
           FuseMountsWork();
}

} // namespace

const std::vector<std::string>& NtfsScanLiveFiles() {
    static const std::vector<std::string> files = {"Dir/a.txt", "Dir/Sub/b.txt", "top.bin"};
    return files;
}

std::filesystem::path NtfsScanVolume() {
    if (!HaveNtfsWriteTools()) {
        return {};
    }
    return ToolImage(
        "ntfs-scan-volume.img",
        WithMount("truncate -s 32M \"$img\"\nmkntfs -F -Q -q -c 4096 -L SCANVOL \"$img\" >/dev/null "
                  "2>&1 || exit 1\n",
                  R"SH(
mkdir -p "$mnt/Dir/Sub"
seq 1 20000 > "$mnt/Dir/a.txt"; seq 5 9000 > "$mnt/Dir/Sub/b.txt"
python3 -c 'import sys; sys.stdout.buffer.write(bytes((i * 7 + i // 509) & 255 for i in range(300000)))' > "$mnt/top.bin"
seq 1 100 > "$mnt/gone.txt"; sync; rm "$mnt/gone.txt"
)SH"));
}

std::filesystem::path NtfsScanSmallVolume() {
    if (!HaveNtfsWriteTools()) {
        return {};
    }
    return ToolImage(
        "ntfs-scan-small.img",
        WithMount("truncate -s 16M \"$img\"\nmkntfs -F -Q -q -c 512 -L SMALLVOL \"$img\" >/dev/null "
                  "2>&1 || exit 1\n",
                  "mkdir \"$mnt/Annet\"; seq 1 5000 > \"$mnt/Annet/c.txt\"\n"));
}

std::filesystem::path NtfsScan16kVolume() {
    if (!HaveTool("mkntfs")) {
        return {};
    }
    return ToolImage("ntfs-scan-16k.img",
                     "truncate -s 32M \"$1\"\nmkntfs -F -Q -q -c 16384 -L BIGCLUS \"$1\" >/dev/null 2>&1\n");
}

std::filesystem::path NtfsScanOldVolume() {
    if (!HaveNtfsWriteTools()) {
        return {};
    }
    return ToolImage(
        "ntfs-scan-old.img",
        WithMount("truncate -s 32M \"$img\"\nmkntfs -F -Q -q -c 4096 -L OLDVOL \"$img\" >/dev/null "
                  "2>&1 || exit 1\n",
                  R"SH(
mkdir "$mnt/Mange"; for i in $(seq 0 149); do seq 1 $((20 + i)) > "$mnt/Mange/fil$i.txt"; done
mkdir -p "$mnt/Gammelt arkiv/Indre"; seq 1 30000 > "$mnt/Gammelt arkiv/Indre/dypt.txt"
)SH"));
}

std::filesystem::path NtfsScanOverVolume() {
    const std::filesystem::path old = NtfsScanOldVolume();
    if (old.empty()) {
        return {};
    }
    // mkntfs on the first 16384 sectors of a copy: the old volume's records behind the new one's
    // metadata stay where they were.
    return ToolImage("ntfs-scan-over.img", "cp \"" + old.string() +
                                               "\" \"$1\"\nmkntfs -F -Q -q -c 4096 -L NEWVOL \"$1\" 16384 "
                                               ">/dev/null 2>&1\n");
}

} // namespace recovery::test
