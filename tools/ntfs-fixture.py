#!/usr/bin/env python3
"""The file work behind tools/make-ntfs-fixture.sh: fills a mounted NTFS volume phase by phase, then
checks the unmounted image against Sleuth Kit and writes its manifest.

  ntfs-fixture.py phases KIND                      prints the number of mounted phases of KIND
  ntfs-fixture.py fill KIND PHASE MOUNT IMAGE STATE
        runs phase PHASE (1-based) on the volume at MOUNT (IMAGE is read for cluster positions);
        STATE (JSON) carries what was made from phase to phase
  ntfs-fixture.py finish KIND IMAGE STATE MANIFEST applies the record patches of KIND, checks every file
                                                   with fls, istat and icat and writes the manifest

Each file's bytes come from tools/fixture-files.py's generators, seeded by the kind and the file's path,
so the content is the same on every run (record numbers and cluster positions follow from the order of
the steps, which is fixed as well). Only the standard library is used.
"""

import concurrent.futures
import hashlib
import importlib.util
import json
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # the helpers below are loaded from the source tree: leave it clean


def load(name, file):
    found = importlib.util.spec_from_file_location(name, os.path.join(HERE, file))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


files = load("fixture_files", "fixture-files.py")
ntfs = load("ntfs_patch", "ntfs-patch.py")

ROOT = 5
# The kinds whose names get a DOS name each, as a Windows system writes them.
DOS_KINDS = {"dosnames", "c512", "c16k", "bench"}
# Kinds with so many files that the oracle reads back a sample of them only.
SAMPLED_KINDS = {"bigdir": 997}

DOS_CHARS = set("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$%&'()-@^_`{}~")


def fail(message):
    sys.exit(f"ntfs-fixture: {message}")


# --- short names -----------------------------------------------------------------------------------------


def is_dos_name(name):
    base, dot, ext = name.partition(".")
    if not 1 <= len(base) <= 8 or len(ext) > 3 or "." in ext or (dot and not ext):
        return False
    return all(c in DOS_CHARS for c in base + ext)


def dos_chars(text):
    out = []
    for c in unicodedata.normalize("NFKD", text):
        if unicodedata.combining(c) or c in " .":
            continue
        c = c.upper()
        out.append(c if c in DOS_CHARS else "_")
    return "".join(out)


def short_name(name, taken):
    """The 8.3 name a Windows system gives NAME in a folder whose short names are TAKEN."""
    if is_dos_name(name.upper()) and name.upper() not in taken:
        return name.upper()
    stripped = name.lstrip(".")
    if "." in stripped:
        base, ext = stripped.rsplit(".", 1)
    else:
        base, ext = stripped, ""
    base, ext = dos_chars(base) or "_", dos_chars(ext)[:3]
    for number in range(1, 100000):
        tail = f"~{number}"
        candidate = base[: 8 - len(tail)] + tail + ("." + ext if ext else "")
        if candidate not in taken:
            return candidate
    fail(f"no short name left for {name}")


# --- the builder -----------------------------------------------------------------------------------------


