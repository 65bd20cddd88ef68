#!/usr/bin/env python3
"""Runs recovery-cli.exe under wine beside the Linux recovery-cli on the sample disk and shows that both
give the same results: `drives --json`, `ls -r --json` and `recover` of the sample disk, read from a
folder and saved to a folder whose names hold umlauts and a euro sign (and once to a target path longer
than 260 characters), and `image` of the sample disk. The image is only read: its SHA-256 is the same
after the runs.

Usage: tools/wine-cli-check.py --linux-cli PATH --windows-cli PATH.exe --sample-disk IMG --work DIR
                               [--wine WINE]
WINEPREFIX and WINEDEBUG come from the environment (make test sets a prefix in the Windows build folder).
Exit code 0 when everything matches; 1 with the differences listed otherwise.
"""

import argparse
import hashlib
import json
import os
import shutil
import subprocess
import sys
import time

SOURCE_FOLDER = "Quelle äöü €"
SOURCE_IMAGE = "Beispiel Platte ß.img"
TARGET_FOLDER = "Ziel Wiederherstellung ä €"
IMAGE_OUT = "Abbild € ö.img"


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def tree(root):
    """Relative path (with "/") -> SHA-256 of every file below root."""
    files = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            files[os.path.relpath(path, root).replace(os.sep, "/")] = sha256(path)
    return files


