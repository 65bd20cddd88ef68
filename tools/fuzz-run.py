#!/usr/bin/env python3
"""Runs every fuzz target of a fuzzing tree for a while from its seeds and prints what it found.

Usage: tools/fuzz-run.py BUILD [--seconds N] [--jobs J] [--target NAME ...]

Each target of fuzz/targets.txt runs with its dictionary (fuzz/dict/NAME.dict), its -max_len, a
10-second timeout, a 2 GiB RSS limit and a 256 MiB allocation limit. New coverage goes into
BUILD/fuzz-corpus/NAME; the seeds come from BUILD/fuzz-seeds/NAME (tools/fuzz-seeds), fuzz/seeds/NAME
and fuzz/regressions/NAME. A run that ends on a finding is started again for the time left, so every
target gets its full time; each finding is minimised into BUILD/fuzz-findings/NAME/. The table gives per
target the executions, executions per second, coverage (edges and features), corpus size, crashes,
timeouts and out-of-memory ends; the exit status is 1 when anything was found.
"""
import argparse
import concurrent.futures
import os
import re
import subprocess
import sys
import time
from pathlib import Path

SOURCE = Path(__file__).resolve().parent.parent
MAX_RESTARTS = 25


def read_targets():
    targets = []
    for line in (SOURCE / "fuzz" / "targets.txt").read_text().splitlines():
        line = line.split("#", 1)[0].split()
        if line:
            targets.append((line[0], int(line[1])))
    return targets


def finding_kind(name):
    if name.startswith("timeout-") or name.startswith("slow-unit-"):
        return "timeouts"
    if name.startswith("oom-"):
        return "oom"
    return "crashes"


def minimise(binary, artifact, out_dir, max_len):
    target = out_dir / ("min-" + artifact.name)
    if target.exists():
        return
    kind = finding_kind(artifact.name)
    if kind == "crashes":
        subprocess.run([str(binary), "-minimize_crash=1", "-max_total_time=30", f"-max_len={max_len}",
                        "-malloc_limit_mb=256", "-rss_limit_mb=2048", "-timeout=10",
                        f"-exact_artifact_path={target}", str(artifact)],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if not target.exists():
        target.write_bytes(artifact.read_bytes())


def run_target(build, name, max_len, seconds):
    binary = build / "bin" / name
    corpus = build / "fuzz-corpus" / name
    findings = build / "fuzz-findings" / name
    logs = build / "fuzz-logs"
    for folder in (corpus, findings, logs):
        folder.mkdir(parents=True, exist_ok=True)
    seeds = [p for p in (build / "fuzz-seeds" / name, SOURCE / "fuzz" / "seeds" / name,
                         SOURCE / "fuzz" / "regressions" / name) if p.is_dir()]
    options = [f"-max_len={max_len}", "-timeout=10", "-rss_limit_mb=2048", "-malloc_limit_mb=256",
               "-print_final_stats=1", "-close_fd_mask=1", f"-artifact_prefix={findings}/"]
    dictionary = SOURCE / "fuzz" / "dict" / (name + ".dict")
    if dictionary.exists():
        options.append(f"-dict={dictionary}")
    stats = {"execs": 0, "cov": 0, "ft": 0, "crashes": 0, "timeouts": 0, "oom": 0, "runs": 0}
    before = set(p.name for p in findings.iterdir())
    start = time.monotonic()
    log = open(logs / (name + ".log"), "w")
    while True:
        left = int(seconds - (time.monotonic() - start))
        if left <= 0 or stats["runs"] >= MAX_RESTARTS:
            break
        stats["runs"] += 1
        run = subprocess.run([str(binary), *options, f"-max_total_time={left}", str(corpus), *map(str, seeds)],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, errors="replace")
        log.write(run.stderr)
        executed = re.findall(r"stat::number_of_executed_units:\s*(\d+)", run.stderr)
        if executed:
            stats["execs"] += int(executed[-1])
        else:
            counts = re.findall(r"^#(\d+)\s", run.stderr, re.M)
            stats["execs"] += int(counts[-1]) if counts else 0
        coverage = re.findall(r"cov: (\d+) ft: (\d+)", run.stderr)
        if coverage:
            stats["cov"] = max(stats["cov"], int(coverage[-1][0]))
            stats["ft"] = max(stats["ft"], int(coverage[-1][1]))
        if run.returncode == 0:
            break
    log.close()
    elapsed = time.monotonic() - start
    for artifact in sorted(findings.iterdir()):
        if artifact.name in before or artifact.name.startswith("min-"):
            continue
        stats[finding_kind(artifact.name)] += 1
        minimise(binary, artifact, findings, max_len)
    stats["execs_per_sec"] = int(stats["execs"] / elapsed) if elapsed > 0 else 0
    stats["corpus"] = sum(1 for _ in corpus.iterdir())
    return name, stats


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", type=Path)
    parser.add_argument("--seconds", type=int, default=120)
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--target", action="append")
    args = parser.parse_args()
    build = args.build.resolve()
    targets = [t for t in read_targets() if not args.target or t[0] in args.target]
    missing = [name for name, _ in targets if not (build / "bin" / name).exists()]
    if missing:
        print("fuzz targets not built: " + " ".join(missing), file=sys.stderr)
        return 2
    print(f"fuzzing {len(targets)} targets for {args.seconds} s each, {args.jobs} at a time", flush=True)
    results = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = [pool.submit(run_target, build, name, max_len, args.seconds) for name, max_len in targets]
        for future in concurrent.futures.as_completed(futures):
            name, stats = future.result()
            results[name] = stats
            print(f"  {name}: done", flush=True)
    header = f"{'target':<22} {'execs':>10} {'execs/s':>8} {'cov':>6} {'ft':>7} {'corpus':>7} " \
             f"{'crashes':>7} {'timeouts':>8} {'oom':>4}"
    lines = [header, "-" * len(header)]
    total = {"crashes": 0, "timeouts": 0, "oom": 0}
    for name, _ in targets:
        s = results[name]
        lines.append(f"{name:<22} {s['execs']:>10} {s['execs_per_sec']:>8} {s['cov']:>6} {s['ft']:>7} "
                     f"{s['corpus']:>7} {s['crashes']:>7} {s['timeouts']:>8} {s['oom']:>4}")
        for key in total:
            total[key] += s[key]
    lines.append("-" * len(header))
    lines.append(f"findings: {total['crashes']} crashes, {total['timeouts']} timeouts, {total['oom']} out-of-memory"
                 f" (minimised into {build / 'fuzz-findings'}/<target>/min-*)")
    report = "\n".join(lines)
    print(report)
    (build / "fuzz-report.txt").write_text(report + "\n")
    return 1 if any(total.values()) else 0


if __name__ == "__main__":
    sys.exit(main())
