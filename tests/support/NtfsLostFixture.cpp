#include "tests/support/NtfsLostFixture.h"

#include "tests/support/ImageBuilder.h"

#include <cstdio>

namespace recovery::test {

namespace {

const char* const Script = R"SH(
img="$1"
truncate -s 16M "$img"
mkntfs -F -Q -q -c 4096 -L OLD "$img" >/dev/null 2>&1 || exit 1
mnt=$(mktemp -d)
ntfs-3g -o no_detach "$img" "$mnt" 2>/dev/null & pid=$!
trap 'fusermount -u "$mnt" 2>/dev/null; wait $pid 2>/dev/null; rmdir "$mnt"' EXIT
n=0; until mountpoint -q "$mnt"; do n=$((n+1)); [ $n -lt 100 ] || exit 1; sleep 0.1; done
python3 - "$mnt" <<'PY' || exit 1
import os, sys
root = sys.argv[1]
def content(n, seed): return bytes(((i * 31 + seed * 17 + i // 251) & 255) for i in range(n))
os.makedirs(os.path.join(root, "Mange"))
for i in range(150):
    open(os.path.join(root, "Mange", "fil%03d.txt" % i), "wb").write(content(100 + i, i))
os.makedirs(os.path.join(root, "Gammelt arkiv", "Indre mappe"))
os.makedirs(os.path.join(root, "Bilder"))
open(os.path.join(root, "Gammelt arkiv", "brev til mor.txt"), "wb").write(content(20000, 201))
open(os.path.join(root, "Gammelt arkiv", "Indre mappe", "dypt.bin"), "wb").write(content(9000, 202))
open(os.path.join(root, "Bilder", "Ved stranda.jpg"), "wb").write(content(30000, 203))
open(os.path.join(root, "liten.txt"), "wb").write(content(300, 204))
PY
fusermount -u "$mnt" || exit 1
wait $pid; trap - EXIT; mkntfs -f -F -q -c 4096 -L NEW "$img" >/dev/null 2>&1
)SH";

// A new volume with one live file small enough to stay inside its record.
const char* const LiveScript = R"SH(
img="$1"
truncate -s 8M "$img"
mkntfs -F -Q -q -c 4096 -L LIVE "$img" >/dev/null 2>&1 || exit 1
mnt=$(mktemp -d)
ntfs-3g -o no_detach "$img" "$mnt" 2>/dev/null & pid=$!
trap 'fusermount -u "$mnt" 2>/dev/null; wait $pid 2>/dev/null; rmdir "$mnt"' EXIT
n=0; until mountpoint -q "$mnt"; do n=$((n+1)); [ $n -lt 100 ] || exit 1; sleep 0.1; done
printf 'a live file, resident in its record\n' > "$mnt/ny fil.txt"
fusermount -u "$mnt" || exit 1
wait $pid; trap - EXIT; rmdir "$mnt"
)SH";

bool HaveNtfsTools() {
    return HaveTool("mkntfs") && HaveTool("ntfs-3g") && HaveTool("python3") && HaveTool("mountpoint") &&
           FuseMountsWork();
}

} // namespace

const std::vector<TNtfsLostFile>& NtfsLostFiles() {
    static const std::vector<TNtfsLostFile> files = [] {
        std::vector<TNtfsLostFile> list;
        for (int i = 0; i < 150; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "Mange/fil%03d.txt", i);
            list.push_back({name, static_cast<std::size_t>(100 + i), i});
        }
        list.push_back({"Gammelt arkiv/brev til mor.txt", 20000, 201});
        list.push_back({"Gammelt arkiv/Indre mappe/dypt.bin", 9000, 202});
        list.push_back({"Bilder/Ved stranda.jpg", 30000, 203});
        list.push_back({"liten.txt", 300, 204});
        return list;
    }();
    return files;
}

std::string NtfsLostContent(const TNtfsLostFile& File) {
    std::string bytes(File.Size, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>((i * 31 + static_cast<std::size_t>(File.Seed) * 17 + i / 251) & 0xFF);
    }
    return bytes;
}

std::filesystem::path NtfsReformatImage() {
    return HaveNtfsTools() ? ToolImage("ntfs-reformat.img", Script) : std::filesystem::path();
}

std::filesystem::path NtfsLiveImage() {
    return HaveNtfsTools() ? ToolImage("ntfs-live-resident.img", LiveScript) : std::filesystem::path();
}

} // namespace recovery::test
