#!/usr/bin/env python3
"""The raw-scan benchmark's image and its scoring.

  carve-bench.py make WORKDIR      makes 200 real files (70 JPEG incl. progressive and ones with an EXIF
                                   thumbnail, 50 PNG, 40 PDF by ghostscript incl. a JPEG page and
                                   incremental updates, 40 ZIP incl. comments and stored JPEGs) and a
                                   512 MiB image of seeded random sectors holding them at sector offsets,
                                   random gaps, a tenth back to back; WORKDIR/manifest.txt lists
                                   "type sector size sha256 name".
  carve-bench.py score WORKDIR OUT prints "identical padded cut missed extras" for the files below OUT.
"""

import glob
import hashlib
import os
import random
import re
import struct
import subprocess
import sys
import zipfile

CONVERT = "/usr/bin/convert"
SEED = 20261225
IMAGE_MIB = 512


def run(args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def jpeg(path, rng, progressive=False):
    w, h = rng.randrange(200, 900), rng.randrange(150, 700)
    args = [CONVERT, "-size", "%dx%d" % (w, h), "-seed", str(rng.randrange(1 << 30)), "plasma:", "-quality",
            str(rng.randrange(60, 95)), "-strip"]
    if progressive:
        args += ["-interlace", "Plane"]
    run(args + [path])


def with_exif_thumbnail(path, rng):
    """Inserts an APP1 Exif segment whose IFD1 holds a small JPEG thumbnail (with its own SOI and EOI)."""
    thumb = path + ".thumb.jpg"
    run([CONVERT, "-size", "64x48", "-seed", str(rng.randrange(1 << 30)), "plasma:", "-strip", thumb])
    tdata = open(thumb, "rb").read()
    os.remove(thumb)
    # TIFF header, IFD0 with no entries pointing at IFD1, IFD1 with 513/514, then the thumbnail.
    ifd1 = 8 + 2 + 4
    entries = struct.pack("<HHII", 513, 4, 1, 0) + struct.pack("<HHII", 514, 4, 1, len(tdata))
    thumb_at = ifd1 + 2 + len(entries) + 4
    entries = struct.pack("<HHII", 513, 4, 1, thumb_at) + struct.pack("<HHII", 514, 4, 1, len(tdata))
    tiff = b"II*\0" + struct.pack("<I", 8) + struct.pack("<H", 0) + struct.pack("<I", ifd1)
    tiff += struct.pack("<H", 2) + entries + struct.pack("<I", 0) + tdata
    body = b"Exif\0\0" + tiff
    app1 = b"\xFF\xE1" + struct.pack(">H", len(body) + 2) + body
    data = open(path, "rb").read()
    open(path, "wb").write(data[:2] + app1 + data[2:])


def png(path, rng):
    w, h = rng.randrange(100, 700), rng.randrange(100, 500)
    run([CONVERT, "-size", "%dx%d" % (w, h), "-seed", str(rng.randrange(1 << 30)), "plasma:", "-strip", path])


def pdf(path, rng, jpeg_page=None, updates=0):
    if jpeg_page:
        viewjpeg = glob.glob("/usr/share/ghostscript/*/lib/viewjpeg.ps")[0]
        run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite", "-sOutputFile=" + path, viewjpeg, "-c",
             "(%s) viewJPEG showpage" % jpeg_page])
    else:
        ps = path + ".ps"
        lines = ["/Helvetica findfont 12 scalefont setfont"]
        for page in range(rng.randrange(1, 4)):
            for i in range(rng.randrange(5, 40)):
                lines.append("72 %d moveto (Page %d line %d %08x) show" % (720 - 14 * i, page, i,
                                                                          rng.getrandbits(32)))
            lines.append("showpage")
        open(ps, "w").write("\n".join(lines) + "\n")
        run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite", "-sOutputFile=" + path, ps])
        os.remove(ps)
    for _ in range(updates):
        data = open(path, "rb").read()
        prev = int(re.findall(rb"startxref\s+(\d+)", data)[-1])
        size = int(re.findall(rb"/Size\s+(\d+)", data)[-1])
        root = re.findall(rb"/Root\s+(\d+ \d+ R)", data)[-1]
        if not data.endswith(b"\n"):
            data += b"\n"
        obj_at = len(data)
        data += b"%d 0 obj\n<< /Producer (incremental update %d) >>\nendobj\n" % (size, rng.getrandbits(16))
        xref_at = len(data)
        data += b"xref\n0 1\n0000000000 65535 f \n%d 1\n%010d 00000 n \n" % (size, obj_at)
        data += b"trailer\n<< /Size %d /Root %s /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (size + 1, root, prev,
                                                                                       xref_at)
        open(path, "wb").write(data)


