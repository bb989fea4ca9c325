"""Prints the benchmark tables from the results bench/run.sh wrote."""
import json
import statistics
import sys
from pathlib import Path

results = Path(sys.argv[1])
names = {"deep": "100 deep, 20 leaves a level", "wide": "50000 in one folder",
         "forest10": "chains 10 deep", "forest100": "chains 100 deep",
         "forest120": "chains 120 deep", "make1k": "2000, a 1 KB makefile in each",
         "make100k": "500, a 100 KB makefile in each", "make10m": "20, a 10 MB makefile in each"}
order = ["2000", "20000", "70000", "500000", "deep", "wide", "forest10", "forest100", "forest120",
         "make1k", "make100k", "make10m"]
systems = {"disk": "ext4", "tmpfs": "tmpfs"}
# the columns' heads, where a tool's name in the results is not the one shown
heads = {"print": "--print", "fd1": "fd -j 1"}


def folders(shape):
    return names.get(shape, shape)


def medians(fs, job, shape):
    times = {}
    for run in sorted(results.glob(f"{fs}-{job}-{shape}.*.json")):
        for r in json.loads(run.read_text())["results"]:
            times.setdefault(r["command"], []).extend(r["times"])
    return {command: statistics.median(t) for command, t in times.items()}


def shapes(fs, job):
    return [s for s in order if any(results.glob(f"{fs}-{job}-{s}.*.json"))]


def table(fs, job, title, tools, base="ramble"):
    rows = shapes(fs, job)
    if not rows:
        return
    # a tool not installed has no figures
    others = [t for t in tools if t != base and t in medians(fs, job, rows[0])]
    print(f"{title} ({systems[fs]}):")
    print()
    print(f"| folders | {heads.get(base, base)} | " + " | ".join(heads.get(t, t) for t in others)
          + " | " + " | ".join(f"{heads.get(base, base)} / {heads.get(t, t)}" for t in others) + " |")
    print("|---|" + "---:|" * (1 + 2 * len(others)))
    for shape in rows:
        m = medians(fs, job, shape)
        cells = [f"{m[base]:.3f} s"] + [f"{m[t]:.3f} s" for t in others]
        cells += [f"{m[base] / m[t]:.2f}" for t in others]
        print(f"| {folders(shape)} | " + " | ".join(cells) + " |")
    print()


def exclude(fs):
    runs = list(results.glob(f"{fs}-exclude-halves.*.json"))
    if not runs:
        return
    m = medians(fs, "exclude", "halves")
    print(f"--exclude of half the tree, 40 000 folders ({systems[fs]}):")
    print()
    print("| whole walk | --exclude=b (half) | --exclude=nosuch (none) | half / whole | none / whole |")
    print("|---:|---:|---:|---:|---:|")
    print(f"| {m['whole']:.3f} s | {m['half']:.3f} s | {m['none']:.3f} s | "
          f"{m['half'] / m['whole']:.2f} | {m['none'] / m['whole']:.2f} |")
    print()


def depth(fs):
    rows = [s for s in shapes(fs, "walk") if s.startswith("forest")]
    if "forest10" not in rows:
        return
    print(f"Cost of a folder by its depth, the walk alone ({systems[fs]}; against chains 10 deep):")
    print()
    print("| chains | ramble | find | bfs |")
    print("|---|---:|---:|---:|")
    base = medians(fs, "walk", "forest10")
    for shape in rows:
        m = medians(fs, "walk", shape)
        print(f"| {shape[6:]} deep | " + " | ".join(f"{m[t] / base[t]:.2f}" for t in ("ramble", "find", "bfs")) + " |")
    print()


def peak(fs, tool, shape):
    return int((results / f"{fs}-memory-{tool}-{shape}.txt").read_text().split()[-1])


def memory(fs):
    rows = [s for s in order if (results / f"{fs}-memory-ramble-{s}.txt").exists()]
    if "2000" not in rows:
        return
    print(f"Peak memory of the walk alone ({systems[fs]}):")
    print()
    print("| folders | ramble | against 2000 folders | find | ramble / find |")
    print("|---|---:|---:|---:|---:|")
    base = peak(fs, "ramble", "2000")
    for shape in rows:
        ramble, find = peak(fs, "ramble", shape), peak(fs, "find", shape)
        print(f"| {folders(shape)} | {ramble} KiB | {ramble / base:.2f} | {find} KiB | {ramble / find:.2f} |")
    print()


def speedup(fs):
    rows = shapes(fs, "speedup")
    if not rows:
        return
    print(f"Speed-up of --jobs=N against --jobs=1, a 10 ms command ({systems[fs]}):")
    print()
    ns = sorted({int(c.split("-")[1]) for c in medians(fs, "speedup", rows[0])})
    print("| folders | " + " | ".join(f"N = {n}" for n in ns) + " |")
    print("|---|" + "---:|" * len(ns))
    for shape in rows:
        m = medians(fs, "speedup", shape)
        one = m["ramble-1"]
        print(f"| {folders(shape)} | " + " | ".join(f"{one / m[f'ramble-{n}']:.2f}" for n in ns) + " |")
    print()


def jobs_memory(fs):
    rows = [s for s in order if any(results.glob(f"{fs}-memory-jobs*-{s}.txt"))]
    if not rows:
        return
    print(f"Peak memory, commands that print 1 MB each ({systems[fs]}):")
    print()
    print("| folders | --jobs=1 | --jobs=N | N | limit: --jobs=1 + N x 320 KiB |")
    print("|---|---:|---:|---:|---:|")
    for shape in rows:
        files = sorted(results.glob(f"{fs}-memory-jobs*-{shape}.txt"),
                       key=lambda f: int(f.name.split("-")[2][4:]))
        one, many = (int(f.read_text().split()[-1]) for f in (files[0], files[-1]))
        n = int(files[-1].name.split("-")[2][4:])
        print(f"| {folders(shape)} | {one} KiB | {many} KiB | {n} | {one + n * 320} KiB |")
    print()


for fs in systems:
    for job, command in (("jobstrue", "true"), ("jobssleep", "sleep 0.01")):
        table(fs, job, f"Commands in parallel, `{command}` in every folder, all free to use every processor",
              ["ramble", "fd", "xargs", "parallel"])
    speedup(fs)
    jobs_memory(fs)
    table(fs, "walk", "The walk alone", ["ramble", "find", "bfs", "fd"])
    table(fs, "walk", "--print, the walk alone with every path written out", ["print", "find", "bfs", "fd1", "fd"],
          base="print")
    exclude(fs)
    depth(fs)
    table(fs, "each", "A command in every folder", ["ramble", "find", "fd", "shell"])
    table(fs, "make", "Make-rule mode", ["ramble", "find"])
    table(fs, "grep", "Make-rule mode on large makefiles, a rule none holds", ["ramble", "grep"])
    cold = ["ramble", "fd"] + (["before"] if any(results.glob(f"{fs}-cold-*.json")) and
                               "before" in medians(fs, "cold", shapes(fs, "cold")[0]) else [])
    table(fs, "cold", "The walk alone, cold: the page cache dropped before each run", cold)
    memory(fs)

skipped = results / "cold-skipped.txt"
if skipped.exists():
    print(skipped.read_text())

calls = results / "syscalls.txt"
if calls.exists():
    print("System calls of ramble:")
    print()
    for line in calls.read_text().splitlines():
        what, count = line.rsplit(":", 1)
        print(f"- {what}: {count.strip()}")
