#!/usr/bin/env python3
"""Measures pomfrix beside the floor and the naive peer, in one run.

Wall time and peak resident memory come from interleaved runs after a
warm-up; write calls on standard output from strace, to a file and to a
pipe; instructions at one thread from callgrind, where valgrind is
installed. Prints a table, writes a CSV and an SVG chart, and puts the table
into the README. It asserts nothing: it is a benchmark, not a test.
"""
import argparse
import csv
import datetime
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
RESULTS = os.path.join(HERE, "results")
PROGRAMS = ("pomfrix", "floor", "naive_peer")
TARGETS = {"wall": 1.10, "instructions": 1.8, "writes": 2, "rss": 1.10}


def environment(team_size):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("OMP_", "GOMP_"))}
    env["OMP_NUM_THREADS"] = str(team_size)
    return env


def timed_run(starter, path, team_size, sink):
    """Wall time in milliseconds and peak resident memory in KiB of one run."""
    done = subprocess.run([starter, path], env=environment(team_size), stdout=sink,
                          stderr=subprocess.PIPE, text=True, check=True)
    nanoseconds, peak, status = (int(field) for field in done.stderr.split()[-3:])
    if status != 0:
        sys.exit(f"{path} failed on {team_size} threads: wait status {status}")
    return nanoseconds / 1e6, peak


def write_calls(path, team_size, to_pipe):
    """How many write calls the run makes on standard output."""
    if not shutil.which("strace"):
        return None
    with tempfile.TemporaryDirectory() as scratch:
        log = os.path.join(scratch, "trace")
        command = ["strace", "-f", "-qq", "-e", "trace=write,writev,pwrite64,pwritev,pwritev2",
                   "-o", log, path]
        if to_pipe:
            subprocess.run(command, env=environment(team_size), stdout=subprocess.PIPE, check=True)
        else:
            with open(os.path.join(scratch, "out"), "wb") as out:
                subprocess.run(command, env=environment(team_size), stdout=out, check=True)
        with open(log) as trace:
            return sum(1 for line in trace if re.search(r"\b(p?writev?2?|pwrite64)\(1,", line))


def self_cost_by_object(callgrind_out):
    """Instructions spent in each loaded object's own code, from a callgrind file."""
    names, by_object, current, skip_next = {}, {}, "?", False
    with open(callgrind_out) as data:
        for line in data:
            if skip_next:  # the inclusive cost of a call, counted where it is spent
                skip_next = False
                continue
            if line.startswith(("ob=", "cob=")):
                # Objects are named once, where first seen, and by number after.
                found = re.match(r"c?ob=(\(\d+\))?\s*(.*)", line.strip())
                key, name = found.group(1), found.group(2)
                if name:
                    names[key] = os.path.basename(name)
                if line.startswith("ob="):
                    current = names.get(key, "?")
            elif line.startswith("calls="):
                skip_next = True
            elif line[:1].isdigit() or line[:1] in "+-*":
                fields = line.split()
                if len(fields) >= 2:
                    by_object[current] = by_object.get(current, 0) + int(fields[1])
    return by_object


def instructions(path):
    """Instructions of a run on one thread, and their split by loaded object."""
    if not shutil.which("valgrind"):
        return None, {}
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "callgrind.out")
        subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", path],
                       env=environment(1), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=True)
        with open(out) as data:
            total = next(int(line.split()[1]) for line in data if line.startswith("totals:"))
        return total, self_cost_by_object(out)


def measure(binaries, team_sizes, runs, warmup):
    sink = os.open(os.devnull, os.O_WRONLY)
    walls = {(p, n): [] for p in PROGRAMS for n in team_sizes}
    rss = {(p, n): [] for p in PROGRAMS for n in team_sizes}
    pairwise = {(p, n): [] for p in PROGRAMS for n in team_sizes}
    for round_number in range(warmup + runs):
        for n in team_sizes:
            order = list(PROGRAMS)
            random.shuffle(order)
            this_round = {p: timed_run(binaries["run_once"], binaries[p], n, sink) for p in order}
            if round_number < warmup:
                continue
            for p in PROGRAMS:
                walls[p, n].append(this_round[p][0])
                rss[p, n].append(this_round[p][1])
                pairwise[p, n].append(this_round[p][0] / this_round["floor"][0])
    return walls, rss, pairwise


