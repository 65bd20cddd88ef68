#!/usr/bin/env bash
# Lost-drive benchmark: a 1 GiB disk image with a FAT32 partition and an NTFS partition holding a few
# thousand files each, whose partition table, boot sectors, FSInfo sectors and boot sector copies were
# then zeroed. Prints the full scan's rate (`recovery-cli scan --full`, median of three warm runs)
# beside the rate at which `cat` reads the same image from the cache, the drives the scan found (the
# FAT32 volume from its FATs without its boot sector, and rebuilt from its folders with every file), the
# NTFS figure (files of the NTFS volume saved by `recover --scan full`, byte-identical, from the drive
# rebuilt without its boot sector and from the records the scan found), and checks that the image was
# not changed. Goal: the scan keeps pace with the disk (1 GB/s and more).
# The NTFS files are written through ntfs-3g over FUSE; without FUSE the NTFS volume stays empty.
#
# Usage: bench/lost-drive-bench.sh [WORKDIR]
#   WORKDIR keeps the image (default: a temporary folder, removed at the end). recovery-cli is
#   $RECOVERY_CLI, else build/bin/recovery-cli of this repository (a Release build: make build).
#
# Needs sfdisk (fdisk), mkfs.fat (dosfstools), mtools, mkntfs and ntfs-3g (ntfs-3g), bc and sha256sum.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
cli=${RECOVERY_CLI:-$repo/build/bin/recovery-cli}

