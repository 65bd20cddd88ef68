#!/usr/bin/env bash
# Deleted files that ran around other files: builds FAT32 images the way a memory card lives (filler files
# written, every other one deleted, real JPEG, PNG, PDF and ZIP files written into the holes, then those
# deleted; tools/hole-fixture.py), in two variants: "live", where the filler files between the fragments
# are still there, and "deleted", where they were deleted too. Runs `recovery-cli recover` and Sleuth Kit's
# `tsk_recover -e` on each in the same run and prints per tool: the fragmented deleted files that came back
# whole (byte-identical to Sleuth Kit's icat of the file before its deletion), those saved with wrong
# content, and how many of the wrong ones the tool named on stderr.
#
# Usage: bench/fat-around-bench.sh [WORKDIR]
#   WORKDIR keeps the images and both tools' output (default: a temporary folder, removed at the end).
#   recovery-cli is $RECOVERY_CLI, else build/bin/recovery-cli; ROUNDS (default 25) rounds of the four
#   types are written, FILL (default 1500) filler files.
#   Only the fragmented deleted files are counted.
#
# Needs mkfs.fat (dosfstools), mtools, sleuthkit, ImageMagick (convert) and python3.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
cli=${RECOVERY_CLI:-$repo/build/bin/recovery-cli}
rounds=${ROUNDS:-25}
fill=${FILL:-1500}

if [ $# -gt 1 ] || [[ ${1:-} == -* ]]; then
    echo "usage: $0 [WORKDIR]" >&2
    exit 1
fi
missing=()
for tool in mkfs.fat:dosfstools mcopy:mtools mdel:mtools tsk_recover:sleuthkit icat:sleuthkit \
    convert:imagemagick python3:python3; do
    command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
done
if [ ${#missing[@]} -ne 0 ]; then
    echo "$0: missing tools; install the packages: $(printf '%s\n' "${missing[@]}" | sort -u | tr '\n' ' ')" >&2
    exit 1
fi
if [ ! -x "$cli" ]; then
    echo "$0: $cli is missing; build it first (make build) or set RECOVERY_CLI" >&2
    exit 1
fi
if [ $# -eq 1 ]; then
    work=$1
    mkdir -p "$work"
    work=$(cd "$work" && pwd)
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/fat-around-bench.XXXXXX")
    trap 'rm -rf "$work"' EXIT
fi

# Counts for one tool's output folder: whole, wrong, wrong and named (stderr in $3).
score() {
    local manifest=$1 out=$2 err=$3
    python3 - "$manifest" "$out" "$err" <<'PY'
import os, sys
manifest, out, err = sys.argv[1:4]
ref = os.path.join(os.path.dirname(manifest), "ref")
errors = open(err, encoding="utf-8", errors="replace").read()
saved = {}
for folder, _, names in os.walk(out):
    for name in names:
        saved.setdefault(name[1:].upper(), []).append(os.path.join(folder, name))
whole = wrong = named = 0
for line in open(manifest):
    name, _, _, fragments, _ = line.rstrip("\n").split("\t")
    if int(fragments) < 2:
        continue
    want = open(os.path.join(ref, name), "rb").read()
    # A deleted short name has lost its first character: files are matched by the rest.
    paths = saved.get(name[1:].upper(), [])
    if any(open(p, "rb").read() == want for p in paths):
        whole += 1
    elif paths:
        wrong += 1
        named += any(("doubtful: " + p + ":") in errors or ("failed: " + p + ":") in errors for p in paths)
print(whole, wrong, named)
PY
}

printf '%-8s %-14s %7s %8s %6s %12s %8s\n' variant tool fragmented whole wrong "wrong named" seconds
for variant in live deleted; do
    image="$work/$variant.img"
    python3 "$repo/tools/hole-fixture.py" "$image" 32 "$variant" --count "$rounds" --fill "$fill" --kib 262144
    manifest="$image.d/manifest.txt"
    files=$(awk -F'\t' '$4 > 1' "$manifest" | wc -l)
    written=$(wc -l <"$manifest")

    out="$work/$variant-recovery-cli"
    rm -rf "$out"
    start=$(date +%s.%N)
    status=0
    "$cli" --log "$work/$variant.log" recover "$image" Deleted --to "$out" >"$out.stdout" 2>"$out.stderr" || status=$?
    seconds=$(python3 -c "import sys; print('%.2f' % (float(sys.argv[2]) - float(sys.argv[1])))" "$start" \
        "$(date +%s.%N)")
    read -r whole wrong named < <(score "$manifest" "$out/0/Deleted" "$out.stderr")
    printf '%-8s %-14s %7s %8s %6s %12s %8s   (exit %d: %s)\n' "$variant" recovery-cli "$files" "$whole" "$wrong" \
        "$named" "$seconds" "$status" "$(tail -n 1 "$out.stdout")"

    out="$work/$variant-tsk_recover"
    rm -rf "$out"
    mkdir -p "$out"
    start=$(date +%s.%N)
    tsk_recover -e "$image" "$out" >"$out.stdout" 2>"$out.stderr" || true
    seconds=$(python3 -c "import sys; print('%.2f' % (float(sys.argv[2]) - float(sys.argv[1])))" "$start" \
        "$(date +%s.%N)")
    read -r whole wrong named < <(score "$manifest" "$out" "$out.stderr")
    printf '%-8s %-14s %7s %8s %6s %12s %8s\n' "$variant" tsk_recover "$files" "$whole" "$wrong" "$named" "$seconds"
    echo "         ($files of the $written deleted files are fragmented)"
done
