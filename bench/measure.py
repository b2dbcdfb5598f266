#!/usr/bin/env python3
"""Measures pomfrix beside the floor and the naive peer, in one run, and
writes what it measured to a CSV file; bench/report.py judges and shows it.

Wall time, processor time (user plus system) and peak resident memory come
from interleaved runs after a warm-up, optionally with busy loops holding
some of the processors; write calls on standard output from
strace, to a file and to a pipe, and all system calls of a run at one
thread into a file; instructions and first-level cache misses at one thread
from callgrind.
It asserts nothing: it is a benchmark, not a test.
"""
import argparse
import contextlib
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

PROGRAMS = ("pomfrix", "floor", "naive_peer")
# The records of a run: 1,001 progress records, three blank ones, the result.
RECORDS = 1005
# Instructions are counted in this environment alone: each variable of the
# caller's costs every program some 650 instructions at start-up, which
# would move the ratios with the shell they were measured from.
COUNTED_ENVIRONMENT = {"OMP_NUM_THREADS": "1"}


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


def traced_calls(path, team_size, to_pipe):
    """The system calls that a run makes, one line each, as strace logs them,
    with standard output to a file or to a pipe."""
    if not shutil.which("strace"):
        return None
    with tempfile.TemporaryDirectory() as scratch:
        log = os.path.join(scratch, "trace")
        command = ["strace", "-f", "-qq", "-o", log, path]
        if to_pipe:
            subprocess.run(command, env=environment(team_size), stdout=subprocess.PIPE, check=True)
        else:
            with open(os.path.join(scratch, "out"), "wb") as out:
                subprocess.run(command, env=environment(team_size), stdout=out, check=True)
        with open(log) as trace:
            # Each call once, where it starts: not where it resumes after
            # another thread's, nor signals.
            return [line for line in trace if re.match(r"\d+ +\w+\(", line)]


def write_calls(calls):
    """How many of `calls` write on standard output."""
    if calls is None:
        return None
    return sum(1 for line in calls if re.search(r"\b(p?writev?2?|pwrite64)\(1,", line))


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
    """Of a run on one thread: instructions, first-level instruction and data
    cache misses (reads and writes), and the instructions split by loaded
    object."""
    if not shutil.which("valgrind"):
        return None, None, None, {}
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "callgrind.out")
        subprocess.run(["valgrind", "--tool=callgrind", "--cache-sim=yes",
                        f"--callgrind-out-file={out}", path],
                       env=COUNTED_ENVIRONMENT, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=True)
        with open(out) as data:
            lines = data.read().splitlines()
        events = next(line.split()[1:] for line in lines if line.startswith("events:"))
        totals = next(line.split()[1:] for line in lines if line.startswith("totals:"))
        count = dict(zip(events, (int(value) for value in totals)))
        # The split by object reads the first event of each cost line: Ir.
        return (count["Ir"], count["I1mr"], count["D1mr"] + count["D1mw"],
                self_cost_by_object(out))


def quartiles(values):
    """The first and third quartiles of `values`."""
    if len(values) < 2:
        return values[0], values[0]
    cuts = statistics.quantiles(values, n=4)
    return cuts[0], cuts[2]


def processor_model():
    with open("/proc/cpuinfo") as info:
        for line in info:
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    return "unknown"


def compiler_of(build):
    """The compiler that the build folder was configured with, and its version."""
    with open(os.path.join(build, "CMakeCache.txt")) as cache:
        for line in cache:
            if line.startswith("CMAKE_CXX_COMPILER:"):
                compiler = line.split("=", 1)[1].strip()
                done = subprocess.run([compiler, "--version"], capture_output=True, text=True)
                return done.stdout.splitlines()[0] if done.stdout else compiler
    return "unknown"


@contextlib.contextmanager
def busy_processors(count):
    """Keeps the last `count` processors of this process's set busy, each
    with a loop of its own, while the block runs: the other work that a
    shared machine's programs meet."""
    chosen = sorted(os.sched_getaffinity(0))[len(os.sched_getaffinity(0)) - count:]
    loops = [subprocess.Popen([sys.executable, "-c", "while True: pass"],
                              preexec_fn=lambda cpu=cpu: os.sched_setaffinity(0, {cpu}))
             for cpu in chosen]
    try:
        yield chosen
    finally:
        for loop in loops:
            loop.kill()
            loop.wait()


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


