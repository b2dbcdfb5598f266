#!/usr/bin/env python3
"""Measures pomfrix beside the floor and the naive peer, in one run.

Wall time, processor time (user plus system) and peak resident memory come
from interleaved runs after a warm-up; write calls on standard output from
strace, to a file and to a pipe; instructions at one thread from callgrind,
where valgrind is installed. Prints a table and writes a CSV and an SVG chart
to the results folder; with --update-readme it also puts them in bench/results
and the table into the README. It asserts nothing: it is a benchmark, not a
test.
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
TRACKED_RESULTS = os.path.join(HERE, "results")
PROGRAMS = ("pomfrix", "floor", "naive_peer")
# Wall time everywhere, and wall and processor time where the team outnumbers
# the processors, as medians of pairwise ratios to the floor.
TARGETS = {"wall": 1.10, "instructions": 1.5, "writes": 2, "rss": 1.10,
           "crowded_wall": 1.05, "crowded_cpu": 1.25}


def environment(team_size):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("OMP_", "GOMP_"))}
    env["OMP_NUM_THREADS"] = str(team_size)
    return env


def timed_run(starter, path, team_size, sink):
    """Wall time and processor time in milliseconds, and peak resident memory
    in KiB, of one run."""
    done = subprocess.run([starter, path], env=environment(team_size), stdout=sink,
                          stderr=subprocess.PIPE, text=True, check=True)
    nanoseconds, peak, status, cpu = (int(field) for field in done.stderr.split()[-4:])
    if status != 0:
        sys.exit(f"{path} failed on {team_size} threads: wait status {status}")
    return nanoseconds / 1e6, cpu / 1e3, peak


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
    """Per program and team size: wall times, processor times, peak memory,
    and the ratios of wall and processor time to the floor's run beside it."""
    sink = os.open(os.devnull, os.O_WRONLY)
    cells = {(p, n): {"wall": [], "cpu": [], "rss": [], "wall_pair": [], "cpu_pair": []}
             for p in PROGRAMS for n in team_sizes}
    for round_number in range(warmup + runs):
        for n in team_sizes:
            order = list(PROGRAMS)
            random.shuffle(order)
            this_round = {p: timed_run(binaries["run_once"], binaries[p], n, sink) for p in order}
            if round_number < warmup:
                continue
            floor_wall, floor_cpu, _ = this_round["floor"]
            for p in PROGRAMS:
                wall, cpu, rss = this_round[p]
                cell = cells[p, n]
                cell["wall"].append(wall)
                cell["cpu"].append(cpu)
                cell["rss"].append(rss)
                cell["wall_pair"].append(wall / floor_wall)
                cell["cpu_pair"].append(cpu / max(floor_cpu, 1e-3))
    return cells


def rows_of(binaries, team_sizes, runs, warmup):
    cells = measure(binaries, team_sizes, runs, warmup)
    counted = {p: instructions(binaries[p]) for p in PROGRAMS}
    median = statistics.median
    rows = []
    for n in team_sizes:
        floor = cells["floor", n]
        for p in PROGRAMS:
            cell = cells[p, n]
            row = {
                "team_size": n, "program": p, "runs": runs,
                "median_wall_ms": round(median(cell["wall"]), 3),
                "wall_ratio": round(median(cell["wall"]) / median(floor["wall"]), 3),
                "median_pairwise_ratio": round(median(cell["wall_pair"]), 3),
                "median_cpu_ms": round(median(cell["cpu"]), 3),
                "cpu_pairwise_ratio": round(median(cell["cpu_pair"]), 3),
                "peak_rss_kib": int(median(cell["rss"])),
                "rss_ratio": round(median(cell["rss"]) / median(floor["rss"]), 3),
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
              "| median CPU ms | ÷ floor (pairwise) | peak RSS KiB | ÷ floor | writes, file "
              "| writes, pipe | instructions | ÷ floor |")
    lines = [header, "|" + "---|" * 13]
    for r in rows:
        lines.append("| {team_size} | {program} | {median_wall_ms:.2f} | {wall_ratio:.2f} | "
                     "{median_pairwise_ratio:.2f} | {median_cpu_ms:.2f} | "
                     "{cpu_pairwise_ratio:.2f} | {peak_rss_kib} | {rss_ratio:.2f} | "
                     "{writes_file} | {writes_pipe} | {instructions_1_thread} | "
                     "{instructions_ratio} |".format(**r))
    return "\n".join(lines)


def verdict(what, target, worst):
    met = "met" if worst <= target else "not met"
    return f"{what} at most {target}x the floor: worst {worst:.2f}x, {met}"


def verdicts(rows, crowded_sizes):
    mine = [r for r in rows if r["program"] == "pomfrix"]
    crowded = [r for r in mine if r["team_size"] in crowded_sizes]
    # Judged by the pairwise ratios: each pair of runs met the same load, which
    # the medians of runs taken at different moments need not have.
    said = [verdict("wall time (median of pairwise ratios)", TARGETS["wall"],
                    max(r["median_pairwise_ratio"] for r in mine)),
            verdict("peak resident memory", TARGETS["rss"], max(r["rss_ratio"] for r in mine))]
    if crowded:
        sizes = ", ".join(str(r["team_size"]) for r in crowded)
        said.append(verdict(f"wall time with more threads than processors ({sizes})",
                            TARGETS["crowded_wall"],
                            max(r["median_pairwise_ratio"] for r in crowded)))
        said.append(verdict(f"processor time with more threads than processors ({sizes})",
                            TARGETS["crowded_cpu"], max(r["cpu_pairwise_ratio"] for r in crowded)))
    writes = [w for r in mine for w in (r["writes_file"], r["writes_pipe"]) if w is not None]
    if writes:
        said.append(f"write calls at most {TARGETS['writes']}: most {max(writes)}, "
                    + ("met" if max(writes) <= TARGETS["writes"] else "not met"))
    counted = [r["instructions_ratio"] for r in mine if r["instructions_ratio"] != ""]
    if counted:
        said.append(verdict("instructions at one thread", TARGETS["instructions"], counted[0]))
    return said