class Builder:
    def __init__(self, kind, mount, image, state):
        self.kind = kind
        self.image = image
        self.mount = mount
        self.state = state
        state.setdefault("live", {})  # path -> entry
        state.setdefault("dead", [])  # entries of deleted files
        state.setdefault("dirs", {"": ROOT})
        state.setdefault("dead_dirs", {})
        state.setdefault("short", {})  # folder path -> short names taken
        state.setdefault("patches", [])
        self.dos = kind in DOS_KINDS

    def host(self, path):
        return os.path.join(self.mount, *path.split("/")) if path else self.mount

    def parent_of(self, path):
        return path.rsplit("/", 1)[0] if "/" in path else ""

    def give_dos_name(self, path):
        if not self.dos:
            return
        folder, name = self.parent_of(path), path.rsplit("/", 1)[-1]
        taken = self.state["short"].setdefault(folder, [])
        short = short_name(name, set(taken))
        taken.append(short)
        os.setxattr(self.host(path), "system.ntfs_dos_name", short.encode("ascii"))

    def mkdir(self, path, attributes=None):
        os.mkdir(self.host(path))
        if attributes is not None:
            os.setxattr(self.host(path), "system.ntfs_attrib_be", struct.pack(">I", attributes))
        self.give_dos_name(path)
        self.state["dirs"][path] = os.stat(self.host(path)).st_ino
        return self.state["dirs"][path]

    def track(self, path, data, expect=(), notes=()):
        entry = {
            "path": path,
            "size": len(data),
            "sha256": hashlib.sha256(data).hexdigest(),
            "ino": os.stat(self.host(path)).st_ino,
            "parent": self.state["dirs"][self.parent_of(path)],
            "expect": list(expect),
            "notes": list(notes),
        }
        self.state["live"][path] = entry
        return entry

    def content(self, path, kind, size):
        return files.MAKERS[kind](files.file_random("ntfs-fixture", path), size)

    def write(self, path, kind, size, expect=(), notes=()):
        data = self.content(path, kind, size)
        with open(self.host(path), "wb") as out:
            out.write(data)
        self.give_dos_name(path)
        return self.track(path, data, expect, notes)

    def sparse(self, path, size, pieces, expect=("sparse",)):
        """A file of SIZE bytes holding data only at (offset, length) PIECES, the rest never written."""
        image = bytearray(size)
        with open(self.host(path), "wb") as out:
            out.truncate(size)
            for offset, length in pieces:
                piece = self.content(f"{path}@{offset}", "bin", length)
                out.seek(offset)
                out.write(piece)
                image[offset : offset + length] = piece
        self.give_dos_name(path)
        return self.track(path, bytes(image), expect)

    def streams(self, path, kind, size, count, stream_size):
        """A file with COUNT named data streams of STREAM_SIZE bytes beside its unnamed one."""
        entry = self.write(path, kind, size, expect=("attrlist",))
        for i in range(1, count + 1):
            os.setxattr(self.host(path), f"user.Abschnitt{i:02d}", self.content(f"{path}:{i}", "txt", stream_size))
        return entry

    def encrypted(self, path, size):
        """An encrypted file as ntfs-3g creates one from a raw copy: the cipher stream padded to 512-byte
        blocks with the padding length behind it, then the $EFS attribute through system.ntfs_efsinfo."""
        rng = files.file_random("ntfs-fixture", path)
        blocks = (size + 511) // 512 * 512
        stream = rng.randbytes(blocks)
        with open(self.host(path), "wb") as out:
            out.write(stream + struct.pack("<H", blocks - size))
        os.setxattr(self.host(path), "system.ntfs_efsinfo", efs_attribute(rng))
        self.give_dos_name(path)
        return self.track(path, stream[:size], expect=("encrypted",))

    def move(self, source, target):
        os.rename(self.host(source), self.host(target))
        entry = self.state["live"].pop(source)
        entry["path"] = target
        entry["parent"] = self.state["dirs"][self.parent_of(target)]
        self.state["live"][target] = entry

    def delete(self, path):
        os.unlink(self.host(path))
        self.state["dead"].append(self.state["live"].pop(path))

    def rmtree(self, path):
        for live in sorted(p for p in self.state["live"] if p.startswith(path + "/")):
            self.state["dead"].append(self.state["live"].pop(live))
        for folder in [d for d in self.state["dirs"] if d == path or d.startswith(path + "/")]:
            self.state["dead_dirs"][folder] = self.state["dirs"].pop(folder)
        shutil.rmtree(self.host(path))

    def dead(self, path):
        return next(e for e in self.state["dead"] if e["path"] == path)


