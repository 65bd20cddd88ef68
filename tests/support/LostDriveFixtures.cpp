#include "tests/support/LostDriveFixtures.h"

#include "tests/support/ImageBuilder.h"

namespace recovery::test {

namespace {

const char* const DiskScript = R"SH(
out="$1"; tmp="$out.d"; rm -rf "$tmp"; mkdir -p "$tmp"
truncate -s $((124928*512)) "$out"
printf 'label: dos\nlabel-id: 0x1234abcd\nstart=63, size=20417, type=6\nstart=20480, size=81920, type=c\nstart=102400, size=20480, type=7\n' | sfdisk -q "$out" >/dev/null
mkfs.fat -F 16 -s 2 -i 1234ABCD --invariant --offset 63 -n FAT16VOL "$out" 10208 >/dev/null 2>&1
mkfs.fat -F 32 -s 1 -i 2345BCDE --invariant --offset 20480 -n FAT32VOL "$out" 40960 >/dev/null 2>&1
seq 1 30000 > "$tmp/numbers.txt"; seq 100 5000 > "$tmp/gone.txt"
export MTOOLS_SKIP_CHECK=1
for ofs in 63 20480; do
  mcopy -i "$out@@$((ofs*512))" "$tmp/numbers.txt" ::/NUMBERS.TXT
  mmd -i "$out@@$((ofs*512))" ::/Folder
  mcopy -i "$out@@$((ofs*512))" "$tmp/gone.txt" ::/Folder/GONE.TXT
  mdel -i "$out@@$((ofs*512))" ::/Folder/GONE.TXT
done
truncate -s $((20480*512)) "$tmp/ntfs.img"
mkntfs -F -Q -q -s 512 -p 102400 -H 255 -S 63 -L NTFSVOL "$tmp/ntfs.img" >/dev/null 2>&1
dd if="$tmp/ntfs.img" of="$out" bs=512 seek=102400 conv=notrunc status=none
rm -rf "$tmp"
)SH";

} // namespace

std::filesystem::path LostDriveDisk() {
    for (const char* tool : {"sfdisk", "mkfs.fat", "mcopy", "mkntfs"}) {
        if (!HaveTool(tool)) {
            return {};
        }
    }
    return ToolImage("lost-drives-disk-2.img", DiskScript);
}

std::string NumberLines(int From, int To) {
    std::string text;
    for (int i = From; i <= To; ++i) {
        text += std::to_string(i) + "\n";
    }
    return text;
}

} // namespace recovery::test
