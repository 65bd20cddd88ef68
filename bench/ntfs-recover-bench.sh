#!/usr/bin/env bash
# NTFS recovery benchmark, two parts.
#
# Recovery: a 256 MiB NTFS image written through ntfs-3g (tools/make-ntfs-fixture.sh bench): about 500 files
# under long names in some folders, 55 of them in a compressed folder, then every other file deleted and
# one folder removed (about 290 deleted). `recovery-cli recover` and Sleuth Kit's `tsk_recover -e` bring
# everything back in the same run; printed side by side: the wall time, how many deleted and live files
# came back byte-identical, and how many at their own path. Goal: all back and named, in at most half
# tsk_recover's wall time.
#
# Big folder: an image with one folder of 100,000 files (tools/make-ntfs-fixture.sh bigdir). The folder is
# listed by `recovery-cli ls IMAGE "Root/Viele Dateien" --json` and by `fls -p IMAGE <its record>`; printed:
# the entries each one listed, the wall times and the peak memory. Goal: at least 10 times faster than fls
# and under 1 s.
#
# Usage: bench/ntfs-recover-bench.sh [WORKDIR]        (as root: the images are written over FUSE)
#   WORKDIR keeps both tools' output (default: a temporary folder, removed at the end). The two images and
#   their manifests are built once and kept in $RECOVERY_BENCH_IMAGES (default: build/bench-images of this
#   repository), under names that change when the fixture scripts change. recovery-cli is $RECOVERY_CLI,
#   else build/bin/recovery-cli of this repository.
#
# A saved file counts as byte-identical when its SHA-256 matches the file of the manifest, and as at its own
# path when it is there with that content: recovery-cli saves to DIR/0/Root/<path> (live) and
# DIR/0/Deleted/<path> (deleted), tsk_recover to DIR/<path> for both.
#
# Needs mkntfs and ntfs-3g, sleuthkit, python3, GNU time (/usr/bin/time) and /dev/fuse.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
cli=${RECOVERY_CLI:-$repo/build/bin/recovery-cli}
images=${RECOVERY_BENCH_IMAGES:-$repo/build/bench-images}
export PATH="$PATH:/usr/sbin:/sbin"

