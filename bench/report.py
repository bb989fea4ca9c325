"""Prints the benchmark tables from the results bench/run.sh wrote."""
import json
import statistics
import sys
from pathlib import Path

results = Path(sys.argv[1])
bushy = ["2000", "20000", "70000"]
shapes = bushy + ["deep", "wide"]
names = {"deep": "100 deep, 20 leaves a level", "wide": "50000 in one folder"}
jobs = [("walk", "the walk alone", shapes), ("each", "a command in every folder", bushy),
        ("make", "make-rule mode", bushy)]


def folders(shape):
    return names.get(shape, shape)


print("| job | folders | ramble | find | fd | ramble / find | ramble / fd |")
print("|---|---|---:|---:|---:|---:|---:|")
for job, title, where in jobs:
    for shape in where:
        times = {}
        for run in sorted(results.glob(f"{job}-{shape}.*.json")):
            for r in json.loads(run.read_text())["results"]:
                times.setdefault(r["command"], []).extend(r["times"])
        median = {command: statistics.median(t) for command, t in times.items()}
        ramble, find, fd = median["ramble"], median["find"], median.get("fd")
        fd_text = f"{fd:.3f} s" if fd else "-"
        fd_ratio = f"{ramble / fd:.2f}" if fd else "-"
        print(f"| {title} | {folders(shape)} | {ramble:.3f} s | {find:.3f} s | {fd_text} "
              f"| {ramble / find:.2f} | {fd_ratio} |")


def peak(tool, shape):
    return int((results / f"memory-{tool}-{shape}.txt").read_text().split()[-1])


print()
print("| folders | peak memory of the walk | against 2000 folders | find | ramble / find |")
print("|---|---:|---:|---:|---:|")
base = peak("ramble", "2000")
for shape in shapes:
    ramble, find = peak("ramble", shape), peak("find", shape)
    print(f"| {folders(shape)} | {ramble} KiB | {ramble / base:.2f} | {find} KiB | {ramble / find:.2f} |")
