#!/usr/bin/env python3
"""Deterministic file contents for the FAT sample disk and the recovery benchmark.

Every file's bytes follow from the seed and the file's own path alone, so a tree can be rebuilt byte for
byte on any machine, in any order. Only the standard library is used.

  fixture-files.py write SEED STAGE   reads "kind<TAB>size<TAB>mtime<TAB>path" lines on stdin, writes
                                      STAGE/path with that size and mtime, prints "path<TAB>size<TAB>sha256"
  fixture-files.py bench-plan SEED    prints the benchmark's file list as
                                      "kind<TAB>size<TAB>mtime<TAB>path<TAB>fate" (fate: keep, delete or
                                      deltree; deltree marks the folder that is removed as a whole)
"""

import calendar
import hashlib
import os
import random
import struct
import sys
import time
import zlib

SENTENCES = [
    "Sehr geehrte Damen und Herren, hiermit bewerbe ich mich um die ausgeschriebene Stelle.",
    "Die Unterlagen für die Steuererklärung liegen vollständig bei, bitte prüfen Sie die Belege.",
    "Wir treffen uns am Samstag um zehn Uhr am Hafen und fahren gemeinsam zur Düne.",
    "Das Café an der Ecke hat jetzt auch sonntags geöffnet, die Crêpes sind hervorragend.",
    "Die Rechnung Nr. 4711 wurde am 14. März überwiesen, eine Bestätigung folgt per Post.",
    "Bitte denken Sie daran, die Zählerstände bis Ende des Monats an die Stadtwerke zu melden.",
    "Im Anhang finden Sie meinen Lebenslauf sowie Kopien meiner Zeugnisse.",
    "Oma Gisela hat sich sehr über die Fotos vom Geburtstag gefreut.",
    "Der Mietvertrag verlängert sich automatisch um ein Jahr, sofern er nicht gekündigt wird.",
    "Für Rückfragen stehe ich Ihnen jederzeit gern zur Verfügung.",
    "The meeting notes are attached; please review the action items before Friday.",
    "Our flight leaves at 7:40, so we should be at the airport by six at the latest.",
    "Die Reparatur der Heizung kostet voraussichtlich 480 Euro inklusive Material.",
    "Am Strand war es windig, aber der Sonnenuntergang über dem Meer war wunderschön.",
    "Ich freue mich auf ein persönliches Gespräch und verbleibe mit freundlichen Grüßen.",
]

GREETINGS = ["Mit freundlichen Grüßen", "Viele Grüße", "Herzliche Grüße", "Best regards"]
SIGNERS = ["Jürgen Müller", "Anna Schäfer", "Lukas Weiß", "Sophie Köhler", "Marie Brandt"]


def file_random(seed, path):
    # A string seed is hashed with SHA-512 by the random module, the same on every platform and version.
    return random.Random(f"{seed}/{path}")


def fit(data, size):
    """Cut or pad data to exactly size bytes."""
    if len(data) >= size:
        return data[:size]
    return data + b"\x00" * (size - len(data))


def no_marker_bytes(rng, count):
    # Inside JPEG entropy-coded data a 0xFF starts a marker; keeping it out makes the body look like
    # scan data to a carver that walks the segments.
    return rng.randbytes(count).replace(b"\xff", b"\xfe")


def segment(marker, payload):
    return bytes([0xFF, marker]) + struct.pack(">H", len(payload) + 2) + payload


def make_jpeg(rng, size):
    width, height = rng.choice([(4032, 3024), (3024, 4032), (1920, 1080), (2592, 1944)])
    head = b"\xff\xd8"
    head += segment(0xE0, b"JFIF\x00\x01\x01\x01\x00H\x00H\x00\x00")
    head += segment(0xDB, b"\x00" + bytes(rng.randrange(1, 100) for _ in range(64)))
    components = b"\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01"  # three components, Y subsampled 2x2
    head += segment(0xC0, b"\x08" + struct.pack(">HH", height, width) + components)
    head += segment(0xDA, b"\x03\x01\x00\x02\x11\x03\x11\x00\x3f\x00")
    tail = b"\xff\xd9"
    if size < len(head) + len(tail):
        return fit(head, size)
    return head + no_marker_bytes(rng, size - len(head) - len(tail)) + tail


def png_chunk(kind, payload):
    return struct.pack(">I", len(payload)) + kind + payload + struct.pack(">I", zlib.crc32(kind + payload))


def make_png(rng, size):
    width, height = rng.choice([(1280, 720), (800, 600), (1024, 768)])
    head = b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    tail = png_chunk(b"IEND", b"")
    overhead = len(head) + len(tail) + 12
    if size < overhead:
        return fit(head, size)
    return head + png_chunk(b"IDAT", rng.randbytes(size - overhead)) + tail


def make_pdf(rng, size):
    """A header, random body bytes and a cross-reference with the trailer and the startxref that points
    at it, as a PDF reader (and the format walkers) look for them."""
    head = b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"

    def tail(xref):
        return (b"\nxref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 1 /Root 1 0 R >>\nstartxref\n"
                + str(xref).encode() + b"\n%%EOF\n")

    guess = len(tail(size))
    if size < len(head) + guess:
        return fit(head, size)
    body = rng.randbytes(size - len(head) - guess)
    out = head + body + tail(len(head) + len(body) + 1)
    return fit(out, size) if len(out) != size else out


