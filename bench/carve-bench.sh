#!/usr/bin/env bash
# Raw-scan benchmark: a 512 MiB image of seeded random sectors with 200 real files at sector offsets
# (bench/carve-bench.py), carved in the same run by `recovery-cli carve`, PhotoRec and foremost, each
# three times with a warm cache. Prints per tool the median MB/s, and how many of the 200 files came
# back byte-identical, padded (longer, starting with the file), cut (shorter or different after the
# start), missed, and how many other files it wrote (extras).
#
# Usage: bench/carve-bench.sh [WORKDIR]
#   WORKDIR keeps the image, its manifest and the tools' output (default: a temporary folder, removed
#   at the end). recovery-cli is $RECOVERY_CLI, else build/bin/recovery-cli of this repository.
#
# Needs ImageMagick (/usr/bin/convert), ghostscript, testdisk (photorec), foremost, bc and python3; the
# missing Debian packages are installed when run as root.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
cli=${RECOVERY_CLI:-$repo/build/bin/recovery-cli}

if [ $# -gt 1 ] || [[ ${1:-} == -* ]]; then
    echo "usage: $0 [WORKDIR]" >&2
    exit 1
fi
missing=()
for pair in imagemagick:/usr/bin/convert ghostscript:gs testdisk:photorec foremost:foremost python3:python3 bc:bc; do
    command -v "${pair#*:}" >/dev/null || missing+=("${pair%%:*}")
done
if [ ${#missing[@]} -ne 0 ]; then
    if [ "$(id -u)" -eq 0 ]; then
        DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null
    else
        echo "$0: missing tools; install the packages: ${missing[*]}" >&2
        exit 1
    fi
fi
[ -x "$cli" ] || { echo "$0: $cli not found (make build, or set RECOVERY_CLI)" >&2; exit 1; }

if [ $# -eq 1 ]; then
    work=$1
    mkdir -p "$work"
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
if [ ! -f "$work/manifest.txt" ]; then
    echo "== making 200 files and the 512 MiB image in $work"
    python3 "$here/carve-bench.py" make "$work"
fi
image=$work/image.img
bytes=$(stat -c %s "$image")
cat "$image" >/dev/null # warm the cache

# run NAME OUTDIR COMMAND...: three timed runs, the median time in seconds on stdout.
timed() {
    local out=$1
    shift
    local times=()
    for _ in 1 2 3; do
        rm -rf "$out" "$out".*
        local start end
        start=$(date +%s.%N)
        "$@" </dev/null >/dev/null 2>&1 || true
        end=$(date +%s.%N)
        times+=("$(echo "$end - $start" | bc -l)")
    done
    printf '%s\n' "${times[@]}" | sort -g | sed -n 2p
}

report() {
    local name=$1 seconds=$2 out=$3
    read -r identical padded cut missed extras total < <(python3 "$here/carve-bench.py" score "$work" "$out")
    printf '%-14s %8.1f MB/s  identical %3d/%d  padded %3d  cut %3d  missed %3d  extras %4d\n' \
        "$name" "$(echo "$bytes / 1000000 / $seconds" | bc -l)" "$identical" "$total" "$padded" "$cut" "$missed" \
        "$extras"
}

ours=$(timed "$work/out-carve" "$cli" --log "$work/carve_log.txt" carve "$image" --types JPG,PNG,PDF,ZIP \
    --to "$work/out-carve")
photorec_time=$(TERM=${TERM:-xterm} timed "$work/out-photorec" photorec /d "$work/out-photorec" /cmd "$image" \
    partition_none,options,paranoid,fileopt,everything,disable,jpg,enable,png,enable,pdf,enable,zip,enable,wholespace,search)
foremost_time=$(timed "$work/out-foremost" foremost -Q -t jpg,png,pdf,zip -i "$image" -o "$work/out-foremost")

echo "== $((bytes / 1048576)) MiB, 200 files, median of three warm runs"
report "recovery-cli" "$ours" "$work/out-carve"
# PhotoRec numbers its output folders OUT.1, OUT.2, ...
mkdir -p "$work/out-photorec-all"
for d in "$work"/out-photorec.*; do [ -d "$d" ] && cp -r "$d" "$work/out-photorec-all/"; done
report "PhotoRec" "$photorec_time" "$work/out-photorec-all"
report "foremost" "$foremost_time" "$work/out-foremost"
