#!/usr/bin/env bash
# Memory per found item, on three large finds:
#   - a FAT32 volume of 1,000,000 empty files in 1,000 folders, a tenth of them deleted
#     (tools/big-fat-image.py; the tests check a small instance with fsck.fat -n and Sleuth Kit);
#   - a 512 MiB raw image with a signature ("MThd") at the start of every sector: 1,048,576 finds;
#   - the NTFS folder of 100,000 files (tools/make-ntfs-fixture.sh bigdir; left out without FUSE).
# Each is listed (`ls -r --json`, for the raw image `carve` without --to), saved as a session while
# listed, and the session reloaded and listed. Printed per run: the items, the peak RSS, the RSS per
# item above the same run on an empty volume of the same kind and size, the mean name length and the
# wall time. Goal: at most 200 bytes per item plus its name (UTF-16, two bytes a character).
#
# Usage: bench/memory-bench.sh [WORKDIR]
#   recovery-cli is $RECOVERY_CLI, else build/bin/recovery-cli (a release build: `make build`); the images
#   are built once into $RECOVERY_BENCH_IMAGES (default build/bench-images). Needs python3 and GNU time.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
cli=${RECOVERY_CLI:-$repo/build/bin/recovery-cli}
images=${RECOVERY_BENCH_IMAGES:-$repo/build/bench-images}
export PATH="$PATH:/usr/sbin:/sbin" LC_ALL=C.UTF-8 TZ=UTC

if [ $# -gt 1 ] || [[ ${1:-} == -* ]]; then
    echo "usage: $0 [WORKDIR]" >&2
    exit 1
fi
for tool in python3 /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "$0: $tool is needed" >&2; exit 1; }
done
[ -x "$cli" ] || { echo "$0: no recovery-cli at $cli (make build)" >&2; exit 1; }
if [ $# -eq 1 ]; then
    work=$1
    mkdir -p "$work"
    work=$(cd "$work" && pwd)
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/memory-bench.XXXXXX")
    trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$images"

# --- the images (cached) ------------------------------------------------------------------------------
fat_digest=$(sha256sum "$repo/tools/big-fat-image.py" | cut -c1-12)
bigfat="$images/bigfat-1m-$fat_digest.img"
emptyfat="$images/bigfat-empty-$fat_digest.img"
if [ ! -f "$bigfat" ] || [ ! -f "$emptyfat" ]; then
    rm -f "$images"/bigfat-*.img
    python3 "$repo/tools/big-fat-image.py" "$bigfat" --folders 1000 --files 1000 --deleted-every 10 >&2
    python3 "$repo/tools/big-fat-image.py" "$emptyfat" --empty >&2
fi
raw="$images/raw-512m-every-sector.img"
emptyraw="$images/raw-512m-zeros.img"
if [ ! -f "$raw" ]; then
    python3 - "$raw.part" <<'EOF'
import sys
sector = b"MThd" + bytes(508)
block = sector * 2048
with open(sys.argv[1], "wb") as out:
    for _ in range(512):
        out.write(block)
EOF
    mv "$raw.part" "$raw"
fi
[ -f "$emptyraw" ] || truncate -s 512M "$emptyraw"
ntfs=
emptyntfs=
if [ -e /dev/fuse ] && command -v mkntfs >/dev/null && command -v ntfs-3g >/dev/null; then
    digest=$(cat "$repo/tools/make-ntfs-fixture.sh" "$repo/tools/ntfs-fixture.py" "$repo/tools/ntfs-patch.py" \
        "$repo/tools/fixture-files.py" | sha256sum | cut -c1-16)
    ntfs="$images/ntfs-bigdir-$digest.img"
    if [ ! -f "$ntfs" ] || [ ! -f "$ntfs.manifest" ]; then
        rm -f "$images/ntfs-bigdir-"*.img "$images/ntfs-bigdir-"*.img.manifest
        echo "building the bigdir image (once) ..." >&2
        "$repo/tools/make-ntfs-fixture.sh" bigdir "$ntfs" | tail -n 1 >&2 || ntfs=
    fi
    emptyntfs="$images/ntfs-empty-256m.img"
    if [ -n "$ntfs" ] && [ ! -f "$emptyntfs" ]; then
        truncate -s 256M "$emptyntfs.part"
        mkntfs -q -F -f -c 4096 -L empty "$emptyntfs.part" >/dev/null 2>&1 && mv "$emptyntfs.part" "$emptyntfs"
    fi
    [ -f "$emptyntfs" ] || ntfs=
fi

# --- the runs -----------------------------------------------------------------------------------------
# measure OUT -- ARGS...: runs recovery-cli ARGS with stdout into OUT; prints "peak_kib seconds".
measure() {
    local out=$1
    shift 2
    /usr/bin/time -f "%M %e" -o "$work/time.txt" "$cli" --log "$work/session.log" "$@" >"$out" 2>/dev/null || true
    cat "$work/time.txt"
}

# The items of a JSON line listing and the mean length of their names (the path's last part).
items_and_names() {
    python3 - "$1" <<'EOF'
import json, sys
count = chars = 0
with open(sys.argv[1], encoding="utf-8", errors="replace") as f:
    for line in f:
        line = line.strip()
        if not line.startswith("{"):
            continue
        try:
            item = json.loads(line)
        except ValueError:
            continue
        count += 1
        chars += len(str(item.get("path", item.get("name", ""))).rsplit("/", 1)[-1])
print(count, (chars / count) if count else 0)
EOF
}

printf '%-46s %10s %10s %10s %12s %12s %8s\n' "run" "items" "peak MiB" "base MiB" "B/item" "goal B/item" "time s"
row() {
    local label=$1 listing=$2 peak=$3 base=$4 seconds=$5
    read -r count mean < <(items_and_names "$listing")
    python3 - "$label" "$count" "$mean" "$peak" "$base" "$seconds" <<'EOF'
import sys
label, count, mean, peak, base, seconds = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), sys.argv[6]
per = (peak - base) * 1024 / count if count else 0
goal = 200 + 2 * mean
mark = "ok" if count and per <= goal else "over"
print("%-46s %10d %10.1f %10.1f %12.0f %12.0f %8s  %s" % (label, count, peak / 1024, base / 1024, per, goal, seconds, mark))
EOF
}

