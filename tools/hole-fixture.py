#!/usr/bin/env python3
"""Builds a FAT image the way a memory card lives: filler files written one after another, every other
one deleted, real JPEG, PNG, PDF and ZIP files written into the holes (so they run around the filler files
left), and then those deleted. In the variant "deleted" the filler files between the fragments are deleted
too, so the FAT no longer tells which clusters were whose.

  hole-fixture.py OUT.img FATTYPE live|deleted [--count K] [--fill N] [--kib SIZE] [--seed S]

Writes OUT.img and OUT.img.d/ with ref/NAME (Sleuth Kit's icat of each file before it was deleted), plain/NAME
(the file's size in consecutive clusters from its first cluster: what a reading that does not skip clusters
gives) and manifest.txt with "name<TAB>size<TAB>first cluster<TAB>fragments<TAB>sha256" lines. Needs
mkfs.fat, mtools, Sleuth Kit (fls, icat) and ImageMagick's convert.
"""

import argparse
import hashlib
import io
import os
import random
import shutil
import struct
import subprocess
import sys
import zipfile


def run(args, **kwargs):
    return subprocess.run(args, check=True, stdout=subprocess.PIPE, **kwargs).stdout


def convert(args, out):
    run(["convert"] + args + [out], env=dict(os.environ, MAGICK_THREAD_LIMIT="1"))