def chart(rows, team_sizes, svg):
    if not shutil.which("gnuplot"):
        print("gnuplot not found: no chart drawn")
        return False
    with tempfile.TemporaryDirectory() as scratch:
        data = os.path.join(scratch, "times.dat")
        with open(data, "w") as out:
            for n in team_sizes:
                cell = {r["program"]: r for r in rows if r["team_size"] == n}
                out.write(f"{n}" + "".join(f" {cell[p]['median_wall_ms']} {cell[p]['median_cpu_ms']}"
                                           for p in PROGRAMS) + "\n")
        tics = ", ".join(f'"{n}" {n}' for n in team_sizes)

        def plot(offset):  # 0: wall time, 1: processor time
            return ", ".join(f"'{data}' using 1:{2 + 2 * i + offset} with linespoints lw 2 "
                             f"title '{p.replace('_', ' ')}'" for i, p in enumerate(PROGRAMS))
        script = f"""
set terminal svg size 1000,420 font 'sans,12' background rgb 'white'
set output '{svg}'
set termoption noenhanced
set multiplot layout 1,2 title 'Medians of a run against team size'
set xlabel 'threads (OMP_NUM_THREADS)'
set logscale x 2
set logscale y 10
set xtics ({tics}) rotate by -45
set key top left
set grid
set title 'wall time'
set ylabel 'milliseconds (log scale)'
plot {plot(0)}
set title 'processor time, user plus system'
plot {plot(1)}
unset multiplot
"""
        subprocess.run(["gnuplot"], input=script, text=True, check=True)
    return True


def update_readme(table, said, stamp, drawn):
    readme = os.path.join(ROOT, "README.md")
    with open(readme) as text:
        content = text.read()
    block = (f"<!-- bench:begin -->\nMeasured {stamp}.\n\n{table}\n\n"
             + "".join(f"- {line}\n" for line in said)
             + ("\n![Median wall and processor time against team size](bench/results/times.svg)\n"
                if drawn else "")
             + "<!-- bench:end -->")
    updated = re.sub(r"<!-- bench:begin -->.*<!-- bench:end -->", lambda _: block, content,
                     flags=re.S)
    with open(readme, "w") as text:
        text.write(updated)


def default_team_sizes(processors):
    """1 and 2, one per processor, then one more than the processors, twice
    and four times as many, where the runtime stops spinning and the record
    path's contention shows; and 1001, one thread per index."""
    return sorted({1, 2, processors, processors + 1, 2 * processors, 4 * processors, 1001})


def main():
    parser = argparse.ArgumentParser(prog="bench/run", description=__doc__.splitlines()[0])
    parser.add_argument("build", help="the build folder, holding pomfrix and bench/")
    parser.add_argument("--runs", type=int, default=100,
                        help="measured runs per program and team size (default 100)")
    parser.add_argument("--warmup", type=int, default=3,
                        help="runs per program and team size before measuring (default 3)")
    parser.add_argument("--team-sizes", help="comma-separated team sizes instead of 1, 2, "
                        "the processors, one more, twice and four times as many, and 1001")
    parser.add_argument("--results", help="folder for the CSV and the chart "
                        "(default: results/ in the build folder, which git ignores)")
    parser.add_argument("--update-readme", action="store_true",
                        help="also write the CSV and the chart into bench/results and the "
                        "table into README.md, all of them tracked files")
    args = parser.parse_args()

    binaries = {"pomfrix": os.path.join(args.build, "pomfrix"),
                "floor": os.path.join(args.build, "bench", "floor"),
                "naive_peer": os.path.join(args.build, "bench", "naive_peer"),
                "run_once": os.path.join(args.build, "bench", "run_once")}
    processors = len(os.sched_getaffinity(0))
    team_sizes = default_team_sizes(processors)
    if args.team_sizes:
        team_sizes = [int(size) for size in args.team_sizes.split(",")]
    crowded_sizes = {processors + 1, 2 * processors, 4 * processors} - {1001}
    stamp = (f"{datetime.date.today().isoformat()} on {processors} processors "
             f"({os.cpu_count()} online), {args.runs} interleaved runs per cell after "
             f"{args.warmup} of warm-up")
    print(f"Measuring {', '.join(PROGRAMS)} at {team_sizes} threads: {stamp}")

    rows, counted = rows_of(binaries, team_sizes, args.runs, args.warmup)
    table = markdown_table(rows)
    said = verdicts(rows, crowded_sizes)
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

    folders = [args.results or os.path.join(args.build, "results")]
    if args.update_readme:
        folders.append(TRACKED_RESULTS)
    os.makedirs(folders[0], exist_ok=True)
    with open(os.path.join(folders[0], "latest.csv"), "w", newline="") as out:
        writer = csv.DictWriter(out, fieldnames=list(rows[0]))
        writer.writeheader()
        writer.writerows(rows)
    drawn = chart(rows, team_sizes, os.path.join(folders[0], "times.svg"))
    for folder in folders[1:]:
        os.makedirs(folder, exist_ok=True)
        for name in ("latest.csv", "times.svg") if drawn else ("latest.csv",):
            shutil.copyfile(os.path.join(folders[0], name), os.path.join(folder, name))
    print(f"results in {', '.join(folders)}")
    if args.update_readme:
        update_readme(table, said, stamp, drawn)


if __name__ == "__main__":
    main()
