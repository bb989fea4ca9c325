"""Prints the benchmark table from the results bench/run.sh wrote."""
import json
import sys
from pathlib import Path

results = Path(sys.argv[1])
sizes = [2000, 20000, 70000]
jobs = [("walk", "the walk alone"), ("each", "a command in every folder"), ("make", "make-rule mode")]

print("| job | folders | ramble | find | fd | ramble / find | ramble / fd |")
print("|---|---:|---:|---:|---:|---:|---:|")
for job, title in jobs:
    for size in sizes:
        data = json.loads((results / f"{job}-{size}.json").read_text())
        median = {r["command"]: r["median"] for r in data["results"]}
        ramble, find, fd = median["ramble"], median["find"], median.get("fd")
        fd_text = f"{fd:.3f} s" if fd else "-"
        fd_ratio = f"{ramble / fd:.2f}" if fd else "-"
        print(f"| {title} | {size} | {ramble:.3f} s | {find:.3f} s | {fd_text} | {ramble / find:.2f} | {fd_ratio} |")

print()
print("| folders | peak memory of the walk | against 2000 folders |")
print("|---:|---:|---:|")
base = None
for size in sizes:
    kb = int((results / f"memory-{size}.txt").read_text().split()[-1])
    base = base or kb
    print(f"| {size} | {kb} KiB | {kb / base:.2f} |")