class Check:
    def __init__(self, args):
        self.args = args
        self.failures = []
        self.work = os.path.abspath(args.work)

    def run(self, windows, arguments, name):
        """Runs one side in the work folder; returns (exit code, stdout text, stderr text)."""
        if windows:
            command = [self.args.wine, self.args.windows_cli]
        else:
            command = [self.args.linux_cli]
        log = "wine-" + name + ".log" if windows else "linux-" + name + ".log"
        command += ["--log", log] + arguments
        done = subprocess.run(command, cwd=self.work, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=600)
        return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")

    def report(self, before, text):
        """Prints one step's line: ok when the step added no failure since before."""
        print("  %-6s %s" % ("ok" if len(self.failures) == before else "FAILED", text))

    def expect(self, condition, message):
        if not condition:
            self.failures.append(message)
        return condition

    def both(self, arguments, name):
        linux = self.run(False, arguments, name)
        windows = self.run(True, arguments, name)
        self.expect(linux[0] == 0, "%s: Linux exit code %d: %s" % (name, linux[0], linux[2].strip()))
        self.expect(windows[0] == 0, "%s: Windows exit code %d: %s" % (name, windows[0], windows[2].strip()))
        return linux, windows

    def drives(self, source):
        before = len(self.failures)
        linux, windows = self.both(["drives", source, "--json"], "drives")
        try:
            a = json.loads(linux[1])
            b = json.loads(windows[1])
        except ValueError as error:
            self.expect(False, "drives: output is no JSON (%s)" % error)
            self.report(before, "drives --json")
            return
        # The device is the image's absolute path, in each system's own form; its name must survive.
        for drive in b:
            self.expect(drive.get("device", "").endswith("\\" + SOURCE_FOLDER + "\\" + SOURCE_IMAGE),
                        "drives: Windows device path %r" % drive.get("device"))
        for drive in a:
            self.expect(drive.get("device", "").endswith("/" + SOURCE_FOLDER + "/" + SOURCE_IMAGE),
                        "drives: Linux device path %r" % drive.get("device"))
        strip = lambda drives: [{k: v for k, v in d.items() if k != "device"} for d in drives]
        self.expect(strip(a) == strip(b), "drives: the JSON differs:\n  %s\n  %s" % (strip(a), strip(b)))
        self.report(before, "drives --json: %d drives, the same on both" % len(a))

    def ls(self, source):
        before = len(self.failures)
        linux, windows = self.both(["ls", source, "-r", "--json"], "ls")
        # Split at LF only: redirected output is UTF-8 with LF line ends on both systems.
        a = linux[1].split("\n")[:-1]
        b = windows[1].split("\n")[:-1]
        self.expect(len(a) > 0, "ls: no output")
        for n, (x, y) in enumerate(zip(a, b)):
            if not self.expect(x == y, "ls: line %d differs:\n  %s\n  %s" % (n + 1, x, y)):
                break
        self.expect(len(a) == len(b), "ls: %d lines on Linux, %d on Windows" % (len(a), len(b)))
        names = [json.loads(line)["path"] for line in a]
        wide = sum(1 for name in names if any(ord(c) > 127 for c in name))
        self.report(before, "ls -r --json: %d items (%d with non-ASCII names), the same on both" % (len(a), wide))

    def recover(self, source, target, name):
        before = len(self.failures)
        linux_target = os.path.join("linux", target)
        windows_target = os.path.join("windows", target).replace("/", "\\")
        linux = self.run(False, ["recover", source, "--to", linux_target], name)
        windows = self.run(True, ["recover", source, "--to", windows_target], name)
        self.expect(linux[0] == 0, "%s: Linux exit code %d: %s" % (name, linux[0], linux[2].strip()))
        self.expect(windows[0] == 0, "%s: Windows exit code %d: %s" % (name, windows[0], windows[2].strip()))
        a = tree(os.path.join(self.work, "linux", target))
        b = tree(os.path.join(self.work, "windows", target))
        self.expect(len(a) > 0, "%s: nothing saved" % name)
        for path in sorted(set(a) | set(b)):
            if path not in b:
                self.expect(False, "%s: missing on Windows: %s" % (name, path))
            elif path not in a:
                self.expect(False, "%s: only on Windows: %s" % (name, path))
            else:
                self.expect(a[path] == b[path], "%s: other bytes on Windows: %s" % (name, path))
        # The summary lines name the same drives, roots and counts (each system with its separator).
        summary = lambda text, root: [line.replace(root, "DIR").replace("\\", "/") for line in text.splitlines()]
        self.expect(summary(linux[1], linux_target) == summary(windows[1], windows_target),
                    "%s: the summaries differ:\n%s\n%s" % (name, linux[1], windows[1]))
        longest = max((len(os.path.join(self.work, "windows", target, p)) for p in b), default=0)
        self.report(before, "%s: %d files, names and bytes the same on both (longest path %d characters)" %
                    (name, len(a), longest))

    def image(self, source):
        before = len(self.failures)
        linux = self.run(False, ["image", source, os.path.join("linux", IMAGE_OUT)], "image")
        windows = self.run(True, ["image", source, "windows\\" + IMAGE_OUT], "image")
        self.expect(linux[0] == 0, "image: Linux exit code %d: %s" % (linux[0], linux[2].strip()))
        self.expect(windows[0] == 0, "image: Windows exit code %d: %s" % (windows[0], windows[2].strip()))
        want = sha256(os.path.join(self.work, source))
        for side in ("linux", "windows"):
            out = os.path.join(self.work, side, IMAGE_OUT)
            self.expect(os.path.exists(out) and sha256(out) == want, "image: %s copy differs" % side)
        self.report(before, "image: the same bytes as the sample disk on both")

    def main(self):
        started = time.monotonic()
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(os.path.join(self.work, SOURCE_FOLDER))
        os.makedirs(os.path.join(self.work, "linux"))
        os.makedirs(os.path.join(self.work, "windows"))
        original = sha256(self.args.sample_disk)
        source = os.path.join(SOURCE_FOLDER, SOURCE_IMAGE)
        shutil.copyfile(self.args.sample_disk, os.path.join(self.work, source))
        print("recovery-cli.exe under wine beside the Linux build, on %s" % source)

        self.drives(source)
        self.ls(source)
        self.recover(source, TARGET_FOLDER, "recover")
        # A target deeper than the old 260-character limit of Windows paths.
        deep = TARGET_FOLDER
        while len(os.path.join(self.work, "windows", deep)) <= 300:
            deep = os.path.join(deep, "Ordner für lange Pfade äöü €")
        self.recover(source, deep, "recover (long path)")
        self.image(source)

        # The manifest's UTF-8 code page took effect (the program logs the one it runs with).
        before = len(self.failures)
        log = os.path.join(self.work, "wine-drives.log")
        code_page = os.path.exists(log) and b"RecoveryCli: ANSI code page 65001" in open(log, "rb").read()
        self.expect(code_page, "the session log of recovery-cli.exe names no UTF-8 ANSI code page")
        self.report(before, "manifest: the program runs with the UTF-8 code page (65001)")
        before = len(self.failures)
        self.expect(sha256(os.path.join(self.work, source)) == original,
                    "the sample disk's SHA-256 changed under the runs")
        self.expect(sha256(self.args.sample_disk) == original, "the original sample disk changed")
        self.report(before, "sample disk SHA-256 unchanged: %s" % original)
        print("wine check: %s in %.1f s" % ("passed" if not self.failures else "FAILED",
                                            time.monotonic() - started))
        for failure in self.failures:
            print("  FAILED: " + failure, file=sys.stderr)
        return 0 if not self.failures else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--linux-cli", required=True)
    parser.add_argument("--windows-cli", required=True)
    parser.add_argument("--sample-disk", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--wine", default="wine64")
    args = parser.parse_args()
    for name in ("linux_cli", "windows_cli", "sample_disk"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    return Check(args).main()


if __name__ == "__main__":
    sys.exit(main())
