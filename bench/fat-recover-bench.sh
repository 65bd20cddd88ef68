#!/usr/bin/env bash
# FAT recovery benchmark: builds a 256 MiB FAT32 image with 500 files, deletes 290 of them (70 of those as
# one folder removed with mdeltree), then lets `recovery-cli recover` and Sleuth Kit's `tsk_recover` bring
# everything back in the same run and prints, side by side, the wall time, how many deleted files came back
# byte-identical and how many came back under their own name.
#
# Usage: bench/fat-recover-bench.sh [WORKDIR]
#   WORKDIR keeps the image, its manifest and both tools' output (default: a temporary folder, removed at
#   the end). recovery-cli is $RECOVERY_CLI, else build/bin/recovery-cli of this repository.
#
# A recovered file counts as byte-identical when its SHA-256 matches a deleted file of the manifest,
# wherever it was saved, and as back under its own name when, in addition, its file name is the original's.
# Every deleted file's clusters are contiguous and were not written again, so all of them can come back.
#
# Needs mkfs.fat (dosfstools), mtools, sleuthkit and python3.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
seed=fat-bench-500
cli=${RECOVERY_CLI:-$repo/build/bin/recovery-cli}

if [ $# -gt 1 ] || [[ ${1:-} == -* ]]; then
    echo "usage: $0 [WORKDIR]" >&2
    exit 1
fi
missing=()
for tool in mkfs.fat:dosfstools mcopy:mtools mmd:mtools mdel:mtools mdeltree:mtools tsk_recover:sleuthkit \
    python3:python3; do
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
    work=$(mktemp -d "${TMPDIR:-/tmp}/fat-bench.XXXXXX")
    trap 'rm -rf "$work"' EXIT
fi
image="$work/bench.img"
manifest="$work/bench.manifest"
stage="$work/stage"
out_cli="$work/out-recovery-cli"
out_tsk="$work/out-tsk_recover"
rm -rf "$stage" "$out_cli" "$out_tsk" "$image" "$manifest"

# The same fixture rules as the sample disk: UTF-8 names in, Windows-1252 short names on disk, fixed times.
export LC_ALL=C.UTF-8 TZ=UTC SOURCE_DATE_EPOCH=1672574400
printf 'DEFAULT_CODEPAGE=1252\nmtools_skip_check=1\n' >"$work/mtoolsrc"
export MTOOLSRC="$work/mtoolsrc"

# --- the image ------------------------------------------------------------------------------------------
build_start=$SECONDS
plan="$work/plan"
python3 "$repo/tools/fixture-files.py" bench-plan "$seed" >"$plan"
cut -f1-4 "$plan" | python3 "$repo/tools/fixture-files.py" write "$seed" "$stage" >"$work/hashes"

# 2 KiB clusters: a 256 MiB FAT32 volume then has about 130000 clusters, well above FAT32's minimum.
mkfs.fat -C -F 32 -s 4 -S 512 -n BENCH -i 0B3E5C70 --invariant "$image" $((256 * 1024)) >/dev/null

# Folders in order of first use, then each folder's files in one mcopy (in the plan's order, so each file's
# clusters follow the previous one's).
deltree=$(awk -F'\t' '$5 == "deltree" { sub(/\/[^\/]*$/, "", $4); print $4; exit }' "$plan")
cut -f4 "$plan" | grep / | sed 's|/[^/]*$||' | awk -F/ '{
    path = ""
    for (i = 1; i <= NF; i++) {
        path = (i == 1 ? $i : path "/" $i)
        if (!(path in seen)) { seen[path] = 1; print path }
    }
}' >"$work/folders"
while IFS= read -r folder; do mmd -i "$image" "::/$folder"; done <"$work/folders"

# The folder that is removed as a whole gets its entries first, as empty files: its directory clusters are
# then consecutive, the way a deleted folder has to be read once its chain is gone.
mkdir -p "$work/placeholders"
placeholders=()
while IFS=$'\t' read -r _ _ _ path _; do
    : >"$work/placeholders/${path##*/}"
    placeholders+=("$work/placeholders/${path##*/}")
done < <(awk -F'\t' '$5 == "deltree"' "$plan")
mcopy -i "$image" "${placeholders[@]}" "::/$deltree/"

