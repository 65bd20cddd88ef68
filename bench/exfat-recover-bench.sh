#!/usr/bin/env bash
# exFAT recovery benchmark: writes a 1 GiB exFAT camera card through exfat-fuse on a loop device with
# about 2,000 photos and videos under long Unicode names in DCIM-like folders, deletes a third of them and
# removes one folder, then lets `recovery-cli recover` and Sleuth Kit's `tsk_recover -e` bring everything
# back in the same run and prints, side by side, the wall time, how many deleted files came back
# byte-identical and how many under their own name.
#
# Usage: bench/exfat-recover-bench.sh [WORKDIR]
#   WORKDIR keeps the image, its manifest and both tools' output (default: a temporary folder, removed at
#   the end). recovery-cli is $RECOVERY_CLI, else build/bin/recovery-cli of this repository. FILES sets
#   the number of files (default 2000), CARD_MIB the card's size (default 1024).
#
# Needs root (loop devices and FUSE), exfatprogs, exfat-fuse, sleuthkit and python3.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
cli=${RECOVERY_CLI:-$repo/build/bin/recovery-cli}
files=${FILES:-2000}
card_mib=${CARD_MIB:-1024}

if [ $# -gt 1 ] || [[ ${1:-} == -* ]]; then
    echo "usage: $0 [WORKDIR]" >&2
    exit 1
fi
missing=()
for tool in mkfs.exfat:exfatprogs mount.exfat-fuse:exfat-fuse losetup:mount tsk_recover:sleuthkit \
    python3:python3; do
    command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
done
if [ ${#missing[@]} -ne 0 ]; then
    packages=$(printf '%s\n' "${missing[@]}" | sort -u | tr '\n' ' ')
    echo "$0: missing tools; install the packages: $packages" >&2
    exit 1
fi
if [ "$(id -u)" -ne 0 ] || [ ! -w /dev/fuse ]; then
    echo "$0: needs root and /dev/fuse for the loop device and the exfat-fuse mount" >&2
    exit 1
fi

if [ $# -eq 1 ]; then
    work=$1
    mkdir -p "$work"
    work=$(cd "$work" && pwd)
    keep=1
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/exfat-bench.XXXXXX")
    keep=0
fi
image="$work/card.img"
manifest="$work/card.manifest"
mnt="$work/mnt"
out_cli="$work/out-recovery-cli"
out_tsk="$work/out-tsk_recover"
loop=""
cleanup() {
    if mountpoint -q "$mnt" 2>/dev/null; then umount "$mnt" || true; fi
    if [ -n "$loop" ]; then losetup -d "$loop" 2>/dev/null || true; fi
    if [ "$keep" = 0 ]; then rm -rf "$work"; fi
}
trap cleanup EXIT
rm -rf "$out_cli" "$out_tsk" "$image" "$manifest"
mkdir -p "$mnt"
export LC_ALL=C.UTF-8

# --- the card -------------------------------------------------------------------------------------------
build_start=$SECONDS
truncate -s "${card_mib}M" "$image"
mkfs.exfat -L "CAMERA" "$image" >/dev/null
loop=$(losetup -f --show "$image")
mount.exfat-fuse "$loop" "$mnt" >/dev/null 2>&1
# Files are copied one by one, as a camera writes them; the manifest names each with its SHA-256 and
# whether it is deleted afterwards (every third file, and the whole of one folder).
python3 - "$mnt" "$manifest" "$files" "$card_mib" <<'PY'
import hashlib, os, random, sys
root, manifest, count, card_mib = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
rng = random.Random(20241225)
folders = ["DCIM/%03dCANON" % (100 + i) for i in range(12)] + [
    "DCIM/Urlaub Grüße aus Österreich – Sommer", "DCIM/家族の写真 2024 年 夏休み", "DCIM/Geburtstag Jürgen & Zoë"]
removed = folders[13]
budget = card_mib * 1024 * 1024 * 0.7 / count
rows = []
for i in range(count):
    folder = folders[i % len(folders)]
    video = i % 10 == 9
    name = "%s_%04d %s.%s" % ("MVI" if video else "IMG", i, rng.choice(
        ["Strand am Meer", "Berggipfel über den Wolken", "東京タワーの夜景", "Straße in Köln", "Frühstück"]),
        "MP4" if video else "JPG")
    size = int(rng.uniform(0.3, 1.7) * budget * (3 if video else 0.8))
    data = bytearray(hashlib.sha256(name.encode()).digest()) * (size // 32 + 1)
    data[::4096] = bytes(rng.getrandbits(8) for _ in range(len(data[::4096])))
    data = bytes(data[:size])
    path = os.path.join(root, folder, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    deleted = folder == removed or i % 3 == 0
    rows.append((folder + "/" + name, deleted, hashlib.sha256(data).hexdigest()))
for path, deleted, _ in rows:
    if deleted and not path.startswith(removed + "/"):
        os.remove(os.path.join(root, path))
with open(manifest, "w", encoding="utf-8") as m:
    for path, deleted, sha in rows:
        m.write("%s\t%s\t%s\n" % ("deleted" if deleted else "live", path, sha))
with open(manifest + ".removed", "w", encoding="utf-8") as m:
    m.write(removed + "\n")
PY
rm -r "$mnt/$(cat "$manifest.removed")"
umount "$mnt"
losetup -d "$loop"
loop=""
total=$(wc -l <"$manifest")
deleted_count=$(awk -F'\t' '$1 == "deleted"' "$manifest" | wc -l)
echo "image: $image (${card_mib} MiB exFAT written through exfat-fuse; built in $((SECONDS - build_start)) s)"
echo "files: $total written, $deleted_count deleted (\"$(cat "$manifest.removed")\" removed as a folder)"
image_sha=$(sha256sum "$image" | cut -d' ' -f1)

# --- the two runs ---------------------------------------------------------------------------------------
declare -A wall status unchanged
TIMEFORMAT=%R
run_tool() {
    local name=$1
    shift
    local code=0
    { time "$@" >"$work/$name.stdout" 2>"$work/$name.stderr"; } 2>"$work/$name.time" || code=$?
    wall[$name]="$(tail -n 1 "$work/$name.time") s"
    status[$name]=$code
    if [ "$(sha256sum "$image" | cut -d' ' -f1)" = "$image_sha" ]; then unchanged[$name]=yes; else unchanged[$name]=NO; fi
}
if [ -x "$cli" ]; then
    run_tool recovery-cli "$cli" --log "$work/recovery-cli.log" recover "$image" --to "$out_cli"
else
    echo "recovery-cli: not available (no program at $cli)"
fi
run_tool tsk_recover tsk_recover -e "$image" "$out_tsk"

# --- the count ------------------------------------------------------------------------------------------
count() {
    python3 - "$manifest" "$1" <<'PY'
import hashlib, os, sys
manifest, folder = sys.argv[1], sys.argv[2]
found = set()
for root, _, names in os.walk(folder):
    for name in names:
        digest = hashlib.sha256()
        with open(os.path.join(root, name), "rb") as data:
            for block in iter(lambda: data.read(1 << 20), b""):
                digest.update(block)
        found.add((digest.hexdigest(), name))
shas = {sha for sha, _ in found}
figures = {"deleted": [0, 0, 0], "live": [0, 0, 0]}
for line in open(manifest, encoding="utf-8"):
    state, path, sha = line.rstrip("\n").split("\t")
    entry = figures[state]
    entry[0] += 1
    entry[1] += sha in shas
    entry[2] += (sha, path.rsplit("/", 1)[-1]) in found
dead, live = figures["deleted"], figures["live"]
print(f"{dead[1]}/{dead[0]} {dead[2]}/{dead[0]} {live[1]}/{live[0]}")
PY
}
declare -A identical named live_back
for name in recovery-cli tsk_recover; do
    if [ -n "${wall[$name]+set}" ]; then
        read -r identical[$name] named[$name] live_back[$name] < <(count "$work/out-$name")
    else
        wall[$name]="not available" identical[$name]=- named[$name]=- live_back[$name]=- status[$name]=-
        unchanged[$name]=-
    fi
done
echo
row() { printf '%-34s %-22s %s\n' "$1" "$2" "$3"; }
row "" "recovery-cli" "tsk_recover -e"
row "wall time" "${wall[recovery-cli]}" "${wall[tsk_recover]}"
row "deleted back byte-identical" "${identical[recovery-cli]}" "${identical[tsk_recover]}"
row "deleted back under own name" "${named[recovery-cli]}" "${named[tsk_recover]}"
row "live back byte-identical" "${live_back[recovery-cli]}" "${live_back[tsk_recover]}"
row "exit code" "${status[recovery-cli]}" "${status[tsk_recover]}"
row "image unchanged (SHA-256)" "${unchanged[recovery-cli]}" "${unchanged[tsk_recover]}"
if [ "$keep" = 1 ]; then
    echo
    echo "kept in $work: card.img, card.manifest, out-*/, *.stderr"
fi
