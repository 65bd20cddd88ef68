#!/usr/bin/env python3
"""Builds a disk image for the raw-scan tests: seeded random sectors whose first 16 bytes are AA (so no
sector of the filler starts like a file), with real files written at known sectors.

  carve-fixture.py OUTDIR [SIZE_MIB]

writes OUTDIR/files/* (the originals, made by ImageMagick's /usr/bin/convert and by Python), OUTDIR/image.img
and OUTDIR/manifest.txt with "type<TAB>sector<TAB>size<TAB>sha256<TAB>file" lines in sector order.
"""

import hashlib
import os
import random
import struct
import subprocess
import sys
import wave
import zipfile

CONVERT = "/usr/bin/convert"


def convert(args, out):
    subprocess.run([CONVERT] + args + [out], check=True, env=dict(os.environ, MAGICK_THREAD_LIMIT="1"))


def add_exif_thumbnail(path):
    """Puts an APP1 Exif segment after SOI whose IFD1 holds a small JPEG thumbnail with its own SOI and
    EOI, so that a walker that does not skip the segment by its length stops at the thumbnail's end."""
    thumb = path + ".thumb.jpg"
    convert(["-size", "64x48", "-seed", "14", "plasma:", "-strip"], thumb)
    tdata = open(thumb, "rb").read()
    os.remove(thumb)
    ifd1 = 8 + 2 + 4
    thumb_at = ifd1 + 2 + 2 * 12 + 4
    entries = struct.pack("<HHII", 513, 4, 1, thumb_at) + struct.pack("<HHII", 514, 4, 1, len(tdata))
    tiff = b"II*\0" + struct.pack("<I", 8) + struct.pack("<H", 0) + struct.pack("<I", ifd1)
    tiff += struct.pack("<H", 2) + entries + struct.pack("<I", 0) + tdata
    body = b"Exif\0\0" + tiff
    data = open(path, "rb").read()
    open(path, "wb").write(data[:2] + b"\xFF\xE1" + struct.pack(">H", len(body) + 2) + body + data[2:])


def make_files(folder):
    os.makedirs(folder, exist_ok=True)
    made = []

    def path(name):
        return os.path.join(folder, name)

    convert(["-size", "320x240", "-seed", "7", "plasma:red-blue", "-quality", "85", "-strip"], path("photo.jpg"))
    made.append(("JPG", "photo.jpg"))
    convert(["-size", "200x150", "-seed", "8", "plasma:green-yellow", "-interlace", "Plane", "-quality", "80",
             "-strip"], path("progressive.jpg"))
    made.append(("JPG", "progressive.jpg"))
    convert(["-size", "240x180", "-seed", "13", "plasma:", "-quality", "90", "-strip"], path("exif.jpg"))
    add_exif_thumbnail(path("exif.jpg"))
    made.append(("JPG", "exif.jpg"))
    convert(["-size", "160x120", "-seed", "9", "plasma:", "-strip"], path("picture.png"))
    made.append(("PNG", "picture.png"))
    convert(["-size", "120x90", "gradient:blue-white", "-strip"], path("anim.gif"))
    made.append(("GIF", "anim.gif"))
    convert(["-size", "101x63", "-seed", "10", "plasma:", "-strip"], "BMP3:" + path("image.bmp"))
    made.append(("BMP", "image.bmp"))
    convert(["-size", "90x70", "-seed", "11", "plasma:", "-compress", "none", "-strip"], path("scan.tif"))
    made.append(("TIF", "scan.tif"))

    rng = random.Random(12)
    with wave.open(path("sound.wav"), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(8000)
        w.writeframes(bytes(rng.getrandbits(8) for _ in range(20001 * 2)))
    made.append(("WAV", "sound.wav"))

    with zipfile.ZipFile(path("archive.zip"), "w", zipfile.ZIP_DEFLATED) as z:
        z.comment = b"test archive"
        for i in range(5):
            info = zipfile.ZipInfo("docs/file%d.txt" % i, date_time=(2020, 1, 2, 3, 4, 6))
            z.writestr(info, ("line %d\n" % i) * (200 + 37 * i))
    made.append(("ZIP", "archive.zip"))

    with zipfile.ZipFile(path("letter.docx"), "w", zipfile.ZIP_DEFLATED) as z:
        names = ["[Content_Types].xml", "_rels/.rels", "docProps/app.xml", "docProps/core.xml",
                 "word/document.xml", "word/styles.xml", "word/settings.xml", "word/fontTable.xml",
                 "word/webSettings.xml", "word/_rels/document.xml.rels", "word/theme/theme1.xml"]
        for n in names:
            z.writestr(zipfile.ZipInfo(n, date_time=(2021, 5, 6, 7, 8, 10)), "<x>%s</x>\n" % n * 20)
    made.append(("ZIP", "letter.docx"))
    return made


def main():
    out = sys.argv[1]
    size_mib = int(sys.argv[2]) if len(sys.argv) > 2 else 64
    files = make_files(os.path.join(out, "files"))
    sectors = size_mib * 2048
    rng = random.Random(2026)
    image = bytearray(rng.randbytes(sectors * 512))
    aa = b"\xAA" * 16
    for s in range(sectors):
        image[s * 512:s * 512 + 16] = aa
    lines = []
    sector = 2048
    for kind, name in files:
        data = open(os.path.join(out, "files", name), "rb").read()
        image[sector * 512:sector * 512 + len(data)] = data
        lines.append("%s\t%d\t%d\t%s\t%s" % (kind, sector, len(data), hashlib.sha256(data).hexdigest(), name))
        sector += (len(data) + 511) // 512 + rng.randrange(3, 300)
    with open(os.path.join(out, "image.img.tmp"), "wb") as f:
        f.write(image)
    os.replace(os.path.join(out, "image.img.tmp"), os.path.join(out, "image.img"))
    with open(os.path.join(out, "manifest.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