def rows_of(binaries, team_sizes, runs, warmup, load):
    with busy_processors(load):
        cells = measure(binaries, team_sizes, runs, warmup)
    counted = {p: instructions(binaries[p]) for p in PROGRAMS}
    median = statistics.median
    rows = []
    for n in team_sizes:
        floor = cells["floor", n]
        for p in PROGRAMS:
            cell = cells[p, n]
            to_file = traced_calls(binaries[p], n, to_pipe=False)
            wall_q1, wall_q3 = quartiles(cell["wall_pair"])
            cpu_q1, cpu_q3 = quartiles(cell["cpu_pair"])
            row = {
                "team_size": n, "program": p, "runs": runs,
                "median_wall_ms": round(median(cell["wall"]), 3),
                "wall_ratio": round(median(cell["wall"]) / median(floor["wall"]), 3),
                "median_pairwise_ratio": round(median(cell["wall_pair"]), 3),
                "pairwise_q1": round(wall_q1, 3), "pairwise_q3": round(wall_q3, 3),
                "median_cpu_ms": round(median(cell["cpu"]), 3),
                "cpu_pairwise_ratio": round(median(cell["cpu_pair"]), 3),
                "cpu_pairwise_q1": round(cpu_q1, 3), "cpu_pairwise_q3": round(cpu_q3, 3),
                # Every run counted in full: a rare slow run, which the
                # median does not see, shows here.
                "total_cpu_ratio": round(sum(cell["cpu"]) / max(sum(floor["cpu"]), 1e-3), 3),
                "peak_rss_kib": int(median(cell["rss"])),
                "rss_ratio": round(median(cell["rss"]) / median(floor["rss"]), 3),
                "writes_file": write_calls(to_file),
                "writes_pipe": write_calls(traced_calls(binaries[p], n, to_pipe=True)),
                "instructions_1_thread": "", "instructions_ratio": "",
                "i1_misses_1_thread": "", "i1_misses_ratio": "",
                "d1_misses_1_thread": "", "d1_misses_ratio": "",
                "system_calls_1_thread": "", "net_instructions_per_record": "",
            }
            if n == 1 and counted[p][0]:
                for i, name in enumerate(("instructions", "i1_misses", "d1_misses")):
                    row[f"{name}_1_thread"] = counted[p][i]
                    row[f"{name}_ratio"] = round(counted[p][i] / counted["floor"][i], 3)
                row["net_instructions_per_record"] = round(
                    (counted[p][0] - counted["floor"][0]) / RECORDS, 1)
            if n == 1 and to_file is not None:
                row["system_calls_1_thread"] = len(to_file)
            rows.append(row)
    return rows, counted


def default_team_sizes(processors):
    """1 and 2, one per processor, then one more than the processors, twice
    and four times as many, where the runtime stops spinning and the record
    path's contention shows; and 1001, one thread per index."""
    return sorted({1, 2, processors, processors + 1, 2 * processors, 4 * processors, 1001})


def main():
    parser = argparse.ArgumentParser(
        description="Measures the programs for bench/run, which checks the arguments and "
        "says what they mean; bench/report.py reads what this writes.")
    parser.add_argument("build")
    parser.add_argument("--csv", required=True)
    parser.add_argument("--runs", type=int, default=100)
    parser.add_argument("--warmup", type=int, default=3)
    parser.add_argument("--team-sizes")
    parser.add_argument("--load", type=int, default=0)
    args = parser.parse_args()

    binaries = {"pomfrix": os.path.join(args.build, "pomfrix"),
                "floor": os.path.join(args.build, "bench", "floor"),
                "naive_peer": os.path.join(args.build, "bench", "naive_peer"),
                "run_once": os.path.join(args.build, "bench", "run_once")}
    processors = len(os.sched_getaffinity(0))
    team_sizes = default_team_sizes(processors)
    if args.team_sizes:
        team_sizes = [int(size) for size in args.team_sizes.split(",")]
    if not 0 <= args.load < processors:
        sys.exit(f"measure.py: --load {args.load} must leave at least one of the "
                 f"{processors} processors free")
    print(f"Measuring {', '.join(PROGRAMS)} at {team_sizes} threads on {processors} processors "
          f"({os.cpu_count()} online), {args.load} of them busy, {args.runs} interleaved runs "
          f"per cell after {args.warmup} of warm-up")

    rows, counted = rows_of(binaries, team_sizes, args.runs, args.warmup, args.load)
    stamp = {"date": datetime.date.today().isoformat(), "processors": processors,
             "online": os.cpu_count(), "warmup": args.warmup, "load": args.load,
             "processor_model": processor_model(), "compiler": compiler_of(args.build)}
    for row in rows:
        row.update(stamp)
    os.makedirs(os.path.dirname(os.path.abspath(args.csv)), exist_ok=True)
    with open(args.csv, "w", newline="") as out:
        writer = csv.DictWriter(out, fieldnames=list(rows[0]))
        writer.writeheader()
        writer.writerows(rows)
    for p in PROGRAMS:
        total, _, _, by_object = counted[p]
        if total:
            split = ", ".join(f"{name} {cost:,}" for name, cost in
                              sorted(by_object.items(), key=lambda item: -item[1]))
            print(f"{p}: {total:,} instructions at one thread; by object: {split}")

    bench = os.path.join(args.build, "bench", "record_writer_bench")
    if os.path.exists(bench):
        print("\nRecord writer, time per progress record:")
        subprocess.run([bench, "--benchmark_min_time=0.2", "--benchmark_color=false"], check=True)


if __name__ == "__main__":
    main()