def efs_attribute(rng):
    """A $EFS attribute value laid out like a real one: the header, then one data decryption field with a
    credential (a user SID and container and provider names) and an encrypted file key."""
    # S-1-5-21-a-b-c-1001: a local user's security identifier
    sub_authorities = (21, *(rng.getrandbits(32) for _ in range(3)), 1001)
    sid = bytes([1, 5, 0, 0, 0, 0, 0, 5]) + struct.pack("<IIIII", *sub_authorities)
    guid = "-".join(rng.randbytes(n).hex() for n in (4, 2, 2, 2, 6))
    container = f"{{{guid}}}".encode("utf-16-le") + b"\0\0"
    provider = "Enhanced Cryptographic Provider v1.0".encode("utf-16-le") + b"\0\0"
    key_blob = rng.randbytes(148)
    fek = rng.randbytes(256)
    credential_fixed = 12 + 16
    credential = bytearray()
    sid_at = credential_fixed
    container_at = sid_at + len(sid)
    provider_at = container_at + len(container)
    blob_at = provider_at + len(provider)
    credential_length = blob_at + len(key_blob)
    credential += struct.pack("<III", credential_length, sid_at, 3)
    credential += struct.pack("<IIII", container_at, provider_at, blob_at, len(key_blob))
    credential += sid + container + provider + key_blob
    field_fixed = 20
    field_length = field_fixed + len(credential) + len(fek)
    field = struct.pack("<IIIII", field_length, field_fixed, len(fek), field_fixed + len(credential), 0)
    field += credential + fek
    array = struct.pack("<I", 1) + field
    header_length = 0x4C
    total = header_length + len(array)
    header = struct.pack("<IIII", total, 0, 2, 0) + rng.randbytes(48) + struct.pack("<III", header_length, 0, 0)
    return header + array


# --- the kinds -------------------------------------------------------------------------------------------


def fill_with_spacers(b, spacer_size):
    """Fills the volume with spacer files up to the last cluster."""
    spacers = b.state.setdefault("spacers", [])
    block = b"\0" * spacer_size
    os.mkdir(b.host("Platzhalter"))
    while True:
        name = f"Platzhalter/{len(spacers):04d}.tmp"
        try:
            with open(b.host(name), "wb") as out:
                out.write(block)
        except OSError:
            if os.path.exists(b.host(name)):
                os.unlink(b.host(name))
            break
        spacers.append([name, os.stat(b.host(name)).st_ino])


