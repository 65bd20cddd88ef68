#!/usr/bin/env python3
"""Damaged-image sweep: every corpus image and the sample disk, mutated from a fixed seed, run through
recovery-cli (best the sanitizer build). Byte flips fall densely into each volume's first MiB and its
metadata (the NTFS MFT and its mirror), sectors of those areas are zeroed, and images are cut at 0, 511,
512 and 513 bytes, one sector into each volume and at random lengths.

Per variant, each command under a time limit in an empty folder of its own: drives --json, ls -r --json
of every drive, recover into the folder, carve of the first 64 MiB, --save-session then --session.
None may crash (a signal or a sanitizer report), hang, exit outside 0/1/2/4, change the variant's
SHA-256 or leave anything in its folder but what it was told to write.

  damage-sweep.py --cli build-test/bin/recovery-cli --work build-test/sweep [--quick] [--seed N]
                  [--jobs N] [--timeout S] [--only NAME-PART] [--sample-disk IMG]

--quick makes one flip and one cut variant per image (what `make test` runs); without it the full set.
The corpus is unpacked (sparse) into RECOVERY_CORPUS_CACHE or WORK/corpus once and never modified.
"""
import argparse
import concurrent.futures
import hashlib
import json
import os
import random
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import zlib

ALLOWED_EXITS = {0, 1, 2, 4}
MIB = 1 << 20
CARVE_BYTES = 64 * MIB


def corpus_dir():
    here = os.path.dirname(os.path.abspath(__file__))
    return os.path.join(os.path.dirname(os.path.dirname(here)), "shared", "corpus")


def unpack(packed, cache):
    """The unpacked image(s) of one corpus member: NAME.xz/.gz to NAME, a .tgz to its members."""
    os.makedirs(cache, exist_ok=True)
    if packed.endswith(".tgz"):
        out = []
        with tarfile.open(packed) as archive:
            members = [m for m in archive.getmembers() if m.isfile()]
        stem = os.path.basename(packed)[: -len(".tgz")]
        for member in members:
            leaf = stem if len(members) == 1 else stem + "-" + os.path.basename(member.name)
            target = os.path.join(cache, leaf)
            if not os.path.exists(target):
                scratch = tempfile.mkdtemp(dir=cache)
                # GNU tar keeps sparse members sparse (and finds the compression itself).
                subprocess.run(["tar", "xf", packed, "-C", scratch, member.name], check=True)
                os.replace(os.path.join(scratch, member.name), target)
                shutil.rmtree(scratch, ignore_errors=True)
            out.append(target)
        return out
    name = os.path.basename(packed)
    for suffix, tool in ((".xz", "xz"), (".gz", "gzip")):
        if name.endswith(suffix):
            target = os.path.join(cache, name[: -len(suffix)])
            if not os.path.exists(target):
                temporary = target + ".unpacking.%d" % os.getpid()
                subprocess.run(["bash", "-o", "pipefail", "-c",
                                '%s -dc "$1" | cp --sparse=always /dev/stdin "$2"' % tool, "unpack",
                                packed, temporary], check=True)
                os.replace(temporary, target)
            return [target]
    # Stored as it is (a CUE sheet's BIN, say): used in place, read only.
    return [packed]


def corpus_images(cache, only):
    images = []
    root = corpus_dir()
    if not os.path.isdir(root):
        return images
    for folder in sorted(os.listdir(root)):
        path = os.path.join(root, folder)
        if folder == "docs" or not os.path.isdir(path):
            continue
        for name in sorted(os.listdir(path)):
            # CUE sheets and TOC files name their data file: the data file is swept on its own.
            if name.endswith((".txt", ".md", ".cue", ".toc", ".cdt")) or name.startswith("."):
                continue
            if only and only not in name:
                continue
            images.extend(unpack(os.path.join(path, name), cache))
    return images


def sha256(path):
    """SHA-256 over the size and the data extents with their offsets: the same as hashing every byte for
    telling a change (a write makes or changes data), without reading a sparse image's holes."""
    digest = hashlib.sha256()
    size = os.path.getsize(path)
    digest.update(str(size).encode())
    with open(path, "rb") as f:
        fd = f.fileno()
        at = 0
        while at < size:
            try:
                start = os.lseek(fd, at, os.SEEK_DATA)
            except OSError:
                break
            end = os.lseek(fd, start, os.SEEK_HOLE)
            digest.update(b"@%d:" % start)
            f.seek(start)
            left = end - start
            while left > 0:
                block = f.read(min(left, 4 * MIB))
                if not block:
                    break
                digest.update(block)
                left -= len(block)
            at = end
    return digest.hexdigest()


def run(cli, args, cwd, timeout):
    env = dict(os.environ)
    env.setdefault("ASAN_OPTIONS", "detect_leaks=1:abort_on_error=0:exitcode=86")
    env.setdefault("UBSAN_OPTIONS", "halt_on_error=1:print_stacktrace=1:exitcode=87")
    try:
        done = subprocess.run([cli, "--log", os.path.join(cwd, "session.log")] + args, cwd=cwd,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=timeout, env=env)
    except subprocess.TimeoutExpired:
        return None, b"", b""
    return done.returncode, done.stdout, done.stderr


