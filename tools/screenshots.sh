#!/usr/bin/env bash
# Writes screenshots of the desktop program under a virtual X server (xvfb-run): the main window after
# start-up, the two questions of opening an image, the drive dialog with a FAT image opened, that image
# browsed with Root and Deleted expanded, the Deleted root's list of deleted files, the find dialog after
# a search and its hits under Searched, a help page, the drive dialog with the lost drives its quick scan
# found, the wipe report, the file viewer showing a picture, a text and a hex dump, and the wizard's first
# page and step 2. The
# program draws each window itself (its --screenshot option), so no other tool is needed.
#
#   tools/screenshots.sh [BUILD_DIR] [OUT_DIR] [english|german]
#
# BUILD_DIR defaults to build-test (make test-build), OUT_DIR to BUILD_DIR/screenshots.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build-test}" && pwd)"
out="${2:-$build/screenshots}"
language="${3:-english}"
program="$build/bin/recovery"
[ -x "$program" ] || { echo "no $program: build the desktop program first" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "xvfb-run missing: tools/install-deps.sh test" >&2; exit 1; }
mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Own configuration, runtime and working folders; the language preset so no language dialog asks.
# A sanitizer build reports Qt's and D-Bus's own allocations that live until the end: they are not ours.
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp"
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" RECOVERY_SPLASH_MS=0
mkdir -p "$XDG_CONFIG_HOME/Draventa/Recovery" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
baseid=1000
[ "$language" = german ] && baseid=3000
printf '[HKEY_CURRENT_USER\\Draventa\\Recovery]\nLanguageBaseID=%s\n' "$baseid" \
    > "$XDG_CONFIG_HOME/Draventa/Recovery/options.ini"

# A small FAT image with a few files, a folder and a deleted file.
image="$work/sample.img"
mkfs.fat -C -F 12 -n SAMPLE --invariant -i 2468ACE0 "$image" 4096 >/dev/null
printf 'DEFAULT_CODEPAGE=1252\n' > "$work/mtoolsrc"
export MTOOLSRC="$work/mtoolsrc" MTOOLS_SKIP_CHECK=1
printf 'Quarterly figures\n' > "$work/report.txt"
seq 1 5000 > "$work/numbers.csv"
printf 'old notes\n' > "$work/notes.txt"
mcopy -i "$image" "$work/report.txt" ::REPORT.TXT
mcopy -i "$image" "$work/numbers.csv" ::NUMBERS.CSV
mmd -i "$image" ::PHOTOS
mcopy -i "$image" "$work/numbers.csv" ::PHOTOS/LIST.CSV
mcopy -i "$image" "$work/notes.txt" ::NOTES.TXT
mcopy -i "$image" "$work/report.txt" "::Quarterly report 2024 (final, approved by the board).txt"
head -c 30000 /dev/zero | tr '\0' 'x' > "$work/photo.jpg"
mcopy -i "$image" "$work/photo.jpg" "::PHOTOS/Holiday at the beach 2019 - sunset over the bay.jpg"
mcopy -i "$image" "$work/numbers.csv" "::old budget.csv"
mdel -i "$image" ::NOTES.TXT "::old budget.csv" "::PHOTOS/Holiday at the beach 2019 - sunset over the bay.jpg"

cd "$work"
shoot() {
    xvfb-run -a -s "-screen 0 1280x900x24" "$program" "$@"
}
shoot --screenshot "$out/main-window.png"
shoot --open-image "$image" --show questions --screenshot "$out/open-image.png"
shoot --open-image "$image" --show dialog --screenshot "$out/drive-dialog.png"
shoot --open-image "$image" --show browser --screenshot "$out/browsed-drive.png"
shoot --open-image "$image" --show find --screenshot "$out/find-dialog.png"
shoot --open-image "$image" --show found --screenshot "$out/find-hits.png"
shoot --open-image "$image" --show deleted --screenshot "$out/deleted-files.png"
shoot --show help --screenshot "$out/help-page.png"

# Lost drives and wiping: a disk whose partition table was zeroed, with a FAT16 volume at sector 63 and
# a FAT32 one at 20480, found again by the drive dialog's quick scan; and the wipe report of the sample
# image's root files, wiped in a folder of copies standing in for the mounted volume.
lost="$work/lost-disk.img"
truncate -s 48M "$lost"
printf 'label: dos\nstart=63, size=20417, type=6\nstart=20480, type=c\n' | sfdisk -q "$lost" >/dev/null
for part in "63 20417 16" "20480 77824 32"; do
    set -- $part
    truncate -s $(($2 * 512)) "$work/part.img"
    mkfs.fat -F "$3" -n "FAT$3" --invariant -i 13572468 "$work/part.img" >/dev/null
    mcopy -i "$work/part.img" "$work/report.txt" ::REPORT.TXT
    dd if="$work/part.img" of="$lost" bs=512 seek="$1" conv=notrunc status=none
    rm -f "$work/part.img"
done
dd if=/dev/zero of="$lost" bs=512 count=1 conv=notrunc status=none
shoot --open-image "$lost" --show scan --screenshot "$out/drive-dialog-lost-drives.png"
mount="$work/mounted"
mkdir -p "$mount"
mcopy -i "$image" ::REPORT.TXT ::NUMBERS.CSV "::Quarterly report 2024 (final, approved by the board).txt" "$mount/"
shoot --open-image "$image" --show wipe --wipe-folder "$mount" --screenshot "$out/wipe-report.png"
# The file viewer: a picture, a text and a hex dump of files on a volume of their own.
viewer="$work/viewer.img"
mkfs.fat -C -F 12 -n VIEWER --invariant -i 13579BDF "$viewer" 2048 >/dev/null
convert -size 480x300 gradient:skyblue-navy -fill white -pointsize 36 -gravity center \
    -annotate 0 'Recovered picture' "$work/picture.jpg"
printf 'Dear Anna,\n\nthe photos of the trip are on the card again.\nThe viewer shows them before saving.\n\nBest wishes\n' \
    > "$work/letter.txt"
mcopy -i "$viewer" "$work/picture.jpg" ::PICTURE.JPG
mcopy -i "$viewer" "$work/letter.txt" ::LETTER.TXT
shoot --open-image "$viewer" --show view-image --screenshot "$out/viewer-image.png"
shoot --open-image "$viewer" --show view-text --screenshot "$out/viewer-text.png"
shoot --open-image "$viewer" --show view-hex --screenshot "$out/viewer-hex.png"
# The wizard: its first page, and step 2 after Start with the image's drive chosen.
shoot --show wizard --screenshot "$out/wizard-welcome.png"
shoot --open-image "$image" --show wizard --screenshot "$out/wizard-step2.png"
ls -l "$out"/*.png