def fragmented_phase(b, small_files):
    """Frees every other spacer in the order of their clusters, so that all free space is holes between
    them; then makes SMALL_FILES records (the $MFT has to grow into the holes) and the fragmented files
    (their data has to go into the holes as well), and frees the remaining spacers. The next phase's
    files take the spacers' records again (a fresh mount hands out the lowest free record first)."""
    volume = ntfs.Volume(b.image)
    spacers = []
    for name, ino in b.state.pop("spacers"):
        data = [a for a in volume.record(ino).attributes() if a.type == ntfs.ATTR_DATA and not a.name]
        spacers.append((data[0].runs[0][0], name))
    spacers.sort()
    spacer_size = os.stat(b.host(spacers[0][1])).st_size
    for _, name in spacers[::2]:
        os.unlink(b.host(name))
    if small_files:
        b.mkdir("Viele kleine Dateien")
    for i in range(1, small_files + 1):
        b.write(f"Viele kleine Dateien/Notiz {i:03d}.txt", "txt", 40 + (i * 37) % 500, expect=("resident",))
    b.mkdir("Fragmente")
    b.write("Fragmente/Teil A.bin", "bin", spacer_size * 5 // 2, expect=("fragmented",))
    b.write("Fragmente/Teil B.bin", "jpg", spacer_size * 13 // 10, expect=("fragmented",))
    b.write("Fragmente/Teil C gelöscht.bin", "bin", spacer_size * 3 // 2, expect=("fragmented",))
    for _, name in spacers[1::2]:
        os.unlink(b.host(name))
    os.rmdir(b.host("Platzhalter"))


def common_content(b, full):
    """The files of the 4 KiB and 512-byte cluster kinds. FULL adds the cases the small volume leaves out."""
    if full:
        # The lowest user record: after the deletions the next new file takes it (see reuse_parent).
        b.mkdir("Wegwerf")
    b.write("Brief an Oma.txt", "txt", 5200)
    b.write("Café Übersicht.txt", "txt", 2900)
    long_name = "Größenänderung der Möbel – Preisliste für das Frühjahr 2024 (endgültige Fassung).txt"
    b.write(long_name, "txt", 9100)
    b.write("LIESMICH.TXT", "txt", 1200)
    b.write("kurz.txt", "txt", 300, expect=("resident",))
    b.write("leer.txt", "txt", 0, expect=("resident",))
    b.write("Urlaubsfoto 😀 am Strand.jpg", "jpg", 61000)
    b.mkdir("Notizen")
    b.write("Notizen/klein.txt", "txt", 600, expect=("resident",))
    b.write("Notizen/Einkauf für Samstag.txt", "txt", 180, expect=("resident",))
    b.write("Notizen/gelöscht.txt", "txt", 3100)
    b.mkdir("Bücher")
    b.write("Bücher/Die Blechtrommel – Günter Grass.txt", "txt", 14000)
    b.write("Bücher/Ça ira – Lieder für Straße und Café.pdf", "pdf", 22000)
    b.mkdir("Datenbank")
    cluster = b.state["cluster"]
    pieces = [(0, 3 * cluster + 100), (3 << 20, 2 * cluster), ((6 << 20) - 700, 700)]
    b.sparse("Datenbank/dünn besetzt.bin", 6 << 20, pieces)
    if full:
        # Named streams that do not fit the record together: an attribute list and extension records.
        b.streams("Fragmente/Viele Datenströme.txt", "txt", 30000, 14, 300)
    b.mkdir("Komprimiert", attributes=0x00000810)
    for i, size in enumerate([48000, 131072, 70001, 9000], 1):
        b.write(f"Komprimiert/Bericht {i}.txt", "txt", size, expect=("compressed",))
    b.write("Komprimiert/Zufall nicht komprimierbar.bin", "bin", 40000, expect=("compressed",))
    b.write("Komprimiert/Kurznotiz.txt", "txt", 200, expect=("resident",))
    b.write("Komprimiert/Alter Bericht gelöscht.txt", "txt", 90000, expect=("compressed",))
    if full:
        b.encrypted("Geheime Notiz.txt", 10000)
    b.mkdir("Alte Projekte")
    b.write("Alte Projekte/Plan.txt", "txt", 7000)
    b.write("Alte Projekte/Budget 2019.pdf", "pdf", 33000)
    b.write("Alte Projekte/kurz.txt", "txt", 250, expect=("resident",))
    b.mkdir("Alte Projekte/Entwürfe")
    b.write("Alte Projekte/Entwürfe/Skizze 1.png", "png", 26000)
    b.write("Alte Projekte/Entwürfe/Skizze 2.jpg", "jpg", 18000)
    if full:
        b.write("Wegwerf/Zettel.txt", "txt", 6100, notes=("parent-reused",))
    # A folder younger than a file that is moved into it before both are deleted.
    b.mkdir("Umzug")
    b.write("Umzug/Kartons.txt", "txt", 2500)
    b.move("Brief an Oma.txt", "Umzug/Brief an Oma.txt")
    b.state["live"]["Umzug/Brief an Oma.txt"]["notes"].append("older-than-parent")
    # Deletions last: nothing after them takes the deleted files' clusters.
    b.delete("Notizen/gelöscht.txt")
    b.delete("Fragmente/Teil C gelöscht.bin")
    b.delete("Komprimiert/Alter Bericht gelöscht.txt")
    b.rmtree("Alte Projekte")
    b.rmtree("Umzug")
    if full:
        b.rmtree("Wegwerf")


def reuse_parent(b):
    """In a fresh mount the first new record is the lowest free one: the deleted folder "Wegwerf"."""
    entry = b.write("Neu nach dem Löschen.txt", "txt", 0, expect=("resident",))
    folder = b.state["dead_dirs"]["Wegwerf"]
    if entry["ino"] != folder:
        fail(f"the new file took record {entry['ino']}, not the deleted folder's {folder}")


def c16k_content(b):
    b.write("Übersicht.txt", "txt", 4000)
    b.write("Groß.bin", "bin", 300000)
    b.mkdir("Ordner mit 300 Dateien")
    for i in range(1, 301):
        b.write(f"Ordner mit 300 Dateien/Datei Nummer {i:03d} – Überblick.txt", "txt", 100 + (i * 53) % 3000)
    # Two folders that will name each other as parent once deleted.
    b.mkdir("Ring A")
    b.write("Ring A/a.txt", "txt", 21000, notes=("parent-loop",))
    b.mkdir("Ring B")
    b.write("Ring B/b.txt", "txt", 23000, notes=("parent-loop",))
    # A deleted file whose name becomes "..".
    b.write("Punkt.txt", "txt", 17000, notes=("dotdot-name",))
    b.mkdir("Gelöscht")
    b.write("Gelöscht/Rechnung.pdf", "pdf", 40000)
    b.write("Gelöscht/Notiz.txt", "txt", 300, expect=("resident",))
    b.delete("Punkt.txt")
    b.delete("Fragmente/Teil C gelöscht.bin")
    b.rmtree("Gelöscht")
    b.rmtree("Ring A")
    b.rmtree("Ring B")
    a, bb = b.state["dead_dirs"]["Ring A"], b.state["dead_dirs"]["Ring B"]
    b.state["patches"] += [["parent", a, bb], ["parent", bb, a], ["rename", b.dead("Punkt.txt")["ino"], ".."]]
    b.dead("Punkt.txt")["path"] = ".."


def bench_content(b):
    plan = []
    rng = random.Random("ntfs-bench-plan")
    folders = [
        ("Fotos 2019", ["jpg"], "IMG_2019 Sommerferien an der Ostsee", 60, None),
        ("Fotos 2020/Urlaub Dänemark", ["jpg", "png"], "Strandbild vom Nachmittag", 55, None),
        ("Dokumente", ["txt", "pdf"], "Schreiben an die Hausverwaltung", 70, None),
        ("Dokumente/Rechnungen", ["pdf"], "Rechnung der Stadtwerke", 50, None),
        ("Musik", ["mp3"], "Titel aus dem Konzertmitschnitt", 45, None),
        ("Projekte", ["txt", "bin", "png"], "Entwurf für das Gartenhaus", 45, None),
        ("Komprimierte Berichte", ["txt"], "Monatsbericht Abteilung Süd", 55, 0x00000810),
        ("Scans Altbestand", ["pdf", "jpg"], "Scan Kontoauszug Girokonto", 80, None),
        ("", ["txt", "jpg"], "Notiz zum Wochenende", 40, None),
    ]
    for folder, kinds, stem, count, attributes in folders:
        if folder:
            parts = folder.split("/")
            for depth in range(1, len(parts) + 1):
                sub = "/".join(parts[:depth])
                if sub not in b.state["dirs"]:
                    b.mkdir(sub, attributes if depth == len(parts) else None)
        for index in range(1, count + 1):
            kind = rng.choice(kinds)
            name = f"{stem} {index:03d} {rng.choice(['Nord', 'Süd', 'Ost', 'West', 'Mitte'])}.{kind}"
            path = f"{folder}/{name}" if folder else name
            size = int(2 ** rng.uniform(10, 17 if kind == "txt" else 20.5))
            expect = ("compressed",) if attributes and size > 1024 else ()
            b.write(path, kind, size, expect=expect)
            plan.append(path)
    for path in plan[::2]:
        if not path.startswith("Scans Altbestand/"):
            b.delete(path)
    b.rmtree("Scans Altbestand")


def bigdir_content(b, count=100000):
    b.mkdir("Viele Dateien")
    folder = b.host("Viele Dateien")
    live = b.state["live"]
    parent = b.state["dirs"]["Viele Dateien"]
    for i in range(count):
        name = f"Datei {i:06d}.txt"
        data = f"Inhalt der Datei {i:06d}\n".encode()
        fd = os.open(os.path.join(folder, name), os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
        os.write(fd, data)
        os.close(fd)
        path = f"Viele Dateien/{name}"
        # (no stat per file, which slows the loop down by half: the record numbers come from fls)
        live[path] = {"path": path, "size": len(data), "sha256": hashlib.sha256(data).hexdigest(), "ino": None,
                      "parent": parent, "expect": ["resident"], "notes": []}


KINDS = {
    # kind: phases (each run in its own mount)
    "dosnames": [lambda b: fill_with_spacers(b, 1 << 20), lambda b: fragmented_phase(b, 200),
                 lambda b: common_content(b, True), reuse_parent],
    "posix": [lambda b: fill_with_spacers(b, 1 << 20), lambda b: fragmented_phase(b, 200),
              lambda b: common_content(b, True), reuse_parent],
    "c512": [lambda b: fill_with_spacers(b, 256 << 10), lambda b: fragmented_phase(b, 200),
             lambda b: common_content(b, False)],
    "c16k": [lambda b: fill_with_spacers(b, 1 << 20), lambda b: fragmented_phase(b, 0), c16k_content],
    "bench": [bench_content],
    "bigdir": [bigdir_content],
}


# --- the oracle ------------------------------------------------------------------------------------------


def run(*args, binary=False):
    result = subprocess.run(list(args), capture_output=True, check=False)
    if result.returncode != 0:
        fail(f"{' '.join(args)} failed: {result.stderr.decode(errors='replace').strip()}")
    return result.stdout if binary else result.stdout.decode("utf-8", "surrogateescape")


FLS_LINE = re.compile(r"^(\S+) (\* )?(\d+)(?:-(\d+)-(\d+))?(\(realloc\))?:\t(.*)$")


def fls_entries(image):
    """(type, record, deleted, path) of every name fls -r -p lists, live and deleted."""
    entries = []
    for line in run("fls", "-r", "-p", image).splitlines():
        match = FLS_LINE.match(line)
        if not match:
            fail(f"unexpected fls line {line!r}")
        entries.append((match.group(1), int(match.group(3)), match.group(2) is not None, match.group(7)))
    return entries


def istat_facts(image, ino):
    """What istat says of record INO: allocated or not, its names, its attribute lines, the line of its
    unnamed $DATA and that attribute's cluster list."""
    text = run("istat", image, str(ino))
    facts = {"allocated": re.search(r"^Allocated File", text, re.M) is not None, "types": [], "data": "",
             "clusters": [], "names": re.findall(r"^Name: (.*)$", text, re.M), "text": text}
    current = False
    for line in text.splitlines():
        if line.startswith("Type: "):
            facts["types"].append(line)
            current = line.startswith("Type: $DATA (") and "Name: N/A" in line
            if current:
                facts["data"] = line
        elif current and re.fullmatch(r"[0-9 ]+", line):
            facts["clusters"] += [int(x) for x in line.split()]
    return facts


def is_fragmented(clusters):
    used = [c for c in clusters if c != 0]
    return any(b != a + 1 for a, b in zip(used, used[1:]))


def istat_flags(facts):
    """The data flags as istat shows them (the cross-check of record_flags)."""
    flags = []
    data = facts["data"]
    if " Resident" in data and "Non-Resident" not in data:
        flags.append("resident")
    if "Sparse" in data:
        flags.append("sparse")
    if is_fragmented(facts["clusters"]):
        flags.append("fragmented")
    if "Compressed" in data:
        flags.append("compressed")
    if "Encrypted" in data and any("$LOGGED_UTILITY_STREAM" in t and "$EFS" in t for t in facts["types"]):
        flags.append("encrypted")
    if any(t.startswith("Type: $ATTRIBUTE_LIST") for t in facts["types"]):
        flags.append("attrlist")
    return flags


def record_flags(record):
    """The flags of a file record read from the image itself, extension records included."""
    attributes = list(record.all_attributes())
    data = [a for a in attributes if a.type == ntfs.ATTR_DATA and not a.name]
    flags = []
    if data and not data[0].non_resident:
        flags.append("resident")
    extents = sorted((a for a in data if a.non_resident), key=lambda a: a.lowest_vcn)
    if extents and extents[0].flags & 0x8000:
        flags.append("sparse")
    clusters = []
    for extent in extents:
        for lcn, count in extent.runs:
            if lcn is not None and count:
                clusters.append((lcn, count))
    if any(lcn != prev + prev_count for (prev, prev_count), (lcn, _) in zip(clusters, clusters[1:])):
        flags.append("fragmented")
    # (a resident value is never compressed, whatever flag it inherited from its folder)
    if extents and extents[0].flags & 0x0001:
        flags.append("compressed")
    if data and data[0].flags & 0x4000 and any(a.type == 0x100 and a.name == "$EFS" for a in attributes):
        flags.append("encrypted")
    if any(a.type == ntfs.ATTR_LIST for a in record.attributes()):
        flags.append("attrlist")
    if any(n.namespace in (2, 3) for n in record.file_names()):
        flags.append("dosname")
    return flags


def long_name(record):
    names = [n for n in record.file_names() if n.namespace != 2]
    return names[0] if names else None


def sha256_file(path):
    digest = hashlib.sha256()
    with open(path, "rb") as data:
        for block in iter(lambda: data.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def finish(kind, image, state_file, manifest):
    with open(state_file, encoding="utf-8") as f:
        state = json.load(f)
    patcher = os.path.join(HERE, "ntfs-patch.py")
    for patch in state.get("patches", []):
        if patch[0] == "parent":
            run(sys.executable, patcher, image, "--parent", str(patch[1]), "--set-parent", str(patch[2]))
        else:
            run(sys.executable, patcher, image, "--rename", str(patch[1]), patch[2])
    volume = ntfs.Volume(image)
    for entry in state["live"].values():
        entry["deleted"] = 0
    for entry in state["dead"]:
        entry["deleted"] = 1
    entries = sorted(list(state["live"].values()) + state["dead"], key=lambda e: (e["deleted"], e["path"]))

    # Live files: fls -r -p lists exactly the tracked ones, each under its record, and tsk_recover -a
    # saves each with its content.
    listed = {}
    names = fls_entries(image)
    for kind_field, ino, deleted, path in names:
        if deleted:
            continue
        # The record decides: "r/-" is a stale index entry whose record holds another file now, and fls
        # shows entries of index blocks smaller than a cluster as "-/r".
        if kind_field.endswith("/r") and not path.startswith("$") and ":" not in path:
            listed[path] = ino
    for entry in state["live"].values():
        if entry["ino"] is None and entry["path"] in listed:
            entry["ino"] = listed[entry["path"]]
    tracked = {e["path"]: e["ino"] for e in state["live"].values()}
    if listed != tracked:
        extra = sorted(set(listed) - set(tracked))[:5]
        missing = sorted(set(tracked) - set(listed))[:5]
        wrong = sorted(p for p in set(listed) & set(tracked) if listed[p] != tracked[p])[:5]
        fail(f"fls -r -p disagrees: extra {extra}, missing {missing}, other records {wrong}")
    step = SAMPLED_KINDS.get(kind, 1)
    saved = state_file + ".saved"
    shutil.rmtree(saved, ignore_errors=True)
    if step == 1:
        run("tsk_recover", "-a", image, saved)
    # Deleted regular files with a name: each one is a tracked deleted file (no scratch file is left).
    dead_records = {e["ino"] for e in state["dead"]}
    for kind_field, ino, deleted, path in names:
        if deleted and kind_field.endswith("r") and ino >= 24 and not re.search(r"(^|/)OrphanFile-\d+$", path) \
                and not path.startswith("$Extend") and ino not in dead_records:
            fail(f"fls lists deleted record {ino} ({path}), which no manifest line describes")

    def check(index_entry):
        index, entry = index_entry
        ino = entry["ino"]
        if step > 1 and index % step != 0 and not entry["deleted"]:
            # Not in the sample: fls showed it under its record; the flags are those of its siblings.
            return (f"{entry['path']}\t{entry['size']}\t{entry['sha256']}\t0\t{ino}\t"
                    f"{','.join(entry['expect'] + entry['notes']) or '-'}\n")
        record = volume.record(ino)
        flags = record_flags(record)
        name = long_name(record)
        leaf = entry["path"].rsplit("/", 1)[-1]
        if record.in_use == bool(entry["deleted"]):
            return f"record {ino} of {entry['path']} is {'' if record.in_use else 'not '}in use"
        if name is None or name.name != leaf:
            return f"record {ino} is not named {leaf!r}: {name.name if name else None!r}"
        if name.parent != entry["parent"] and "parent-loop" not in entry["notes"]:
            return f"record {ino} ({entry['path']}) names parent {name.parent}, not {entry['parent']}"
        missing = [f for f in entry["expect"] if f not in flags]
        if missing:
            return f"{entry['path']} (record {ino}) lacks {missing}: it has {flags}"
        if entry["deleted"] or entry["size"] == 0 or (step > 1 and index % step == 0):
            data = run("icat", image, str(ino), binary=True)
            if len(data) != entry["size"] or hashlib.sha256(data).hexdigest() != entry["sha256"]:
                return f"icat {ino} does not give the content of {entry['path']}"
        elif step == 1:
            copy = os.path.join(saved, *entry["path"].split("/"))
            # (tsk_recover leaves empty files out)
            if entry["size"] and (not os.path.isfile(copy) or sha256_file(copy) != entry["sha256"]):
                return f"tsk_recover -a does not give the content of {entry['path']}"
        # istat agrees with the record's own reading: on every deleted or special file and on a sample.
        if entry["deleted"] or set(entry["expect"]) - {"resident"} or index % (10 * step) == 0:
            facts = istat_facts(image, ino)
            if facts["allocated"] == bool(entry["deleted"]) or leaf not in facts["names"]:
                return f"istat {ino} does not show {entry['path']} as it is"
            seen = istat_flags(facts)
            if seen != [f for f in flags if f != "dosname"]:
                return f"istat {ino} shows {seen} for {entry['path']}, the record {flags}"
        words = flags + entry["notes"]
        return (f"{entry['path']}\t{entry['size']}\t{entry['sha256']}\t{entry['deleted']}\t{ino}\t"
                f"{','.join(words) if words else '-'}\n")

    with concurrent.futures.ThreadPoolExecutor(max_workers=max(2, os.cpu_count() or 1)) as pool:
        lines = list(pool.map(check, enumerate(entries)))
    shutil.rmtree(saved, ignore_errors=True)
    errors = [line for line in lines if not line.endswith("\n")]
    if errors:
        fail("; ".join(errors[:5]))
    check_cases(kind, image, state, volume)
    with open(manifest, "w", encoding="utf-8") as out:
        out.writelines(lines)
    for entry in entries if step == 1 else []:
        words = [w for w in ("attrlist", "encrypted") if w in record_flags(volume.record(entry["ino"]))]
        if entry["notes"] or words:
            print(f"  record {entry['ino']}: {entry['path']} ({', '.join(entry['notes'] + words)};"
                  f" parent record {entry['parent']})")
    print(f"  $MFT: {len(volume.mft_runs)} runs")


def check_cases(kind, image, state, volume):
    """The special cases each kind promises, checked once more on the finished image."""
    if kind in ("dosnames", "posix", "c512"):
        if len(volume.mft_runs) < 2 or not is_fragmented(istat_facts(image, 0)["clusters"]):
            fail("the $MFT has only one run")
        moved = next(e for e in state["dead"] if "older-than-parent" in e["notes"])
        if not moved["ino"] < state["dead_dirs"]["Umzug"]:
            fail("the moved file is not older than its deleted folder")
    if kind in ("dosnames", "posix"):
        folder = state["dead_dirs"]["Wegwerf"]
        record = volume.record(folder)
        if not record.in_use or record.is_directory or long_name(record).name != "Neu nach dem Löschen.txt":
            fail(f"record {folder} was not reused by a file")
    if kind == "c16k":
        a, b = state["dead_dirs"]["Ring A"], state["dead_dirs"]["Ring B"]
        for one, other in ((a, b), (b, a)):
            names = volume.record(one).file_names()
            if not names or any(n.parent != other for n in names):
                fail(f"record {one} does not name {other} as its parent")
            if f"Parent MFT Entry: {other} " not in run("istat", image, str(one)):
                fail(f"istat {one} does not show parent {other}")


def main(argv):
    if len(argv) == 3 and argv[1] == "phases":
        print(len(KINDS[argv[2]]))
    elif len(argv) == 7 and argv[1] == "fill":
        kind, phase, mount, image, state_file = argv[2], int(argv[3]), argv[4], argv[5], argv[6]
        state = {}
        if os.path.exists(state_file):
            with open(state_file, encoding="utf-8") as f:
                state = json.load(f)
        state.setdefault("cluster", os.statvfs(mount).f_bsize)
        KINDS[kind][phase - 1](Builder(kind, mount, image, state))
        with open(state_file + ".new", "w", encoding="utf-8") as f:
            json.dump(state, f, ensure_ascii=False)
        os.replace(state_file + ".new", state_file)
    elif len(argv) == 6 and argv[1] == "finish":
        finish(argv[2], argv[3], argv[4], argv[5])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