copy_folder() {
    local folder=$1
    local -a files=()
    local path
    while IFS= read -r path; do files+=("$stage/$path"); done < <(
        cut -f4 "$plan" | awk -v folder="$folder" '{
            dir = $0
            if (!sub(/\/[^\/]*$/, "", dir)) dir = ""
            if (dir == folder) print
        }'
    )
    [ ${#files[@]} -eq 0 ] && return
    mcopy -i "$image" -m -D o "${files[@]}" "::/$folder${folder:+/}"
}
copy_folder ""
while IFS= read -r folder; do copy_folder "$folder"; done <"$work/folders"

# Deletions last, and nothing written after them.
deleted=()
while IFS= read -r path; do deleted+=("::/$path"); done < <(awk -F'\t' '$5 == "delete" { print $4 }' "$plan")
mdel -i "$image" "${deleted[@]}"
mdeltree -i "$image" "::/$deltree"

paste <(cut -f5 "$plan") "$work/hashes" |
    awk -F'\t' -v OFS='\t' '{ print 0, ($1 == "keep" ? "live" : "deleted"), $2, $3, $4 }' >"$manifest"
rm -rf "$stage" "$work/placeholders"
total=$(wc -l <"$manifest")
deleted_count=$(awk -F'\t' '$2 == "deleted"' "$manifest" | wc -l)
deltree_count=$(awk -F'\t' '$5 == "deltree"' "$plan" | wc -l)
echo "image: $image (256 MiB FAT32, 2 KiB clusters; built in $((SECONDS - build_start)) s)"
echo "files: $total written, $deleted_count deleted" \
    "($deltree_count of them in \"$deltree\", removed with mdeltree)"
image_sha=$(sha256sum "$image" | cut -d' ' -f1)

# --- the two runs ---------------------------------------------------------------------------------------
# Figures per tool: wall time, exit code, whether the image is unchanged; "-" where the tool did not run.
declare -A wall status unchanged
TIMEFORMAT=%R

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
elif ! "$cli" --help 2>&1 | grep -qE '^[[:space:]]+recover([[:space:]]|$)'; then
    cli_note="$cli has no recover command yet"
else
    run_tool recovery-cli "$cli" --log "$work/recovery-cli.log" recover "$image" --to "$out_cli"
    if [ "${status[recovery-cli]}" = 1 ] && grep -q "unknown command" "$work/recovery-cli.stderr"; then
        cli_note="$cli has no recover command yet"
        unset 'wall[recovery-cli]'
    fi
fi
# -e: allocated and deleted files alike, as recovery-cli recover saves the live tree and the deleted items.
run_tool tsk_recover tsk_recover -e "$image" "$out_tsk"

# --- the count ------------------------------------------------------------------------------------------
count() {
    python3 - "$manifest" "$1" <<'EOF'
import hashlib, os, sys

manifest, folder = sys.argv[1], sys.argv[2]
found = set()   # (sha256, file name) of every recovered file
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
    _, state, path, _, sha = line.rstrip("\n").split("\t")
    entry = figures[state]
    entry[0] += 1
    entry[1] += sha in shas
    entry[2] += (sha, path.rsplit("/", 1)[-1]) in found
dead, live = figures["deleted"], figures["live"]
print(f"{dead[1]}/{dead[0]} {dead[2]}/{dead[0]} {live[1]}/{live[0]}")
EOF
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
[ -n "$cli_note" ] && echo "recovery-cli: not available ($cli_note)"
row() { printf '%-34s %-22s %s\n' "$1" "$2" "$3"; }
row "" "recovery-cli" "tsk_recover -e"
row "wall time" "${wall[recovery-cli]}" "${wall[tsk_recover]}"
row "deleted back byte-identical" "${identical[recovery-cli]}" "${identical[tsk_recover]}"
row "deleted back under own name" "${named[recovery-cli]}" "${named[tsk_recover]}"
row "live back byte-identical" "${live_back[recovery-cli]}" "${live_back[tsk_recover]}"
row "exit code" "${status[recovery-cli]}" "${status[tsk_recover]}"
if [ -n "${wall[recovery-cli]+set}" ] && [ "${wall[recovery-cli]}" != "not available" ]; then
    failed=$(grep -c '^failed: ' "$work/recovery-cli.stderr" || true)
    damaged=$(grep -c '^damaged: ' "$work/recovery-cli.stderr" || true)
    reported="$failed failed, $damaged damaged"
else
    reported=-
fi
row "named on stderr" "$reported" "-"
row "image unchanged (SHA-256)" "${unchanged[recovery-cli]}" "${unchanged[tsk_recover]}"
if [ $# -eq 1 ]; then
    echo
    echo "kept in $work: bench.img, bench.manifest, out-*/, *.stderr"
fi