def volumes(cli, image, work, timeout):
    """Byte offsets of the volumes the intact image holds, with their file systems and sector sizes."""
    folder = tempfile.mkdtemp(dir=work)
    rc, out, _ = run(cli, ["drives", image, "--json"], folder, timeout)
    shutil.rmtree(folder, ignore_errors=True)
    found = []
    if rc == 0:
        try:
            for drive in json.loads(out.decode("utf-8", "replace")):
                sector = 2048 if image.lower().endswith(".iso") else 512
                found.append((int(drive.get("part_ofs", 0)) * sector, drive.get("fs", ""), sector))
        except (ValueError, TypeError, AttributeError):
            pass
    return found or [(0, "", 512)]


def metadata_areas(image, start, fs):
    """Where a volume keeps what tells its structure: its first MiB, and for NTFS the MFT and mirror."""
    areas = [(start, MIB)]
    if fs != "NTFS":
        return areas
    try:
        with open(image, "rb") as f:
            f.seek(start)
            boot = f.read(512)
        bytes_per_sector = struct.unpack_from("<H", boot, 11)[0]
        per_cluster = boot[13]
        cluster = bytes_per_sector * per_cluster
        for field in (48, 56):
            lcn = struct.unpack_from("<Q", boot, field)[0]
            if 0 < cluster <= 65536 and lcn * cluster < (1 << 40):
                areas.append((start + lcn * cluster, MIB))
    except (OSError, struct.error):
        pass
    return areas


