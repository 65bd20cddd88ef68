#!/usr/bin/env bash
# Builds an NTFS test image: mkntfs makes the volume, ntfs-3g mounts it over FUSE and the files are
# written, moved and deleted through the mount (tools/ntfs-fixture.py does the file work, one mount per
# phase, so a later phase starts from a fresh driver state), then the image is checked against Sleuth Kit.
# File contents are generated from fixed seeds, so they are the same on every run.
#
# Usage: tools/make-ntfs-fixture.sh KIND OUT.img      (as root: it mounts through /dev/fuse)
#
# Kinds:
#   dosnames  48 MiB, 4 KiB clusters: resident, sparse, fragmented, compressed (a folder with attribute
#             0x810), encrypted ($EFS, written through efs_raw) and attribute-list files, long and non-ASCII
#             names, a fragmented $MFT, a deleted tree, a deleted file older than its deleted folder, a
#             deleted file whose folder's record now holds a new file; every name has a DOS name
#   posix     the same files with the names as ntfs-3g writes them (POSIX namespace only)
#   c512      16 MiB, 512-byte clusters: the same without the encrypted, attribute-list and reused-folder
#             cases
#   c16k      32 MiB, 16 KiB clusters: fragmented files, a folder of 300 files, two deleted folders patched
#             to name each other as parent, a deleted file whose name is patched to ".."
#   bench     256 MiB, 4 KiB clusters: 500 files under long names, 55 of them in a compressed folder; every
#             other file deleted and one folder removed
#   bigdir    256 MiB, 4 KiB clusters: one folder with 100,000 small files (POSIX names)
#
# Next to the image it writes OUT.img.manifest, one line per file (folders are not listed), tab-separated:
#   path  size  sha256  deleted  mft-record  flags
# path is below the volume's root with "/" between folders (a deleted file keeps the path it had when it
# was deleted); deleted is 0 or 1; flags is a comma-separated list, "-" when empty. Data flags, as the
# record holds them (and istat shows them): resident, sparse, fragmented (its clusters are not one
# ascending run), compressed (non-resident and compressed), encrypted ($DATA encrypted and an $EFS),
# attrlist (the record has an $ATTRIBUTE_LIST); dosname: the record has a DOS or Win32-and-DOS name (a
# deleting driver removes the DOS name first, so most deleted files lack it). Notes: older-than-parent
# (the file's record is lower than that of its deleted folder), parent-reused (its folder's record now
# holds the live file "Neu nach dem Löschen.txt"), parent-loop (its deleted folder and another one name
# each other as parent), dotdot-name (its name was patched to "..").
# For an encrypted file size and sha256 are those of its $DATA as stored (the cipher text, `icat N`).
# Every line was checked on the finished image: live files against `fls -r -p` and `tsk_recover -a`,
# deleted ones against their record, `istat` and `icat` (for bigdir every 997th file only).
#
# NTFS_FIXTURE_KEEP=1 keeps the work folder (image, state, driver log) for a look after a failure.
#
# Needs mkntfs and ntfs-3g (ntfs-3g), fls, istat, icat and tsk_recover (sleuthkit), python3 and /dev/fuse.
set -euo pipefail

usage() {
    echo "usage: $0 dosnames|posix|c512|c16k|bench|bigdir OUT.img" >&2
    exit 1
}
[ $# -eq 2 ] && [ "${2:0:1}" != "-" ] || usage
kind=$1 out=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
case $kind in
dosnames | posix) size_mib=48 cluster=4096 ;;
c512) size_mib=16 cluster=512 ;;
c16k) size_mib=32 cluster=16384 ;;
bench | bigdir) size_mib=256 cluster=4096 ;;
*) usage ;;
esac

export PATH="$PATH:/usr/sbin:/sbin"
missing=()
for tool in mkntfs:ntfs-3g ntfs-3g:ntfs-3g fls:sleuthkit istat:sleuthkit icat:sleuthkit \
    tsk_recover:sleuthkit python3:python3 umount:mount; do
    command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
done
if [ ${#missing[@]} -ne 0 ]; then
    echo "$0: missing tools; install the packages: $(printf '%s\n' "${missing[@]}" | sort -u | tr '\n' ' ')" >&2
    exit 1
fi
if [ ! -c /dev/fuse ]; then
    echo "$0: no /dev/fuse" >&2
    exit 1
fi

export LC_ALL=C.UTF-8 TZ=UTC PYTHONHASHSEED=0 PYTHONDONTWRITEBYTECODE=1
mkdir -p "$(dirname "$out")"
work=$(mktemp -d "$(dirname "$out")/.ntfs-fixture.XXXXXX")
image="$work/image" mnt="$work/mnt" state="$work/state.json"
driver=""

mounted() { grep -q " $mnt fuse" /proc/mounts; }

unmount_volume() {
    local tries=0
    while mounted; do
        if umount "$mnt" 2>/dev/null || fusermount -u "$mnt" 2>/dev/null; then
            break
        fi
        tries=$((tries + 1))
        if [ $tries -ge 50 ]; then
            umount -l "$mnt" || true
            break
        fi
        sleep 0.1
    done
    # The driver writes its last metadata and closes the image after the unmount: wait for it.
    if [ -n "$driver" ]; then
        wait "$driver" || true
        driver=""
    fi
}

cleanup() {
    unmount_volume
    if [ -n "${NTFS_FIXTURE_KEEP:-}" ]; then
        echo "$0: kept $work" >&2
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mount_volume() {
    mkdir -p "$mnt"
    # no_detach keeps the driver our child, so its end can be awaited; efs_raw lets the $EFS attribute be
    # written through system.ntfs_efsinfo.
    ntfs-3g -o no_detach,efs_raw,big_writes "$image" "$mnt" >>"$work/ntfs-3g.log" 2>&1 &
    driver=$!
    local tries=0
    until mounted; do
        if ! kill -0 "$driver" 2>/dev/null || [ $tries -ge 100 ]; then
            echo "$0: ntfs-3g could not mount the image:" >&2
            cat "$work/ntfs-3g.log" >&2
            exit 1
        fi
        tries=$((tries + 1))
        sleep 0.05
    done
}

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }
start=$(now) times=""
truncate -s "${size_mib}M" "$image"
# -T: the volume's own times are fixed; -p/-H/-S: no geometry to guess for an image file.
mkntfs -q -F -f -T -c "$cluster" -s 512 -p 0 -H 0 -S 0 -L "FIX-${kind^^}" "$image" \
    >/dev/null 2>"$work/mkntfs.log" || {
    cat "$work/mkntfs.log" >&2
    exit 1
}
phases=$(python3 "$here/ntfs-fixture.py" phases "$kind")
for phase in $(seq 1 "$phases"); do
    step=$(now)
    mount_volume
    python3 "$here/ntfs-fixture.py" fill "$kind" "$phase" "$mnt" "$image" "$state"
    unmount_volume
    times+="phase $phase $(elapsed "$step") s, "
done
step=$(now)
python3 "$here/ntfs-fixture.py" finish "$kind" "$image" "$state" "$work/manifest"
times+="check $(elapsed "$step") s"

mv "$work/manifest" "$out.manifest"
mv "$image" "$out"
echo "$kind: $out ($size_mib MiB, $cluster-byte clusters, $(wc -l <"$out.manifest") files," \
    "$(awk -F'\t' '$4 == 1' "$out.manifest" | wc -l) deleted; built in $(elapsed "$start") s: $times)"
