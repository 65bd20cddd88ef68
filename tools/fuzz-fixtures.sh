#!/usr/bin/env bash
# Makes the small volumes the fuzz seeds start from where the corpus has none: a FAT12 and a FAT32
# volume with long names, folders and deleted files (mkfs.fat and mtools, no mount), and an exFAT
# volume (mkfs.exfat). Usage: tools/fuzz-fixtures.sh FOLDER
set -euo pipefail
out="$1"
mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for f in 1 2 3; do head -c $((f * 1500)) /dev/zero | tr '\0' "$f" >"$work/file$f.txt"; done
make_fat() { # NAME SIZE_KIB FAT_BITS
    local image="$out/$1"
    rm -f "$image"
    mkfs.fat -C -F "$3" -s 1 -n FUZZ "$image" "$2" >/dev/null
    export MTOOLS_SKIP_CHECK=1
    mmd -i "$image" "::/A folder with a long name" "::/kept"
    mcopy -i "$image" "$work/file1.txt" "::/A folder with a long name/First file with a long name.txt"
    mcopy -i "$image" "$work/file2.txt" "::/kept/short.txt"
    mcopy -i "$image" "$work/file3.txt" "::/Deleted later with a long name.txt"
    mcopy -i "$image" "$work/file1.txt" "::/kept/gone.txt"
    mdel -i "$image" "::/Deleted later with a long name.txt" "::/kept/gone.txt"
}
command -v mkfs.fat >/dev/null && command -v mcopy >/dev/null && {
    make_fat fat12.img 1024 12
    make_fat fat16.img 4096 16
    make_fat fat32.img 40000 32
}
if command -v mkfs.exfat >/dev/null; then
    rm -f "$out/exfat.img"
    truncate -s 4M "$out/exfat.img"
    mkfs.exfat -L FUZZ "$out/exfat.img" >/dev/null
fi