def make_pdf(rng, size):
    head = b"%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Length 3 0 R >>\nstream\n"
    words = [b"Rechnung", b"Betrag", b"Kunde", b"Datum", b"Summe", b"Konto", b"Zahlung"]
    body = bytearray()
    while len(body) < size:
        body += b"BT /F1 12 Tf %d %d Td (%s %d) Tj ET\n" % (
            rng.randrange(600), rng.randrange(800), rng.choice(words), rng.randrange(100000))
    body = bytes(body[:size])
    middle = b"\nendstream\nendobj\n"
    xref = len(head) + len(body) + len(middle)
    tail = (b"xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 1 /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % xref)
    return head + body + middle + tail


def make_zip(rng, entries):
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", zipfile.ZIP_STORED) as archive:
        for i in range(entries):
            text = "".join(rng.choice("abcdefghij klmnop\n") for _ in range(rng.randrange(1500, 3000)))
            archive.writestr("teil%02d.txt" % i, text)
    return data.getvalue()


def real_files(folder, rng, count):
    """K rounds of a JPEG, a PNG, a PDF and a ZIP, each several clusters long and of its own size."""
    made = []
    for k in range(count):
        name = "FOTO%02d.JPG" % k
        convert(["-size", "%dx%d" % (150 + 17 * k, 110 + 9 * k), "-seed", str(10 + k), "plasma:red-blue",
                 "-quality", "85", "-strip"], os.path.join(folder, name))
        made.append(name)
        name = "BILD%02d.PNG" % k
        convert(["-size", "%dx%d" % (60 + 5 * k, 50 + 3 * k), "-seed", str(40 + k), "plasma:", "-strip"],
                os.path.join(folder, name))
        made.append(name)
        name = "BRIEF%02d.PDF" % k
        with open(os.path.join(folder, name), "wb") as out:
            out.write(make_pdf(rng, 7000 + 1300 * k))
        made.append(name)
        name = "ARCHIV%02d.ZIP" % k
        with open(os.path.join(folder, name), "wb") as out:
            out.write(make_zip(rng, 4 + k % 3))
        made.append(name)
    return made


class Fat:
    """The layout and the first FAT of an image (enough to follow a chain and find a cluster)."""

    def __init__(self, image):
        self.image = image
        b = image[:512]
        self.bps = struct.unpack_from("<H", b, 11)[0]
        self.spc = b[13]
        reserved = struct.unpack_from("<H", b, 14)[0]
        fats = b[16]
        roots = struct.unpack_from("<H", b, 17)[0]
        total = struct.unpack_from("<H", b, 19)[0] or struct.unpack_from("<I", b, 32)[0]
        fatsz = struct.unpack_from("<H", b, 22)[0] or struct.unpack_from("<I", b, 36)[0]
        self.fat_at = reserved * self.bps
        root_secs = (roots * 32 + self.bps - 1) // self.bps
        self.data_at = (reserved + fats * fatsz + root_secs) * self.bps
        self.clusters = (total - reserved - fats * fatsz - root_secs) // self.spc
        self.kind = 12 if self.clusters < 4085 else (16 if self.clusters < 65525 else 32)
        self.clus = self.bps * self.spc

    def entry(self, n):
        if self.kind == 12:
            v = struct.unpack_from("<H", self.image, self.fat_at + n * 3 // 2)[0]
            return v >> 4 if n & 1 else v & 0xFFF
        if self.kind == 16:
            return struct.unpack_from("<H", self.image, self.fat_at + n * 2)[0]
        return struct.unpack_from("<I", self.image, self.fat_at + n * 4)[0] & 0x0FFFFFFF

    def chain(self, first):
        out, c = [], first
        end = {12: 0xFF8, 16: 0xFFF8, 32: 0x0FFFFFF8}[self.kind]
        while 2 <= c < end and len(out) <= self.clusters:
            out.append(c)
            c = self.entry(c)
        return out

    def plain(self, first, size):
        start = self.data_at + (first - 2) * self.clus
        return self.image[start:start + size]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("image")
    parser.add_argument("fat", type=int, choices=(12, 16, 32))
    parser.add_argument("variant", choices=("live", "deleted"))
    parser.add_argument("--count", type=int, default=2)
    parser.add_argument("--fill", type=int, default=80)
    parser.add_argument("--kib", type=int)
    parser.add_argument("--seed", default="holes")
    args = parser.parse_args()
    kib = args.kib or {12: 1440, 16: 16384, 32: 69632}[args.fat]
    rng = random.Random("%s-%d-%s" % (args.seed, args.fat, args.variant))
    img = args.image
    work = img + ".d"
    shutil.rmtree(work, ignore_errors=True)
    stage = os.path.join(work, "stage")
    for sub in ("stage", "ref", "plain"):
        os.makedirs(os.path.join(work, sub))
    env = dict(os.environ, LC_ALL="C.UTF-8", TZ="UTC", MTOOLS_SKIP_CHECK="1", MTOOLSRC=os.path.join(work, "rc"))
    with open(env["MTOOLSRC"], "w") as rc:
        rc.write("DEFAULT_CODEPAGE=1252\nmtools_skip_check=1\n")
    if os.path.exists(img):
        os.remove(img)
    run(["mkfs.fat", "-C", "-F", str(args.fat), "-s", "1", "-n", "HOLES", "-i", "1234ABCD", "--invariant", img,
         str(kib)], env=env)

    def mcopy(local, name):
        run(["mcopy", "-i", img, "-D", "o", local, "::/" + name], env=env)

    def mdel(name):
        run(["mdel", "-i", img, "::/" + name], env=env)

    def forget_hint():
        # FAT32 keeps a next-free hint; "unknown" makes mtools search from the volume's start again.
        if args.fat != 32:
            return
        with open(img, "r+b") as f:
            head = f.read(512)
            fsinfo = struct.unpack_from("<H", head, 48)[0]
            f.seek(fsinfo * 512 + 492)
            f.write(b"\xff\xff\xff\xff")

    fill = []
    for i in range(args.fill):
        name = "FILL%03d.BIN" % i
        path = os.path.join(stage, name)
        with open(path, "wb") as out:
            out.write(rng.randbytes(4 * 512 + rng.randrange(-300, 0)))
        mcopy(path, name)
        fill.append(name)
    for name in fill[1::2]:
        mdel(name)
    forget_hint()
    names = real_files(stage, rng, args.count)
    for name in names:
        mcopy(os.path.join(stage, name), name)
        forget_hint()
    # The oracle: Sleuth Kit's copy of each file while it is live.
    inodes = {}
    for line in run(["fls", "-f", "fat", img]).decode().splitlines():
        kind, _, rest = line.partition(" ")
        number, _, name = rest.partition(":\t")
        if kind == "r/r" and name in names:
            inodes[name] = number.strip()
    image = open(img, "rb").read()
    fat = Fat(image)
    rows = []
    for name in names:
        ref = run(["icat", "-f", "fat", img, inodes[name]])
        original = open(os.path.join(stage, name), "rb").read()
        if ref != original:
            sys.exit("icat of %s differs from what was written" % name)
        with open(os.path.join(work, "ref", name), "wb") as out:
            out.write(ref)
        first = None
        for line in run(["istat", "-f", "fat", img, inodes[name]]).decode().splitlines():
            if line.strip() and line.split()[0].isdigit() and first is None:
                first = int(line.split()[0])
                break
        first = (first * 512 - fat.data_at) // fat.clus + 2
        chain = fat.chain(first)
        fragments = 1 + sum(1 for a, b in zip(chain, chain[1:]) if b != a + 1)
        rows.append((name, len(ref), first, fragments, hashlib.sha256(ref).hexdigest()))
    if args.variant == "deleted":
        for name in fill[0::2]:
            mdel(name)
    for name in names:
        mdel(name)
    image = open(img, "rb").read()
    fat = Fat(image)
    for name, size, first, _, _ in rows:
        with open(os.path.join(work, "plain", name), "wb") as out:
            out.write(fat.plain(first, size))
    with open(os.path.join(work, "manifest.txt"), "w") as out:
        for row in rows:
            out.write("\t".join(str(v) for v in row) + "\n")
    shutil.rmtree(stage)
    os.remove(env["MTOOLSRC"])


if __name__ == "__main__":
    main()