def rows_of(binaries, team_sizes, runs, warmup):
    walls, rss, pairwise = measure(binaries, team_sizes, runs, warmup)
    counted = {p: instructions(binaries[p]) for p in PROGRAMS}
    rows = []
    for n in team_sizes:
        floor_wall = statistics.median(walls["floor", n])
        floor_rss = statistics.median(rss["floor", n])
        for p in PROGRAMS:
            wall = statistics.median(walls[p, n])
            row = {
                "team_size": n, "program": p, "runs": runs,
                "median_wall_ms": round(wall, 3),
                "wall_ratio": round(wall / floor_wall, 3),
                "median_pairwise_ratio": round(statistics.median(pairwise[p, n]), 3),
                "peak_rss_kib": int(statistics.median(rss[p, n])),
                "rss_ratio": round(statistics.median(rss[p, n]) / floor_rss, 3),
                "writes_file": write_calls(binaries[p], n, to_pipe=False),
                "writes_pipe": write_calls(binaries[p], n, to_pipe=True),
                "instructions_1_thread": "", "instructions_ratio": "",
            }
            if n == 1 and counted[p][0]:
                row["instructions_1_thread"] = counted[p][0]
                row["instructions_ratio"] = round(counted[p][0] / counted["floor"][0], 3)
            rows.append(row)
    return rows, counted


def markdown_table(rows):
    header = ("| threads | program | median wall ms | ÷ floor (medians) | ÷ floor (pairwise) "
              "| peak RSS KiB | ÷ floor | writes, file | writes, pipe | instructions | ÷ floor |")
    lines = [header, "|" + "---|" * 11]
    for r in rows:
        lines.append("| {team_size} | {program} | {median_wall_ms:.2f} | {wall_ratio:.2f} | "
                     "{median_pairwise_ratio:.2f} | {peak_rss_kib} | {rss_ratio:.2f} | "
                     "{writes_file} | {writes_pipe} | {instructions_1_thread} | "
                     "{instructions_ratio} |".format(**r))
    return "\n".join(lines)


def verdicts(rows):
    mine = [r for r in rows if r["program"] == "pomfrix"]
    # Judged by the pairwise ratios: each pair of runs met the same load, which
    # the medians of runs taken at different moments need not have.
    worst_wall = max(r["median_pairwise_ratio"] for r in mine)
    worst_rss = max(r["rss_ratio"] for r in mine)
    writes = [w for r in mine for w in (r["writes_file"], r["writes_pipe"]) if w is not None]
    counted = [r["instructions_ratio"] for r in mine if r["instructions_ratio"] != ""]
    said = [f"wall time at most {TARGETS['wall']}x the floor (median of pairwise ratios): "
            f"worst {worst_wall:.2f}x, "
            + ("met" if worst_wall <= TARGETS["wall"] else "not met"),
            f"peak resident memory at most {TARGETS['rss']}x the floor: worst {worst_rss:.2f}x, "
            + ("met" if worst_rss <= TARGETS["rss"] else "not met")]
    if writes:
        said.append(f"write calls at most {TARGETS['writes']}: most {max(writes)}, "
                    + ("met" if max(writes) <= TARGETS["writes"] else "not met"))
    if counted:
        said.append(f"instructions at one thread at most {TARGETS['instructions']}x the floor: "
                    f"{counted[0]:.2f}x, "
                    + ("met" if counted[0] <= TARGETS["instructions"] else "not met"))
    return said


