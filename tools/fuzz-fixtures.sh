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
if command -v mkntfs >/dev/null; then
    rm -f "$out/ntfs.img"
    truncate -s 2M "$out/ntfs.img"
    mkntfs -F -Q -q -L FUZZ "$out/ntfs.img" >/dev/null 2>&1 || rm -f "$out/ntfs.img"
fi
# Small files of the formats the raw walkers cut.
if command -v convert >/dev/null; then
    for type in jpg png gif bmp tif pdf; do
        convert -size 16x8 gradient:red-blue "$out/picture.$type" 2>/dev/null || rm -f "$out/picture.$type"
    done
fi
python3 - "$out" <<'PY'
import sys, wave, zipfile, os
out = sys.argv[1]
with zipfile.ZipFile(os.path.join(out, "archive.zip"), "w") as archive:
    archive.writestr("mimetype", "application/octet-stream", compress_type=zipfile.ZIP_STORED)
    archive.writestr("folder/text.txt", "some text " * 40, compress_type=zipfile.ZIP_DEFLATED)
with wave.open(os.path.join(out, "sound.wav"), "wb") as sound:
    sound.setnchannels(1)
    sound.setsampwidth(2)
    sound.setframerate(8000)
    sound.writeframes(bytes(range(256)) * 8)
PY
# Partitioned disks: MBR with an extended chain of two logical drives, and GPT with two partitions,
# the FAT12 volume copied into the first partition of each.
if command -v sfdisk >/dev/null && [ -f "$out/fat12.img" ]; then
    rm -f "$out/mbr.img" "$out/gpt.img"
    truncate -s 4M "$out/mbr.img" "$out/gpt.img"
    printf 'start=2048, size=2048, type=1\nstart=4096, type=5\nstart=4160, size=1024, type=6\nstart=5248, size=1024, type=7\n' |
        sfdisk -q "$out/mbr.img" >/dev/null
    printf 'label: gpt\nstart=2048, size=2048, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7, name="first"\nstart=4096, size=2048, name="second"\n' |
        sfdisk -q "$out/gpt.img" >/dev/null
    for disk in mbr gpt; do
        dd if="$out/fat12.img" of="$out/$disk.img" bs=512 seek=2048 count=2048 conv=notrunc status=none
    done
fi
# A compound file (512-byte sectors) with one 4 KiB "WordDocument" stream below its root.
python3 - "$out" <<'PY'
import os, struct, sys
END, FREE, FATSECT = 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFD
header = bytearray(512)
header[0:8] = bytes.fromhex("D0CF11E0A1B11AE1")
struct.pack_into("<HHHHH", header, 24, 0x3E, 3, 0xFFFE, 9, 6)
struct.pack_into("<IIIIIIIII", header, 40, 0, 1, 1, 0, 4096, END, 0, END, 0)
struct.pack_into("<I", header, 76, 0)
for i in range(1, 109):
    struct.pack_into("<I", header, 76 + 4 * i, FREE)
fat = [FATSECT, END] + list(range(3, 10)) + [END]
fat += [FREE] * (128 - len(fat))
def entry(name, kind, child, start, size):
    e = bytearray(128)
    encoded = (name + "\0").encode("utf-16-le")
    e[0:len(encoded)] = encoded
    struct.pack_into("<HBB", e, 64, len(encoded), kind, 1)
    struct.pack_into("<III", e, 68, FREE, FREE, child)
    struct.pack_into("<IQ", e, 116, start, size)
    return bytes(e)
empty = bytearray(128)
struct.pack_into("<III", empty, 68, FREE, FREE, FREE)
directory = entry("Root Entry", 5, 1, END, 0) + entry("WordDocument", 2, FREE, 2, 4096) + bytes(empty) * 2
stream = bytes(range(256)) * 16
with open(os.path.join(sys.argv[1], "document.doc"), "wb") as out:
    out.write(bytes(header) + struct.pack("<128I", *fat) + directory + stream)
PY