if [ $# -gt 1 ] || [[ ${1:-} == -* ]]; then
    echo "usage: $0 [WORKDIR]" >&2
    exit 1
fi
missing=()
for tool in mkntfs:ntfs-3g ntfs-3g:ntfs-3g fls:sleuthkit icat:sleuthkit tsk_recover:sleuthkit python3:python3 \
    /usr/bin/time:time; do
    command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
done
if [ ${#missing[@]} -ne 0 ]; then
    packages=$(printf '%s\n' "${missing[@]}" | sort -u | tr '\n' ' ')
    echo "$0: missing tools; install the packages: $packages" >&2
    exit 1
fi

if [ $# -eq 1 ]; then
    work=$1
    mkdir -p "$work"
    work=$(cd "$work" && pwd)
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/ntfs-bench.XXXXXX")
    trap 'rm -rf "$work"' EXIT
fi
out_cli="$work/out-recovery-cli"
out_tsk="$work/out-tsk_recover"
rm -rf "$out_cli" "$out_tsk"
export LC_ALL=C.UTF-8 TZ=UTC

# --- the images (cached) --------------------------------------------------------------------------------
digest=$(cat "$repo/tools/make-ntfs-fixture.sh" "$repo/tools/ntfs-fixture.py" "$repo/tools/ntfs-patch.py" \
    "$repo/tools/fixture-files.py" | sha256sum | cut -c1-16)
mkdir -p "$images"
fixture() {
    local kind=$1 image="$images/ntfs-$1-$digest.img"
    if [ ! -f "$image" ] || [ ! -f "$image.manifest" ]; then
        rm -f "$images/ntfs-$kind-"*.img "$images/ntfs-$kind-"*.img.manifest
        echo "building the $kind image (once) ..." >&2
        "$repo/tools/make-ntfs-fixture.sh" "$kind" "$image" | tail -n 1 >&2
    fi
    printf '%s\n' "$image"
}
image=$(fixture bench)
manifest="$image.manifest"
bigdir=$(fixture bigdir)

cli_ready() {
    [ -x "$cli" ] && "$cli" --help 2>&1 | grep -qE "^[[:space:]]+(recovery-cli )?$1([[:space:]]|$)"
}

# --- recovery: the two runs -----------------------------------------------------------------------------
declare -A wall status unchanged
TIMEFORMAT=%R
image_sha=$(sha256sum "$image" | cut -d' ' -f1)

run_tool() {
    local name=$1
    shift
    local code=0
    { time "$@" >"$work/$name.stdout" 2>"$work/$name.stderr"; } 2>"$work/$name.time" || code=$?
    wall[$name]="$(tail -n 1 "$work/$name.time") s"
    status[$name]=$code
    if [ "$(sha256sum "$image" | cut -d' ' -f1)" = "$image_sha" ]; then
        unchanged[$name]=yes
    else
        unchanged[$name]=NO
    fi
}

cli_note=""
if [ ! -x "$cli" ]; then
    cli_note="no program at $cli"
elif ! cli_ready recover; then
    cli_note="$cli has no recover command yet"
else
    run_tool recovery-cli "$cli" --log "$work/recovery-cli.log" recover "$image" --to "$out_cli"
fi
# -e: allocated and deleted files alike, as recovery-cli recover saves the live tree and the deleted files.
run_tool tsk_recover tsk_recover -e "$image" "$out_tsk"

# --- recovery: the count --------------------------------------------------------------------------------
# Prints "deleted-identical deleted-at-path live-identical live-at-path" as "n/total" each.
count() {
    python3 - "$manifest" "$1" "$2" <<'EOF'
import hashlib, os, sys

manifest, folder, layout = sys.argv[1], sys.argv[2], sys.argv[3]

def sha(path):
    digest = hashlib.sha256()
    with open(path, "rb") as data:
        for block in iter(lambda: data.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()

found = {}  # path below folder -> sha256
for root, _, names in os.walk(folder):
    for name in names:
        full = os.path.join(root, name)
        found[os.path.relpath(full, folder)] = sha(full)
shas = set(found.values())
figures = {0: [0, 0, 0], 1: [0, 0, 0]}  # deleted -> [total, identical, at own path]
for line in open(manifest, encoding="utf-8"):
    path, _, digest, deleted, _, _ = line.rstrip("\n").split("\t")
    deleted = int(deleted)
    if layout == "cli":
        own = os.path.join("0", "Deleted" if deleted else "Root", path)
    else:
        own = path
    entry = figures[deleted]
    entry[0] += 1
    entry[1] += digest in shas
    entry[2] += found.get(own) == digest
dead, live = figures[1], figures[0]
print(f"{dead[1]}/{dead[0]} {dead[2]}/{dead[0]} {live[1]}/{live[0]} {live[2]}/{live[0]}")
EOF
}

declare -A identical named live_back live_named
for name in recovery-cli tsk_recover; do
    if [ -n "${wall[$name]+set}" ]; then
        layout=tsk
        [ "$name" = recovery-cli ] && layout=cli
        read -r identical[$name] named[$name] live_back[$name] live_named[$name] \
            < <(count "$work/out-$name" "$layout")
    else
        wall[$name]="not available" identical[$name]=- named[$name]=- live_back[$name]=- live_named[$name]=-
        status[$name]=- unchanged[$name]=-
    fi
done

total=$(wc -l <"$manifest")
deleted_count=$(awk -F'\t' '$4 == 1' "$manifest" | wc -l)
compressed_count=$(awk -F'\t' '$6 ~ /(^|,)compressed(,|$)/' "$manifest" | wc -l)
echo "image: $image (256 MiB NTFS, 4 KiB clusters, written through ntfs-3g)"
echo "files: $total written, $deleted_count deleted, $compressed_count compressed"
echo
[ -n "$cli_note" ] && echo "recovery-cli: not available ($cli_note)"
row() { printf '%-34s %-22s %s\n' "$1" "$2" "$3"; }
row "" "recovery-cli" "tsk_recover -e"
row "wall time" "${wall[recovery-cli]}" "${wall[tsk_recover]}"
row "deleted back byte-identical" "${identical[recovery-cli]}" "${identical[tsk_recover]}"
row "deleted back at own path" "${named[recovery-cli]}" "${named[tsk_recover]}"
row "live back byte-identical" "${live_back[recovery-cli]}" "${live_back[tsk_recover]}"
row "live back at own path" "${live_named[recovery-cli]}" "${live_named[tsk_recover]}"
row "exit code" "${status[recovery-cli]}" "${status[tsk_recover]}"
if [ "${status[recovery-cli]}" != - ]; then
    reported="$(grep -c '^failed: ' "$work/recovery-cli.stderr" || true) failed,"
    reported+=" $(grep -c '^damaged: ' "$work/recovery-cli.stderr" || true) damaged"
else
    reported=-
fi
row "named on stderr" "$reported" "-"
row "image unchanged (SHA-256)" "${unchanged[recovery-cli]}" "${unchanged[tsk_recover]}"

seconds() { echo "${1% s}"; }
if [ "${status[recovery-cli]}" = - ]; then
    verdict="not measured"
elif [ "${named[recovery-cli]}" = "$deleted_count/$deleted_count" ] &&
    [ "${live_named[recovery-cli]}" = "$((total - deleted_count))/$((total - deleted_count))" ] &&
    awk -v a="$(seconds "${wall[recovery-cli]}")" -v b="$(seconds "${wall[tsk_recover]}")" \
        'BEGIN { exit !(a <= b / 2) }'; then
    verdict=met
else
    verdict="NOT met"
fi
echo "goal: all back and named, at most half tsk_recover's wall time: $verdict"

# --- big folder: the listings ---------------------------------------------------------------------------
echo
folder="Viele Dateien"
record=$(fls "$bigdir" | awk -F'\t' -v name="$folder" '$2 == name { split($1, f, /[ -]/); print f[2]; exit }')
entries=$(wc -l <"$bigdir.manifest")
echo "image: $bigdir (one folder \"$folder\", record $record, with $entries files)"

# Wall time (s), peak memory (KiB) and listed entries of one command, from GNU time's report.
measure() {
    local name=$1
    shift
    local code=0
    /usr/bin/time -v -o "$work/$name.timev" "$@" >"$work/$name.stdout" 2>"$work/$name.stderr" || code=$?
    local elapsed rss
    elapsed=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0
        for (i = 1; i <= n; i++) s = s * 60 + p[i]; printf "%.2f", s }' "$work/$name.timev")
    rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/$name.timev")
    printf '%s %s %s\n' "$elapsed" "$rss" "$code"
}

read -r fls_wall fls_rss fls_code < <(measure fls fls -p "$bigdir" "$record")
fls_count=$(grep -cE '^[r-]/r [0-9]' "$work/fls.stdout" || true)
if cli_ready ls; then
    read -r ls_wall ls_rss ls_code \
        < <(measure ls "$cli" --log "$work/recovery-cli-ls.log" ls "$bigdir" "Root/$folder" --json)
    ls_count=$(grep -c '"path"' "$work/ls.stdout" || true)
    ls_figures=("$ls_count/$entries" "$ls_wall s" "$ls_rss KiB" "$ls_code")
else
    ls_figures=(- "not available" - -)
fi
row "" "recovery-cli ls --json" "fls -p"
row "entries listed" "${ls_figures[0]}" "$fls_count/$entries"
row "wall time" "${ls_figures[1]}" "$fls_wall s"
row "peak memory" "${ls_figures[2]}" "$fls_rss KiB"
row "exit code" "${ls_figures[3]}" "$fls_code"
if [ "${ls_figures[1]}" = "not available" ]; then
    verdict="not measured"
elif [ "$ls_count" = "$entries" ] &&
    awk -v a="$ls_wall" -v b="$fls_wall" 'BEGIN { exit !(a * 10 <= b && a < 1) }'; then
    verdict=met
else
    verdict="NOT met"
fi
echo "goal: at least 10 times faster than fls and under 1 s: $verdict"
if [ $# -eq 1 ]; then
    echo
    echo "kept in $work: out-*/, *.stdout, *.stderr"
fi