def chart(rows, team_sizes, svg):
    if not shutil.which("gnuplot"):
        print("gnuplot not found: no chart drawn")
        return False
    with tempfile.TemporaryDirectory() as scratch:
        data = os.path.join(scratch, "wall.dat")
        with open(data, "w") as out:
            for n in team_sizes:
                walls = {r["program"]: r["median_wall_ms"] for r in rows if r["team_size"] == n}
                out.write(f"{n} {walls['pomfrix']} {walls['floor']} {walls['naive_peer']}\n")
        script = f"""
set terminal svg size 720,420 font 'sans,12' background rgb 'white'
set output '{svg}'
set title 'Median wall time of a run against team size'
set xlabel 'threads (OMP_NUM_THREADS)'
set ylabel 'milliseconds (log scale)'
set logscale x 2
set logscale y 10
set xtics ({', '.join(f'"{n}" {n}' for n in team_sizes)})
set key top left
set grid
plot '{data}' using 1:2 with linespoints lw 2 title 'pomfrix', \\
     '{data}' using 1:3 with linespoints lw 2 title 'floor', \\
     '{data}' using 1:4 with linespoints lw 2 title 'naive peer'
"""
        subprocess.run(["gnuplot"], input=script, text=True, check=True)
    return True


def update_readme(table, said, stamp, drawn):
    readme = os.path.join(ROOT, "README.md")
    with open(readme) as text:
        content = text.read()
    block = (f"<!-- bench:begin -->\nMeasured {stamp}.\n\n{table}\n\n"
             + "".join(f"- {line}\n" for line in said)
             + ("\n![Median wall time against team size](bench/results/wall_time.svg)\n"
                if drawn else "")
             + "<!-- bench:end -->")
    updated = re.sub(r"<!-- bench:begin -->.*<!-- bench:end -->", lambda _: block, content,
                     flags=re.S)
    with open(readme, "w") as text:
        text.write(updated)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", help="the build folder, holding pomfrix and bench/")
    parser.add_argument("--runs", type=int, default=100, help="measured runs per program and size")
    parser.add_argument("--warmup", type=int, default=3)
    parser.add_argument("--team-sizes", help="comma-separated team sizes instead of "
                        "1, 2, the number of processors and 1001")
    parser.add_argument("--no-readme", action="store_true", help="leave the README alone")
    args = parser.parse_args()

    binaries = {"pomfrix": os.path.join(args.build, "pomfrix"),
                "floor": os.path.join(args.build, "bench", "floor"),
                "naive_peer": os.path.join(args.build, "bench", "naive_peer"),
                "run_once": os.path.join(args.build, "bench", "run_once")}
    processors = len(os.sched_getaffinity(0))
    team_sizes = sorted({1, 2, processors, 1001})
    if args.team_sizes:
        team_sizes = [int(size) for size in args.team_sizes.split(",")]
    stamp = (f"{datetime.date.today().isoformat()} on {processors} processors "
             f"({os.cpu_count()} online), {args.runs} interleaved runs per cell after "
             f"{args.warmup} of warm-up")
    print(f"Measuring {', '.join(PROGRAMS)} at {team_sizes} threads: {stamp}")

    rows, counted = rows_of(binaries, team_sizes, args.runs, args.warmup)
    os.makedirs(RESULTS, exist_ok=True)
    with open(os.path.join(RESULTS, "latest.csv"), "w", newline="") as out:
        writer = csv.DictWriter(out, fieldnames=list(rows[0]))
        writer.writeheader()
        writer.writerows(rows)
    table = markdown_table(rows)
    said = verdicts(rows)
    print(table)
    print("\n".join(said))
    for p in PROGRAMS:
        total, by_object = counted[p]
        if total:
            split = ", ".join(f"{name} {cost:,}" for name, cost in
                              sorted(by_object.items(), key=lambda item: -item[1]))
            print(f"{p}: {total:,} instructions at one thread; by object: {split}")

    bench = os.path.join(args.build, "bench", "record_writer_bench")
    if os.path.exists(bench):
        print("\nRecord writer, time per progress record:")
        subprocess.run([bench, "--benchmark_min_time=0.2", "--benchmark_color=false"], check=True)
    drawn = chart(rows, team_sizes, os.path.join(RESULTS, "wall_time.svg"))
    if not args.no_readme:
        update_readme(table, said, stamp, drawn)


if __name__ == "__main__":
    main()