# run_set NAME IMAGE EMPTY LIST-ARGS...: listing, session save while listing, session reload; each beside
# the same run on the empty image.
run_set() {
    local name=$1 image=$2 empty=$3
    shift 3
    local -a args=("$@")
    local a b
    read -r a t < <(measure "$work/$name.list" -- "${args[@]/IMAGE/$image}")
    read -r b _ < <(measure "$work/$name.empty" -- "${args[@]/IMAGE/$empty}")
    row "$name: ${args[0]}" "$work/$name.list" "$a" "$b" "$t"
    read -r a t < <(measure /dev/null -- --save-session "$work/$name.dvs" "${args[@]/IMAGE/$image}")
    read -r b _ < <(measure /dev/null -- --save-session "$work/$name-empty.dvs" "${args[@]/IMAGE/$empty}")
    row "$name: session save" "$work/$name.list" "$a" "$b" "$t"
    read -r a t < <(measure "$work/$name.reload" -- --session "$work/$name.dvs" ls -r --json)
    read -r b _ < <(measure /dev/null -- --session "$work/$name-empty.dvs" ls -r --json)
    row "$name: session reload, ls -r" "$work/$name.reload" "$a" "$b" "$t"
}

run_set "FAT32 1,000,000 files" "$bigfat" "$emptyfat" ls IMAGE -r --json
run_set "raw 1,048,576 finds" "$raw" "$emptyraw" carve IMAGE
if [ -n "$ntfs" ]; then
    run_set "NTFS 100,000-file folder" "$ntfs" "$emptyntfs" ls IMAGE -r --json
else
    echo "NTFS 100,000-file folder: left out (needs /dev/fuse, mkntfs and ntfs-3g to build the image)"
fi
echo "goal: at most 200 bytes per item plus its name (UTF-16)"