def zipf(path, rng, jpegs):
    with zipfile.ZipFile(path, "w") as z:
        if rng.random() < 0.5:
            z.comment = ("comment %08x " % rng.getrandbits(32)).encode() * rng.randrange(1, 30)
        for i in range(rng.randrange(2, 12)):
            info = zipfile.ZipInfo("dir%d/file%d.txt" % (i % 3, i), date_time=(2022, 1 + i % 12, 3, 4, 5, 6))
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, ("%d %x\n" % (i, rng.getrandbits(64))) * rng.randrange(10, 3000))
        for j in jpegs:
            info = zipfile.ZipInfo(os.path.basename(j), date_time=(2022, 2, 3, 4, 5, 6))
            info.compress_type = zipfile.ZIP_STORED
            z.writestr(info, open(j, "rb").read())


def make(work):
    rng = random.Random(SEED)
    files_dir = os.path.join(work, "files")
    os.makedirs(files_dir, exist_ok=True)
    made = []
    for i in range(70):
        p = os.path.join(files_dir, "photo%02d.jpg" % i)
        jpeg(p, rng, progressive=(i % 5 == 1))
        if i % 5 == 2:
            with_exif_thumbnail(p, rng)
        made.append(("JPG", p))
    for i in range(50):
        p = os.path.join(files_dir, "image%02d.png" % i)
        png(p, rng)
        made.append(("PNG", p))
    jpgs = [p for t, p in made if t == "JPG"]
    for i in range(40):
        p = os.path.join(files_dir, "doc%02d.pdf" % i)
        pdf(p, rng, jpeg_page=jpgs[i] if i % 4 == 0 else None, updates=(i % 3))
        made.append(("PDF", p))
    for i in range(40):
        p = os.path.join(files_dir, "archive%02d.zip" % i)
        zipf(p, rng, [jpgs[(3 * i + k) % len(jpgs)] for k in range(i % 3)])
        made.append(("ZIP", p))
    rng.shuffle(made)

    sectors = IMAGE_MIB * 2048
    filler = random.Random(SEED + 1)
    image = bytearray()
    for _ in range(IMAGE_MIB):
        image += filler.randbytes(1 << 20)
    lines = []
    sector = 64
    for index, (kind, p) in enumerate(made):
        data = open(p, "rb").read()
        if sector * 512 + len(data) > len(image):
            sys.exit("the image is too small for the files")
        image[sector * 512:sector * 512 + len(data)] = data
        lines.append("%s\t%d\t%d\t%s\t%s" % (kind, sector, len(data), hashlib.sha256(data).hexdigest(),
                                               os.path.basename(p)))
        sector += (len(data) + 511) // 512
        if index % 10 != 9:  # a tenth back to back
            sector += rng.randrange(1, 2 * (sectors - 64) // len(made) // 3)
    with open(os.path.join(work, "image.img"), "wb") as f:
        f.write(image)
    with open(os.path.join(work, "manifest.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


def score(work, out):
    originals = {}
    for line in open(os.path.join(work, "manifest.txt")):
        kind, sector, size, sha, name = line.rstrip("\n").split("\t")
        originals[name] = (sha, open(os.path.join(work, "files", name), "rb").read())
    by_sha = {sha: name for name, (sha, _) in originals.items()}
    by_head = {}
    for name, (_, data) in originals.items():
        by_head.setdefault(data[:512], []).append(name)
    identical, padded, cut, extras = set(), set(), set(), 0
    for root, _, names in os.walk(out):
        for n in names:
            path = os.path.join(root, n)
            if n in ("report.xml",) or n.endswith(".txt") and "audit" in n:
                continue
            data = open(path, "rb").read()
            sha = hashlib.sha256(data).hexdigest()
            if sha in by_sha:
                identical.add(by_sha[sha])
                continue
            matched = False
            for name in by_head.get(data[:512], []):
                original = originals[name][1]
                if len(data) > len(original) and data.startswith(original):
                    padded.add(name)
                    matched = True
                elif len(data) < len(original) and original.startswith(data):
                    cut.add(name)
                    matched = True
                elif data[:512] == original[:512]:
                    cut.add(name)
                    matched = True
            if not matched:
                extras += 1
    padded -= identical
    cut -= identical | padded
    missed = len(originals) - len(identical | padded | cut)
    print("%d %d %d %d %d %d" % (len(identical), len(padded), len(cut), missed, extras, len(originals)))


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "make":
        make(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == "score":
        score(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)
