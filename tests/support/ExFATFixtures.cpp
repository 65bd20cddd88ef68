#include "tests/support/ExFATFixtures.h"

#include "tests/support/ImageBuilder.h"

#include <unistd.h>

namespace recovery::test {

bool CanUseLoopAndFuse() {
    return geteuid() == 0 && FuseMountsWork() && access("/dev/loop-control", R_OK) == 0 &&
           HaveTool("losetup");
}

std::filesystem::path ExFATCardImage() {
    if (!CanUseLoopAndFuse() || !HaveTool("mkfs.exfat") || !HaveTool("mount.exfat-fuse") ||
        !HaveTool("python3")) {
        return {};
    }
    return ToolImage("exfat-card-v2.img", R"SH(
d="$1"; truncate -s 40M "$d"; mkfs.exfat -L "SD KARTE" "$d" >/dev/null
m=$(mktemp -d); l=$(losetup -f --show "$d")
trap 'umount "$m" 2>/dev/null || true; losetup -d "$l"; rmdir "$m"' EXIT
mount.exfat-fuse -o sync "$l" "$m" >/dev/null 2>&1
python3 - "$m" <<'PY'
import hashlib, os, sys
root = sys.argv[1]
def write(path, size, seed):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    out = bytearray(); block = hashlib.sha256(seed.encode()).digest()
    while len(out) < size:
        block = hashlib.sha256(block).digest(); out += block
    out = out[:size]
    if path.lower().endswith(".jpg"):
        # A photo's frame: start of image, one scan header, entropy-coded bytes (no FF), end of image.
        out = bytearray(b"\xff\xd8\xff\xda\x00\x08" + bytes(6)) + out[12:size - 2].replace(b"\xff", b"\xfe") + b"\xff\xd9"
    with open(full, "wb") as f:
        f.write(out)
names = ["DCIM/100CAMERA/IMG_%04d.JPG" % i for i in range(1, 13)]
names += ["DCIM/101 Urlaub Grüße/Strand am Meer – Sonnenuntergang %02d.jpg" % i for i in range(1, 6)]
names += ["DCIM/102_日本/東京タワー 夜景 %d.mp4" % i for i in range(1, 4)]
names += ["Dokumente/Übersicht " + "sehr langer Dateiname " * 9 + "Ende.txt"]
names += ["Weg/Unterordner/alt %d.bin" % i for i in range(1, 4)] + ["Weg/datei.txt"]
for i, n in enumerate(names):
    write(n, 3000 + (i * 37717) % 400000, n)
PY
rm "$m/DCIM/100CAMERA/IMG_0003.JPG" "$m/DCIM/100CAMERA/IMG_0007.JPG" "$m/DCIM/100CAMERA/IMG_0011.JPG"
rm "$m/DCIM/101 Urlaub Grüße/Strand am Meer – Sonnenuntergang 02.jpg" "$m/DCIM/102_日本/東京タワー 夜景 2.mp4"
rm -r "$m/Weg"
)SH");
}

std::filesystem::path GPTToolDisk(std::uint32_t SectorSize) {
    if (!CanUseLoopAndFuse() || !HaveTool("sfdisk") || !HaveTool("mkfs.fat") || !HaveTool("mkntfs") ||
        !HaveTool("mkfs.exfat")) {
        return {};
    }
    const std::string size = std::to_string(SectorSize);
    return ToolImage("gpt-disk-" + size + ".img", "s=" + size + R"SH(
d="$1"; truncate -s 120M "$d"
u=1; [ "$s" = 4096 ] && u=8
# Starts and sizes in 512-byte units, given to sfdisk in the disk's own sectors.
p1=2048; n1=139264; p2=141312; n2=20480; p3=161792; n3=32768; p4=196608; n4=4096
t="$d.part"; L=""
trap 'if [ -n "$L" ]; then losetup -d "$L" 2>/dev/null || true; fi; rm -f "$t" "$d.layout"' EXIT
{ printf 'label: gpt\n'
  printf 'start=%d, size=%d, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7, name="FAT Daten"\n' $((p1/u)) $((n1/u))
  printf 'start=%d, size=%d, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7, name="Windows NTFS"\n' $((p2/u)) $((n2/u))
  printf 'start=%d, size=%d, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7, name="Karte Ä"\n' $((p3/u)) $((n3/u))
  printf 'start=%d, size=%d, type=0657FD6D-A4AB-43C4-84E5-0933C84B4F4F, name="swap"\n' $((p4/u)) $((n4/u))
} > "$d.layout"
# sfdisk takes the sector size from the device: a 4096-byte one is a loop device of that block size.
if [ "$s" = 4096 ]; then
    L=$(losetup -f --show -b 4096 "$d"); sfdisk -q "$L" < "$d.layout" >/dev/null 2>&1; losetup -d "$L"; L=""
else
    sfdisk -q "$d" < "$d.layout" >/dev/null
fi
truncate -s $((n1*512)) "$t"
if [ "$s" = 4096 ]; then mkfs.fat -F 16 -S 4096 -s 1 -n GPTFAT --invariant -i 44444444 "$t" >/dev/null
else mkfs.fat -F 32 -s 1 -n GPTFAT --invariant -i 44444444 "$t" >/dev/null; fi
dd if="$t" of="$d" bs=512 seek=$p1 conv=notrunc status=none
rm -f "$t"; truncate -s $((n2*512)) "$t"
mkntfs -F -Q -q -s "$s" -L GPTNTFS -p $((p2/u)) -H 255 -S 63 "$t" >/dev/null 2>&1
dd if="$t" of="$d" bs=512 seek=$p2 conv=notrunc status=none
rm -f "$t"; truncate -s $((n3*512)) "$t"
L=$(losetup -f --show -b "$s" "$t"); mkfs.exfat -L GPTEXFAT "$L" >/dev/null; losetup -d "$L"; L=""
dd if="$t" of="$d" bs=512 seek=$p3 conv=notrunc status=none
)SH");
}

} // namespace recovery::test