def make_variants(image, found, rng, quick):
    """(name, kind, data) per variant: kind "flip"/"zero" carry (offset, bytes) patches, "cut" a length."""
    size = os.path.getsize(image)
    areas = []
    for start, fs, _ in found:
        areas.extend(metadata_areas(image, start, fs))
    areas = [(a, min(n, size - a)) for a, n in areas if 0 <= a < size]
    variants = []

    def flips(count):
        patches = []
        for _ in range(count):
            at, length = rng.choice(areas)
            patches.append((at + rng.randrange(max(length, 1)), 1 << rng.randrange(8)))
        return patches

    first_volume = min(start for start, _, _ in found)
    first_sector = found[0][2]
    if areas:
        variants.append(("flip-0", "flip", flips(64)))
    cut_at = first_volume + first_sector if first_volume + first_sector < size else 513
    variants.append(("cut-%d" % cut_at, "cut", cut_at))
    if quick:
        return variants
    for k in range(1, 6):
        if areas:
            variants.append(("flip-%d" % k, "flip", flips(16 << k)))
    for k in range(3):
        if areas:
            sectors = []
            for _ in range(1 + k):
                at, length = rng.choice(areas)
                sectors.append(((at + rng.randrange(max(length, 1))) // 512 * 512, 512))
            variants.append(("zero-%d" % k, "zero", sectors))
    for start, _, sector in found:
        sectors = [(start, sector)]
        variants.append(("zero-boot-%d" % start, "zero", sectors))
    lengths = {0, 511, 512, 513}
    lengths.update(start + sector for start, _, sector in found)
    lengths.update(rng.randrange(size) for _ in range(3) if size > 0)
    for length in sorted(lengths):
        if length < size:
            variants.append(("cut-%d" % length, "cut", length))
    return variants


def write_variant(image, variant, target):
    _, kind, data = variant
    # Copies stay sparse: some corpus images are mostly holes (one is 64 GiB).
    subprocess.run(["cp", "--sparse=always", image, target], check=True)
    if kind == "cut":
        os.truncate(target, data)
        return
    with open(target, "r+b") as f:
        for at, value in data:
            f.seek(at)
            if kind == "flip":
                old = f.read(1)
                if not old:
                    continue
                f.seek(at)
                f.write(bytes([old[0] ^ value]))
            else:
                f.write(bytes(value))


def listing(folder):
    seen = set()
    for root, dirs, files in os.walk(folder, followlinks=False):
        for name in dirs + files:
            seen.add(os.path.relpath(os.path.join(root, name), folder))
    return seen


def sweep_variant(cli, image, variant, work, timeout):
    """Runs the commands on one variant; a list of findings (kind, text) and the number of runs."""
    base = os.path.basename(image)
    jail = tempfile.mkdtemp(prefix="variant-", dir=work)
    findings = []
    runs = 0
    try:
        source = os.path.join(jail, "source", base)
        os.makedirs(os.path.dirname(source))
        write_variant(image, variant, source)
        before = sha256(source)
        size = os.path.getsize(source)
        last = max(0, min(CARVE_BYTES, size) // 512 - 1)
        commands = [["drives", source, "--json"]]
        rc, out, _ = run(cli, ["drives", source, "--json"], jail, timeout)
        indices = []
        if rc == 0:
            try:
                indices = [int(d["index"]) for d in json.loads(out.decode("utf-8", "replace"))][:8]
            except (ValueError, TypeError, KeyError):
                findings.append(("wrong exit", "drives --json printed no JSON array"))
        for index in indices:
            commands.append(["ls", source, "--drive", str(index), "-r", "--json"])
        commands.append(["recover", source, "--to", os.path.join(jail, "out")])
        commands.append(["carve", source, "--first", "0", "--last", str(last), "--to",
                         os.path.join(jail, "carved")])
        session = os.path.join(jail, "saved.dvs")
        commands.append(["--save-session", session, "drives", source])
        commands.append(["--session", session, "ls", "-r", "--json"])
        allowed = {"source", "out", "carved", "saved.dvs", "session.log", os.path.join("source", base)}
        for args in commands:
            if args[0] == "--session" and not os.path.exists(session):
                continue
            shown = " ".join(a if a != source else "VARIANT" for a in args).replace(jail + "/", "")
            if args[0] == "drives" and args == commands[0]:
                code = rc
                err = b""
            else:
                code, _, err = run(cli, args, jail, timeout)
            runs += 1
            text = err.decode("utf-8", "replace")
            if code is None:
                findings.append(("hang", shown))
            elif "Sanitizer" in text or "runtime error:" in text or code in (86, 87):
                line = next((l for l in text.splitlines() if "ERROR" in l or "runtime error" in l), "")
                findings.append(("crash", "%s: %s" % (shown, line.strip())))
            elif code < 0 or code > 128:
                findings.append(("crash", "%s: exit %d" % (shown, code)))
            elif code not in ALLOWED_EXITS:
                findings.append(("wrong exit", "%s: exit %d" % (shown, code)))
        if sha256(source) != before:
            findings.append(("source change", "the variant's SHA-256 changed"))
        for path in listing(jail):
            top = path.split(os.sep)[0]
            if top not in allowed and path not in allowed:
                findings.append(("escape", "created %s" % path))
        for folder in ("out", "carved"):
            for root, dirs, files in os.walk(os.path.join(jail, folder)):
                for name in dirs + files:
                    full = os.path.join(root, name)
                    if os.path.islink(full):
                        findings.append(("escape", "a link %s" % os.path.relpath(full, jail)))
    finally:
        shutil.rmtree(jail, ignore_errors=True)
    return findings, runs


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cli", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--seed", type=int, default=20261225)
    parser.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2)))
    parser.add_argument("--timeout", type=float, default=120.0)
    parser.add_argument("--only", default="")
    parser.add_argument("--sample-disk", default="")
    options = parser.parse_args()

    options.cli = os.path.abspath(options.cli)
    work = os.path.abspath(options.work)
    os.makedirs(work, exist_ok=True)
    cache = os.environ.get("RECOVERY_CORPUS_CACHE") or os.path.join(work, "corpus")
    images = corpus_images(cache, options.only)
    if options.sample_disk and os.path.exists(options.sample_disk):
        images.append(os.path.abspath(options.sample_disk))
    if not images:
        print("damage sweep: no images (corpus missing)")
        return 0

    jobs = []
    for image in images:
        rng = random.Random(options.seed ^ zlib.crc32(os.path.basename(image).encode()))
        found = volumes(options.cli, image, work, options.timeout)
        for variant in make_variants(image, found, rng, options.quick):
            jobs.append((image, variant))

    # Anything new in the work folder beside the variants' own folders escaped its target.
    watched = [work]
    before = {folder: set(os.listdir(folder)) for folder in watched}
    totals = {"crash": 0, "hang": 0, "wrong exit": 0, "source change": 0, "escape": 0}
    runs = 0
    details = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=options.jobs) as pool:
        futures = {pool.submit(sweep_variant, options.cli, image, variant, work, options.timeout):
                   (image, variant) for image, variant in jobs}
        for future in concurrent.futures.as_completed(futures):
            image, variant = futures[future]
            findings, count = future.result()
            runs += count
            for kind, text in findings:
                totals[kind] += 1
                details.append("%s [%s] %s: %s" % (os.path.basename(image), variant[0], kind, text))
    for folder in watched:
        for name in sorted(set(os.listdir(folder)) - before[folder]):
            if not name.startswith(("variant-", "tmp")) and name != "corpus":
                totals["escape"] += 1
                details.append("escape: created %s" % os.path.join(folder, name))
    for line in sorted(details):
        print("  " + line)
    print("damage sweep: %d images swept, %d variants, %d runs, %d crashes, %d hangs, %d wrong exits, "
          "%d source changes, %d escapes" % (len(images), len(jobs), runs, totals["crash"], totals["hang"],
                                              totals["wrong exit"], totals["source change"],
                                              totals["escape"]))
    return 1 if details else 0


if __name__ == "__main__":
    sys.exit(main())
