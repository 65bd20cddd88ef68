#!/usr/bin/env bash
# Lost-data benchmark: `recovery-cli recover --lost` beside Sleuth Kit's `tsk_recover -e` in one run, on
# a 1 GiB FAT32 card whose DCIM folder was filled photo by photo (its directory grows among its files)
# and then removed with mdeltree together with some loose files, and on an NTFS volume filled through
# ntfs-3g and formatted again by mkntfs -f. For each: wall time, files back byte-identical, files back
# under their own name; then the FAT search alone (`recovery-cli lost-data`) in MB/s beside `cat` of the
# same (warm) image. The images' SHA-256 must not change.
#
# Usage: bench/lost-recover-bench.sh [WORKDIR]
#   WORKDIR keeps the images and both tools' output (default: a temporary folder, removed at the end).
#   recovery-cli is $RECOVERY_CLI, else build/bin/recovery-cli. PHOTOS (default 1500) photos of 64 to
#   512 KiB; NTFS_IMAGE names an NTFS image to use instead of the formatted-over one made here (its
#   manifest is not known then: only times and counts of files saved are shown).
#
# Needs mkfs.fat, mtools, sleuthkit, python3; for the NTFS part also mkntfs, ntfs-3g and /dev/fuse.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
cli=${RECOVERY_CLI:-$repo/build/bin/recovery-cli}
photos=${PHOTOS:-1500}

