#!/usr/bin/env bash
# Builds the bundled sample disk: an MBR disk image with a FAT32 and a FAT16 partition holding folders of
# photos and documents with long and non-ASCII names, some of them deleted afterwards (single files and one
# whole folder). The image is the same byte for byte on every run and machine.
#
# Usage: tools/make-sample-disk.sh OUT.img
#
# Next to the image it writes OUT.manifest, one line per file, tab-separated:
#   drive  state  path  size  sha256
# drive is the 0-based drive index (0 = first partition, FAT32; 1 = second partition, FAT16), as in
# `recovery-cli recover`'s DIR/<drive index>/; state is live or deleted; path is below the volume's root.
# Every deleted file's clusters are contiguous and were not written again, so it can come back whole.
#
# Needs sfdisk (fdisk), mkfs.fat (dosfstools), mtools and python3.
set -euo pipefail

if [ $# -ne 1 ] || [ "${1:0:1}" = "-" ]; then
    echo "usage: $0 OUT.img" >&2
    exit 1
fi
out=$1
manifest="${out%.img}.manifest"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
seed=sample-disk-2023

missing=()
for tool in sfdisk:fdisk mkfs.fat:dosfstools mcopy:mtools mmd:mtools mdel:mtools mdeltree:mtools \
    python3:python3 sha256sum:coreutils; do
    command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
done
if [ ${#missing[@]} -ne 0 ]; then
    packages=$(printf '%s\n' "${missing[@]}" | sort -u | tr '\n' ' ')
    echo "$0: missing tools; install the packages: $packages" >&2
    exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/sample-disk.XXXXXX")
trap 'rm -rf "$work"' EXIT

# mtools converts names through the locale and the code page: UTF-8 names on the command line, Windows-1252
# for the short names on disk. A fixed SOURCE_DATE_EPOCH stamps the folders mmd creates, and UTC keeps the
# stored local times the same on every machine.
export LC_ALL=C.UTF-8 TZ=UTC SOURCE_DATE_EPOCH=1693569600
printf 'DEFAULT_CODEPAGE=1252\nmtools_skip_check=1\n' >"$work/mtoolsrc"
export MTOOLSRC="$work/mtoolsrc"

# The disk: 1 MiB aligned partitions, an 80 MiB FAT32 (at least 64 MiB, or a reader counts it as FAT16 by
# its cluster count) and a 24 MiB FAT16, and 1 MiB spare at the end.
disk_id=0x5d1c0a7e
p1_start=2048 p1_sectors=163840
p2_start=$((p1_start + p1_sectors)) p2_sectors=49152
disk_sectors=$((p2_start + p2_sectors + 2048))

# Files of each drive: kind, size, modification time (UTC), path. Written in this order, so each file's
# clusters follow the previous file's.
spec_drive0=$(
    cat <<'EOF'
jpg	846213	2023-06-03 16:22:41	Fotos/Café de Flore.jpg
jpg	1204877	2023-06-03 21:05:12	Fotos/Eiffelturm bei Nacht.jpg
jpg	412309	2023-06-04 10:48:03	Fotos/Sacré-Cœur am Morgen.jpg
jpg	733650	2023-06-04 11:02:37	Fotos/IMG_0042.JPG
png	158022	2023-06-05 09:15:00	Fotos/Stadtplan Paris.png
txt	36122	2023-08-02 08:00:00	Urlaub Sommer 2023/Reisetagebuch.tmp
jpg	1937402	2023-08-05 19:41:27	Urlaub Sommer 2023/Strand am Meer.jpg
jpg	688145	2023-08-05 20:57:09	Urlaub Sommer 2023/Sonnenuntergang über der Düne.jpg
png	291774	2023-08-06 13:30:44	Urlaub Sommer 2023/Hafen von Kiel.png
txt	4817	2023-07-20 22:10:05	Urlaub Sommer 2023/Reiseplan.txt
txt	61440	2023-08-12 18:45:30	Urlaub Sommer 2023/Reisetagebuch.txt
jpg	957331	2022-04-23 15:12:58	Familie/Geburtstag Oma Gisela 80.jpg
jpg	1408210	2022-12-24 18:31:02	Familie/Weihnachten bei Müllers.jpg
txt	2311	2022-05-30 09:00:00	Familie/Einladung Sommerfest.txt
png	503118	2021-09-11 12:00:00	Familie/Familienfoto Großeltern.png
jpg	1152006	2021-06-19 14:20:19	Familie/Hochzeit Anna & Jörg/Trauung in der Kirche.jpg
txt	1290	2021-05-02 20:13:45	Familie/Hochzeit Anna & Jörg/Tischordnung.txt
txt	3012	2023-09-01 11:58:00	Übersicht.txt
EOF
)
spec_drive1=$(
    cat <<'EOF'
txt	5234	2023-02-14 10:12:00	Dokumente/Bewerbungsschreiben Müller.txt
txt	8870	2023-02-14 10:40:31	Dokumente/Lebenslauf Jürgen Müller.txt
pdf	1498112	2023-02-13 17:02:46	Dokumente/Zeugnisse und Zertifikate.pdf
txt	1843	2023-03-28 19:27:13	Dokumente/Kündigung Mietvertrag.txt
pdf	214533	2023-03-14 08:05:59	Rechnungen/Rechnung Nr. 4711 Stadtwerke.pdf
pdf	187090	2023-04-02 12:44:20	Rechnungen/Rechnung Nr. 4712 Telefon.pdf
txt	27655	2023-05-31 21:16:08	Rechnungen/Steuererklärung 2022.txt
txt	1024	2023-01-02 09:00:00	LIESMICH.TXT
txt	1536	2023-06-30 17:55:40	Einkaufsliste.txt
EOF
)
deleted_drive0=("Fotos/Eiffelturm bei Nacht.jpg" "Fotos/IMG_0042.JPG" "Urlaub Sommer 2023/Strand am Meer.jpg")
deltree_drive0="Familie"
deleted_drive1=("Dokumente/Kündigung Mietvertrag.txt" "Rechnungen/Rechnung Nr. 4712 Telefon.pdf"
    "Einkaufsliste.txt")
# A scratch file whose clusters the fragmented live file takes over; it is in no manifest.
filler="Urlaub Sommer 2023/Reisetagebuch.tmp"
fragmented="Urlaub Sommer 2023/Reisetagebuch.txt"

hashes="$work/hashes"
: >"$hashes"
for drive in 0 1; do
    spec_name="spec_drive$drive"
    printf '%s\n' "${!spec_name}" | python3 "$here/fixture-files.py" write "$seed" "$work/stage$drive" |
        sed "s/^/$drive\t/" >>"$hashes"
done

stage_path() { printf '%s/stage%s/%s' "$work" "$1" "$2"; }
spec_paths() { printf '%s\n' "$1" | cut -f4; }

# Copies one staged file in with its modification time, over an empty placeholder of that name if there is
# one. mtools 4.0.32 decides from uninitialised memory whether a name that fits 8.3 gets a long-name entry as
# well (about one copy in ten does); such a name is copied into a scratch image until it comes out as a
# bare short entry, as a camera or DOS would write it.
copy_in() {
    local image=$1 drive=$2 path=$3
    local source
    source=$(stage_path "$drive" "$path")
    if ! [[ ${path##*/} =~ ^[A-Z0-9_]{1,8}(\.[A-Z0-9_]{1,3})?$ ]]; then
        mcopy -i "$image" -m -D o "$source" "::/$path"
        return
    fi
    for _ in $(seq 1 40); do
        cp --sparse=always "$image" "$image.try"
        mcopy -i "$image.try" -m -D o "$source" "::/$path"
        if ! mdir -i "$image.try" "::/$path" | grep -qE '[0-9]:[0-9]{2} +[^ ]'; then
            mv "$image.try" "$image"
            return
        fi
    done
    echo "$0: mtools keeps giving $path a long name" >&2
    exit 1
}

make_folders() {
    local image=$1 folder
    while IFS= read -r folder; do
        [ -n "$folder" ] && mmd -i "$image" "::/$folder"
    done < <(printf '%s\n' "$2" | cut -f4 | grep / | sed 's|/[^/]*$||' | awk -F/ '{
        path = ""
        for (i = 1; i <= NF; i++) {
            path = (i == 1 ? $i : path "/" $i)
            if (!(path in seen)) { seen[path] = 1; print path }
        }
    }')
}

# The FSInfo sector's next-free hint (offset 0x1EC) set to "unknown" makes mtools search for free clusters
# from the start of the volume, as a driver does after mounting a volume whose hint is unset.
forget_next_free_hint() {
    local image=$1 fsinfo
    fsinfo=$(od -An -tu2 -j48 -N2 "$image" | tr -d ' ')
    printf '\377\377\377\377' | dd of="$image" bs=1 seek=$((fsinfo * 512 + 0x1EC)) conv=notrunc status=none
}

# Drive 0: FAT32 with 1 KiB clusters, the folder to be deleted pre-grown so that its directory clusters are
# consecutive (a deleted folder is read from consecutive clusters, since its chain is gone).
p1="$work/p1.img"
mkfs.fat -C -F 32 -s 2 -S 512 -g 255/63 -h "$p1_start" -n FOTOS -i 5A3C1E07 --invariant "$p1" \
    $((p1_sectors / 2)) >/dev/null
make_folders "$p1" "$spec_drive0"
while IFS= read -r path; do
    case $path in
    "$deltree_drive0"/*) : >"$work/empty" && mcopy -i "$p1" -D o "$work/empty" "::/$path" ;;
    esac
done < <(spec_paths "$spec_drive0")
while IFS= read -r path; do
    if [ "$path" = "$fragmented" ]; then
        # The filler's entry slots and clusters go to the fragmented file: its first clusters fill the
        # filler's gap, the rest follow the last file written.
        mdel -i "$p1" "::/$filler"
        forget_next_free_hint "$p1"
    fi
    copy_in "$p1" 0 "$path"
done < <(spec_paths "$spec_drive0")

# Drive 1: FAT16 with its fixed root directory, default cluster size for 24 MiB.
p2="$work/p2.img"
mkfs.fat -C -F 16 -S 512 -g 255/63 -h "$p2_start" -n ARCHIV -i 3E7F0B21 --invariant "$p2" \
    $((p2_sectors / 2)) >/dev/null
make_folders "$p2" "$spec_drive1"
while IFS= read -r path; do
    copy_in "$p2" 1 "$path"
done < <(spec_paths "$spec_drive1")

# Deletions last, and nothing written after them, so no deleted file's clusters are reused.
for path in "${deleted_drive0[@]}"; do mdel -i "$p1" "::/$path"; done
mdeltree -i "$p1" "::/$deltree_drive0"
for path in "${deleted_drive1[@]}"; do mdel -i "$p2" "::/$path"; done

# The disk: partition table first, then each volume at its offset.
mkdir -p "$(dirname "$out")"
rm -f "$out"
truncate -s $((disk_sectors * 512)) "$out"
sfdisk --no-reread --no-tell-kernel --wipe never -q "$out" >/dev/null <<EOF
label: dos
label-id: $disk_id
unit: sectors

start=$p1_start, size=$p1_sectors, type=c, bootable
start=$p2_start, size=$p2_sectors, type=6
EOF
dd if="$p1" of="$out" bs=1M seek=$((p1_start * 512)) oflag=seek_bytes conv=notrunc,sparse status=none
dd if="$p2" of="$out" bs=1M seek=$((p2_start * 512)) oflag=seek_bytes conv=notrunc,sparse status=none

# The manifest: every file but the filler, with its state after the deletions.
is_deleted() {
    local drive=$1 path=$2 name
    if [ "$drive" = 0 ]; then
        [[ $path == "$deltree_drive0"/* ]] && return 0
        for name in "${deleted_drive0[@]}"; do [ "$name" = "$path" ] && return 0; done
    else
        for name in "${deleted_drive1[@]}"; do [ "$name" = "$path" ] && return 0; done
    fi
    return 1
}
: >"$manifest"
live=0 deleted=0
while IFS=$'\t' read -r drive path size sha; do
    [ "$drive" = 0 ] && [ "$path" = "$filler" ] && continue
    if is_deleted "$drive" "$path"; then
        state=deleted deleted=$((deleted + 1))
    else
        state=live live=$((live + 1))
    fi
    printf '%s\t%s\t%s\t%s\t%s\n' "$drive" "$state" "$path" "$size" "$sha" >>"$manifest"
done <"$hashes"

echo "sample disk: $out ($((disk_sectors * 512 / 1048576)) MiB, MBR, disk identifier $disk_id)"
echo "  partition 1 (drive 0): start $p1_start, $p1_sectors sectors, type 0c, FAT32 \"FOTOS\", 1 KiB clusters"
echo "  partition 2 (drive 1): start $p2_start, $p2_sectors sectors, type 06, FAT16 \"ARCHIV\""
echo "files written: $((live + deleted)) ($live live, $deleted deleted; \"$fragmented\" is fragmented)"
echo "files deleted:"
echo "  drive 0: folder \"$deltree_drive0\" with all it holds, by mdeltree"
awk -F'\t' '$2 == "deleted" { printf "  drive %s: %s (%s bytes)\n", $1, $3, $4 }' "$manifest"
echo "manifest: $manifest"
echo "sha256: $(sha256sum "$out" | cut -d' ' -f1)"