def make_mp3(rng, size):
    head = b"ID3\x03\x00\x00\x00\x00\x00\x00"
    if size < len(head):
        return fit(head, size)
    body = bytearray(rng.randbytes(size - len(head)))
    # MPEG-1 layer III frame headers every 418 bytes (128 kbit/s at 44.1 kHz).
    for offset in range(0, len(body) - 4, 418):
        body[offset : offset + 4] = b"\xff\xfb\x90\x64"
    return head + bytes(body)


def make_text(rng, size):
    lines = []
    length = 0
    while length < size:
        paragraph = " ".join(rng.choice(SENTENCES) for _ in range(rng.randrange(2, 6)))
        lines.append(paragraph)
        lines.append("")
        length += len(paragraph.encode("utf-8")) + 2
    lines[-1:] = [rng.choice(GREETINGS) + ",", rng.choice(SIGNERS), ""]
    data = "\n".join(lines).encode("utf-8")
    if len(data) > size:
        data = data[:size]
        # Do not end inside a UTF-8 sequence: replace a cut character's lead and continuation bytes.
        cut = len(data)
        while cut > 0 and (data[cut - 1] & 0xC0) == 0x80:
            cut -= 1
        if cut > 0 and data[cut - 1] >= 0xC0:
            cut -= 1
        data = data[:cut] + b" " * (size - cut)
        if size > 0:
            data = data[:-1] + b"\n"
    return fit(data, size)


def make_bin(rng, size):
    return rng.randbytes(size)


MAKERS = {
    "jpg": make_jpeg,
    "png": make_png,
    "pdf": make_pdf,
    "mp3": make_mp3,
    "txt": make_text,
    "bin": make_bin,
}


def parse_time(text):
    # Times are UTC so that the image does not depend on the machine's time zone.
    return calendar.timegm(time.strptime(text, "%Y-%m-%d %H:%M:%S"))


def write_files(seed, stage):
    for number, line in enumerate(sys.stdin, 1):
        line = line.rstrip("\n")
        if not line or line.startswith("#"):
            continue
        fields = line.split("\t")
        if len(fields) < 4 or fields[0] not in MAKERS:
            sys.exit(f"fixture-files: line {number}: expected kind<TAB>size<TAB>mtime<TAB>path")
        kind, size, mtime, path = fields[0], int(fields[1]), parse_time(fields[2]), fields[3]
        if path.startswith("/") or ".." in path.split("/"):
            sys.exit(f"fixture-files: line {number}: path must stay inside the stage folder")
        data = MAKERS[kind](file_random(seed, path), size)
        target = os.path.join(stage, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as out:
            out.write(data)
        os.utime(target, (mtime, mtime))
        print(f"{path}\t{len(data)}\t{hashlib.sha256(data).hexdigest()}")


BENCH_FOLDERS = [
    # folder, kinds, name stem, count
    ("Fotos 2019", ["jpg"], "IMG_2019", 60),
    ("Fotos 2020/Urlaub Dänemark", ["jpg", "png"], "Strandbild", 55),
    ("Fotos 2021", ["jpg"], "Familienfeier", 60),
    ("Dokumente", ["txt", "pdf"], "Schreiben", 70),
    ("Dokumente/Rechnungen", ["pdf"], "Rechnung", 50),
    ("Musik", ["mp3"], "Titel", 45),
    ("Projekte", ["txt", "bin", "png"], "Entwurf", 40),
    ("Scans Altbestand", ["pdf", "jpg"], "Scan Kontoauszug", 70),
    ("", ["txt", "jpg"], "Notiz", 50),
]
BENCH_DELTREE = "Scans Altbestand"
BENCH_DELETE_SINGLE = 220


def bench_size(rng, kind):
    # Sizes spread over 1 KiB .. 2 MiB on a log scale, text files smaller.
    top = 17 if kind == "txt" else 21
    return int(2 ** rng.uniform(10, top))


def bench_plan(seed):
    rng = random.Random(f"{seed}/bench-plan")
    entries = []
    base = calendar.timegm((2019, 1, 1, 8, 0, 0))
    for folder, kinds, stem, count in BENCH_FOLDERS:
        for index in range(1, count + 1):
            kind = rng.choice(kinds)
            name = f"{stem} {index:03d} {rng.choice(['Nord', 'Süd', 'Ost', 'West', 'Mitte'])}.{kind}"
            path = f"{folder}/{name}" if folder else name
            mtime = time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(base + rng.randrange(0, 4 * 365 * 86400)))
            entries.append([kind, bench_size(rng, kind), mtime, path, "keep"])
    singles = [entry for entry in entries if not entry[3].startswith(BENCH_DELTREE + "/")]
    for entry in rng.sample(singles, BENCH_DELETE_SINGLE):
        entry[4] = "delete"
    for entry in entries:
        if entry[3].startswith(BENCH_DELTREE + "/"):
            entry[4] = "deltree"
    for entry in entries:
        print("\t".join(str(field) for field in entry))


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "write":
        write_files(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 3 and sys.argv[1] == "bench-plan":
        bench_plan(sys.argv[2])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