if [ $# -gt 1 ] || [[ ${1:-} == -* ]]; then
    echo "usage: $0 [WORKDIR]" >&2
    exit 1
fi
for tool in mkfs.fat mcopy mmd mdeltree tsk_recover python3; do
    command -v "$tool" >/dev/null || { echo "$0: $tool is missing" >&2; exit 1; }
done
[ -x "$cli" ] || { echo "$0: no program at $cli" >&2; exit 1; }
if [ $# -eq 1 ]; then
    work=$1
    mkdir -p "$work"
    work=$(cd "$work" && pwd)
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/lost-bench.XXXXXX")
    trap 'rm -rf "$work"' EXIT
fi
export LC_ALL=C.UTF-8 TZ=UTC MTOOLS_SKIP_CHECK=1
printf 'DEFAULT_CODEPAGE=1252\nmtools_skip_check=1\n' >"$work/mtoolsrc"
export MTOOLSRC="$work/mtoolsrc"
TIMEFORMAT=%R

# Files of the plan: path, size, seed; content byte i = (i*31 + seed*17 + i/251) & 255.
write_files() {
    python3 - "$1" "$2" <<'EOF'
import hashlib, os, sys
plan, stage = sys.argv[1], sys.argv[2]
for line in open(plan, encoding="utf-8"):
    path, size, seed = line.rstrip("\n").split("\t")
    size, seed = int(size), int(seed)
    unit = bytes(((i * 31 + seed * 17 + i // 251) & 255) for i in range(251 * 256))
    data = (unit * (size // len(unit) + 1))[:size]
    target = os.path.join(stage, path)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    open(target, "wb").write(data)
    print(f"{path}\t{hashlib.sha256(data).hexdigest()}")
EOF
}

# Byte-identical and named counts of the manifest's files among those below a folder.
count() {
    python3 - "$1" "$2" <<'EOF'
import hashlib, os, sys
manifest, folder = sys.argv[1], sys.argv[2]
found, files = set(), 0
for root, _, names in os.walk(folder):
    for name in names:
        files += 1
        digest = hashlib.sha256(open(os.path.join(root, name), "rb").read()).hexdigest()
        found.add((digest, name.upper()))
shas = {sha for sha, _ in found}
total = same = named = 0
for line in open(manifest, encoding="utf-8"):
    path, sha = line.rstrip("\n").split("\t")
    name = path.rsplit("/", 1)[-1].upper()
    total += 1
    same += sha in shas
    # A deleted short name keeps all but its first character.
    named += any(s == sha and (n == name or (n[1:] == name[1:] and len(n) == len(name))) for s, n in found)
print(f"{same}/{total} {named}/{total} {files}")
EOF
}

run() {
    local label=$1 image=$2 manifest=$3
    local sha
    sha=$(sha256sum "$image" | cut -d' ' -f1)
    rm -rf "$work/out-cli-$label" "$work/out-tsk-$label"
    mkdir -p "$work/out-tsk-$label"
    local t_cli t_tsk
    t_cli=$({ time "$cli" --log "$work/cli-$label.log" recover "$image" --lost --to "$work/out-cli-$label" \
        >/dev/null 2>"$work/cli-$label.err"; } 2>&1) || true
    t_tsk=$({ time tsk_recover -e "$image" "$work/out-tsk-$label" >/dev/null 2>&1; } 2>&1) || true
    local c_cli c_tsk
    if [ -n "$manifest" ]; then
        read -r -a c_cli < <(count "$manifest" "$work/out-cli-$label")
        read -r -a c_tsk < <(count "$manifest" "$work/out-tsk-$label")
    else
        c_cli=(- - "$(find "$work/out-cli-$label" -type f | wc -l)")
        c_tsk=(- - "$(find "$work/out-tsk-$label" -type f | wc -l)")
    fi
    local same=yes
    [ "$(sha256sum "$image" | cut -d' ' -f1)" = "$sha" ] || same=NO
    echo
    echo "$label: $(du -h --apparent-size "$image" | cut -f1) image, SHA-256 unchanged: $same"
    printf '  %-30s %-22s %s\n' "" "recover --lost" "tsk_recover -e"
    printf '  %-30s %-22s %s\n' "wall time" "$t_cli s" "$t_tsk s"
    printf '  %-30s %-22s %s\n' "files saved" "${c_cli[2]}" "${c_tsk[2]}"
    printf '  %-30s %-22s %s\n' "back byte-identical" "${c_cli[0]}" "${c_tsk[0]}"
    printf '  %-30s %-22s %s\n' "back under their own name" "${c_cli[1]}" "${c_tsk[1]}"
}

# --- FAT32: a camera card ---------------------------------------------------------------------------------
fat="$work/card.img"
python3 - "$photos" >"$work/fat.plan" <<'EOF'
import random, sys
rnd = random.Random(20261225)
n = int(sys.argv[1])
for i in range(1, n + 1):
    print(f"DCIM/100CAMRA/IMG_{i:04d}.JPG\t{rnd.randint(64, 512) * 1024}\t{i}")
for i in range(40):
    print(f"Arkiv/Gammelt/brev {i:02d}.txt\t{rnd.randint(2, 60) * 1024}\t{5000 + i}")
for i in range(40):
    print(f"LOOSE{i:03d}.BIN\t{rnd.randint(4, 200) * 1024}\t{6000 + i}")
EOF
start=$SECONDS
rm -rf "$work/stage"
write_files "$work/fat.plan" "$work/stage" >"$work/fat.hashes"
rm -f "$fat"
mkfs.fat -C -F 32 -s 8 -n CARD -i 0C0FFEE0 --invariant "$fat" $((1024 * 1024)) >/dev/null
mmd -i "$fat" ::/DCIM ::/DCIM/100CAMRA ::/Arkiv ::/Arkiv/Gammelt
# One photo at a time, as a camera writes them: the folder's directory grows among its files.
while IFS=$'\t' read -r path _ _; do
    mcopy -i "$fat" "$work/stage/$path" "::/$path"
done <"$work/fat.plan"
mdeltree -i "$fat" ::/DCIM ::/Arkiv
for i in $(seq 0 2 39); do mdel -i "$fat" "::/$(printf 'LOOSE%03d.BIN' "$i")"; done
# The files deleted: all of DCIM and Arkiv, every other loose file.
awk -F'\t' '!/^LOOSE/ || (substr($1, 6, 3) + 0) % 2 == 0' "$work/fat.hashes" >"$work/fat.manifest"
rm -rf "$work/stage"
echo "FAT32 card: $photos photos and 80 other files written in $((SECONDS - start)) s;" \
    "$(wc -l <"$work/fat.manifest") deleted"
run "FAT32" "$fat" "$work/fat.manifest"

# The search alone, warm, beside cat.
cat "$fat" >/dev/null
size_mb=$(( $(stat -c %s "$fat") / 1000000 ))
t_cat=$({ time cat "$fat" >/dev/null; } 2>&1)
t_search=$({ time "$cli" --log "$work/search.log" lost-data "$fat" >/dev/null 2>&1; } 2>&1)
python3 - "$size_mb" "$t_cat" "$t_search" <<'EOF'
import sys
size, cat, search = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3])
print(f"\nFAT32 lost-data search over {size} MB: {search:.2f} s ({size / max(search, 1e-6):.0f} MB/s);"
      f" cat: {cat:.2f} s ({size / max(cat, 1e-6):.0f} MB/s)")
EOF

# --- NTFS: formatted over ---------------------------------------------------------------------------------
if [ -n "${NTFS_IMAGE:-}" ]; then
    run "NTFS (given)" "$NTFS_IMAGE" ""
elif command -v mkntfs >/dev/null && command -v ntfs-3g >/dev/null && [ -w /dev/fuse ]; then
    ntfs="$work/ntfs.img"
    python3 - >"$work/ntfs.plan" <<'EOF'
import random
rnd = random.Random(7)
for d in range(20):
    for i in range(50):
        print(f"Prosjekt {d:02d}/Del {i % 5}/fil {i:03d}.dat\t{rnd.randint(1, 300) * 1024}\t{d * 100 + i}")
EOF
    rm -rf "$work/stage" "$ntfs"
    write_files "$work/ntfs.plan" "$work/stage" >"$work/ntfs.manifest"
    truncate -s 512M "$ntfs"
    mkntfs -F -Q -q -c 4096 "$ntfs" >/dev/null 2>&1
    mnt=$(mktemp -d)
    ntfs-3g "$ntfs" "$mnt"
    cp -r "$work/stage/." "$mnt/"
    fusermount -u "$mnt"
    rmdir "$mnt"
    mkntfs -f -F -q -c 4096 "$ntfs" >/dev/null 2>&1
    rm -rf "$work/stage"
    echo
    echo "NTFS: $(wc -l <"$work/ntfs.manifest") files written through ntfs-3g, then formatted again"
    run "NTFS" "$ntfs" "$work/ntfs.manifest"
else
    echo
    echo "NTFS: skipped (mkntfs, ntfs-3g or /dev/fuse missing)"
fi