if [ $# -gt 1 ] || [[ ${1:-} == -* ]]; then
    echo "usage: $0 [WORKDIR]" >&2
    exit 1
fi
for tool in sfdisk mkfs.fat mcopy mkntfs bc sha256sum; do
    command -v "$tool" >/dev/null || PATH=$PATH:/sbin:/usr/sbin
    command -v "$tool" >/dev/null || { echo "$0: $tool is missing" >&2; exit 1; }
done
[ -x "$cli" ] || { echo "$0: $cli not found (make build, or set RECOVERY_CLI)" >&2; exit 1; }

if [ $# -eq 1 ]; then
    work=$1
    mkdir -p "$work"
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
image=$work/lost-drives-2.img
ntfs_files=$work/ntfs-files
fat_start=2048
fat_sectors=1228800  # 600 MiB
ntfs_start=1230848
ntfs_sectors=864256  # 422 MiB
total=2097152        # 1 GiB
if [ ! -f "$image" ]; then
    echo "== making the 1 GiB image in $work"
    rm -f "$image.tmp"
    truncate -s $((total * 512)) "$image.tmp"
    printf 'label: dos\nlabel-id: 0x0badf00d\nstart=%d, size=%d, type=c\nstart=%d, size=%d, type=7\n' \
        $fat_start $fat_sectors $ntfs_start $ntfs_sectors | sfdisk -q "$image.tmp" >/dev/null
    mkfs.fat -F 32 -s 8 -i 3456CDEF --invariant --offset $fat_start -n BENCHFAT "$image.tmp" \
        $((fat_sectors / 2)) >/dev/null 2>&1
    files=$work/files
    rm -rf "$files"
    mkdir -p "$files"
    for d in $(seq 1 30); do
        mkdir -p "$files/dir$d"
        for f in $(seq 1 100); do
            head -c $(((d * 7919 + f * 104729) % 60000 + 100)) /dev/urandom >"$files/dir$d/file$f.bin"
        done
    done
    MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8 mcopy -s -i "$image.tmp@@$((fat_start * 512))" "$files"/* ::/
    rm -rf "$files"
    truncate -s $((ntfs_sectors * 512)) "$work/ntfs.part"
    mkntfs -F -Q -q -s 512 -p $ntfs_start -H 255 -S 63 -L BENCHNTFS "$work/ntfs.part" >/dev/null 2>&1
    # 3000 files in 30 folders through ntfs-3g; every 10th one deleted again. The originals stay in
    # $ntfs_files as the oracle.
    rm -rf "$ntfs_files"
    for d in $(seq 1 30); do
        mkdir -p "$ntfs_files/ntfsdir$d"
        for f in $(seq 1 100); do
            head -c $(((d * 104729 + f * 7919) % 50000 + 700)) /dev/urandom >"$ntfs_files/ntfsdir$d/file$f.bin"
        done
    done
    mnt=$work/mnt
    mkdir -p "$mnt"
    if ntfs-3g "$work/ntfs.part" "$mnt" 2>/dev/null && mountpoint -q "$mnt"; then
        cp -r "$ntfs_files"/* "$mnt"/
        for d in $(seq 1 30); do
            for f in $(seq 10 10 100); do
                rm "$mnt/ntfsdir$d/file$f.bin"
            done
        done
        fusermount -u "$mnt" 2>/dev/null || umount "$mnt"
    else
        echo "== ntfs-3g could not mount the volume: the NTFS volume stays empty" >&2
        rm -rf "$ntfs_files"
    fi
    rmdir "$mnt"
    dd if="$work/ntfs.part" of="$image.tmp" bs=1M seek=$((ntfs_start * 512)) oflag=seek_bytes conv=notrunc \
        status=none
    rm -f "$work/ntfs.part"
    # The partition table, the FAT32 boot sector, FSInfo and their copies, the NTFS boot sector and its copy.
    for sector in 0 $fat_start $((fat_start + 1)) $((fat_start + 6)) $((fat_start + 7)) $ntfs_start \
        $((ntfs_start + ntfs_sectors - 1)); do
        dd if=/dev/zero of="$image.tmp" bs=512 seek=$sector count=1 conv=notrunc status=none
    done
    mv "$image.tmp" "$image"
fi
bytes=$(stat -c %s "$image")
before=$(sha256sum "$image" | cut -d' ' -f1)
cat "$image" >/dev/null # warm the cache

# timed COMMAND...: three runs, the median time in seconds.
timed() {
    local times=()
    for _ in 1 2 3; do
        local start end
        start=$(date +%s.%N)
        "$@" </dev/null >/dev/null 2>&1 || true
        end=$(date +%s.%N)
        times+=("$(echo "$end - $start" | bc -l)")
    done
    printf '%s\n' "${times[@]}" | sort -g | sed -n 2p
}

cat_time=$(timed cat "$image")
scan_time=$(timed "$cli" --log "$work/scan_log.txt" scan "$image" --full)
echo "== $((bytes / 1048576)) MiB, 3000 files on FAT32, table and boot sectors zeroed, median of three warm runs"
printf '%-24s %8.1f MB/s\n' "cat" "$(echo "$bytes / 1000000 / $cat_time" | bc -l)"
printf '%-24s %8.1f MB/s\n' "recovery-cli scan --full" "$(echo "$bytes / 1000000 / $scan_time" | bc -l)"
echo "== drives found"
"$cli" --log "$work/scan_log.txt" scan "$image" --full 2>&1
if [ -d "$ntfs_files" ]; then
    # The NTFS figure: which of the files written (live and deleted) come back byte-identical.
    out=$work/out
    rm -rf "$out"
    "$cli" --log "$work/recover_log.txt" --save-session "$work/scan.dvs" scan "$image" --full --json \
        >"$work/drives.json" 2>/dev/null
    "$cli" --log "$work/recover_log.txt" --session "$work/scan.dvs" recover --to "$out" >/dev/null 2>&1 || true
    index_of() { grep "$1" "$work/drives.json" | grep '"part_ofs":'"$ntfs_start," | sed 's/.*"index":\([0-9]*\).*/\1/'; }
    plain=$(index_of 'NTFS (without BootSec)')
    found=$(index_of 'NTFS (rebuilt)')
    count() { # FOLDER: live and deleted originals found byte-identical below FOLDER
        local live=0 deleted=0 rel
        [ -d "$1" ] || { echo "0 0"; return; }
        declare -A sums=()
        while read -r sum _; do sums[$sum]=1; done < <(find "$1" -type f -exec sha256sum {} + 2>/dev/null)
        while read -r sum rel; do
            [ -n "${sums[$sum]:-}" ] || continue
            case $rel in */file[0-9]0.bin | */file100.bin) deleted=$((deleted + 1)) ;; *) live=$((live + 1)) ;; esac
        done < <(cd "$ntfs_files" && find . -type f -exec sha256sum {} +)
        echo "$live $deleted"
    }
    echo "== NTFS figure: files of the NTFS volume saved byte-identical (2700 live, 300 deleted written)"
    read -r live deleted < <(count "$out/${plain:-none}")
    printf '%-40s %5d live %4d deleted\n' "NTFS (without BootSec), drive ${plain:-none}" "$live" "$deleted"
    read -r live deleted < <(count "$out/${found:-none}")
    printf '%-40s %5d live %4d deleted\n' "NTFS (rebuilt), drive ${found:-none}" "$live" "$deleted"
fi
after=$(sha256sum "$image" | cut -d' ' -f1)
if [ "$before" = "$after" ]; then
    echo "== the image is unchanged (SHA-256 $after)"
else
    echo "== THE IMAGE CHANGED: $before -> $after" >&2
    exit 1
fi
