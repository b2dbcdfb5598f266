#!/usr/bin/env python3
"""Reports what bench/measure.py measured: the table, the verdicts against
the targets, and a chart of each program's time as a ratio to the floor's;
then the link-time optimised build's measurement beside it, with its own
verdicts. With --publish it also copies the CSVs and the chart into
bench/results and puts both tables and their verdicts into
docs/benchmark.md. Called by bench/run, which checks the arguments and says
what they mean.
"""
import argparse
import csv
import os
import re
import shutil
import subprocess
import sys
import tempfile

from measure import default_team_sizes

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
TRACKED_RESULTS = os.path.join(HERE, "results")
PUBLISHED_PAGE = os.path.join(ROOT, "docs", "benchmark.md")
# Wall time everywhere, and wall and processor time where the team outnumbers
# the processors, as medians of pairwise ratios to the floor; there the
# processor time of all runs together too, which a rare slow run moves and
# the median does not.
TARGETS = {"wall": 1.10, "i1_misses": 1.05, "d1_misses": 1.05, "writes": 2, "rss": 1.10,
           "crowded_wall": 1.05, "crowded_cpu": 1.05, "crowded_total_cpu": 1.05}
# Instructions are judged net of the floor's, a record: the ratio of the
# totals moves with what the floor's start-up costs, the gap does not. 52
# is what the earlier target of 1.25 times the floor allowed.
NET_INSTRUCTIONS_PER_RECORD = 52
# At most this many more system calls than the floor's at one thread: a
# check made at every record instead of once shows here and nowhere else.
EXTRA_SYSTEM_CALLS = 3
COMPARED = ("pomfrix", "naive_peer")
INDICES = 1001
# What a measurement must have to be published: enough runs that a ratio's
# median means something, the warm-up, and every default team size.
FULL_RUNS = 100
FULL_WARMUP = 3


def not_full(rows):
    """Why the measurement in `rows` is not one to publish, or ""."""
    first = rows[0]
    sizes = sorted({r["team_size"] for r in rows})
    if int(first["runs"]) < FULL_RUNS:
        return f"{first['runs']} runs per cell, where publishing takes {FULL_RUNS} or more"
    if int(first["warmup"]) < FULL_WARMUP:
        return f"{first['warmup']} runs of warm-up, where publishing takes {FULL_WARMUP} or more"
    if int(first["load"]) != 0:
        return f"{first['load']} processors kept busy, where publishing takes none"
    if sizes != default_team_sizes(first["processors"]):
        return (f"team sizes {sizes}, where publishing takes the default ones, "
                f"{default_team_sizes(first['processors'])}")
    return ""


def read_rows(path):
    with open(path, newline="") as data:
        rows = list(csv.DictReader(data))
    for row in rows:
        row["team_size"] = int(row["team_size"])
        row["processors"] = int(row["processors"])
        # Measured before the busy loops and the total were.
        row.setdefault("load", "0")
        row.setdefault("total_cpu_ratio", "")
    return rows


def markdown_table(rows):
    header = ("| threads | program | median wall ms | ÷ floor (medians) | ÷ floor (pairwise) "
              "| median CPU ms | ÷ floor (pairwise) | total CPU ÷ floor | peak RSS KiB | ÷ floor "
              "| writes, file "
              "| writes, pipe | instructions | ÷ floor | I1 misses ÷ floor | D1 misses ÷ floor "
              "| system calls |")
    lines = [header, "|" + "---|" * 17]
    two_places = ("median_wall_ms", "wall_ratio", "median_pairwise_ratio", "median_cpu_ms",
                  "cpu_pairwise_ratio", "total_cpu_ratio", "rss_ratio")
    for r in rows:
        shown = {k: f"{float(v):.2f}" if k in two_places and v else v for k, v in r.items()}
        lines.append("| {team_size} | {program} | {median_wall_ms} | {wall_ratio} | "
                     "{median_pairwise_ratio} | {median_cpu_ms} | {cpu_pairwise_ratio} | "
                     "{total_cpu_ratio} | {peak_rss_kib} | {rss_ratio} | {writes_file} | {writes_pipe} | "
                     "{instructions_1_thread} | {instructions_ratio} | {i1_misses_ratio} | "
                     "{d1_misses_ratio} | {system_calls_1_thread} |".format(**shown))
    return "\n".join(lines)


def verdict(what, target, worst):
    met = "met" if worst <= target else "not met"
    return f"{what} at most {target}x the floor: worst {worst:.2f}x, {met}"


def not_judged(what, why):
    return f"{what}: not judged, since {why}"


def crowded_sizes(rows):
    """The measured team sizes with more threads than processors and fewer
    than indices, where the record path's contention shows."""
    processors = rows[0]["processors"]
    return sorted({r["team_size"] for r in rows if processors < r["team_size"] < INDICES})


def verdicts(rows):
    mine = [r for r in rows if r["program"] == "pomfrix"]

    def ratio(r, key):
        return float(r[key])

    # Judged by the pairwise ratios: each pair of runs met the same load, which
    # the medians of runs taken at different moments need not have.
    said = [verdict("wall time (median of pairwise ratios)", TARGETS["wall"],
                    max(ratio(r, "median_pairwise_ratio") for r in mine)),
            verdict("peak resident memory", TARGETS["rss"], max(ratio(r, "rss_ratio") for r in mine))]
    crowded = [r for r in mine if r["team_size"] in crowded_sizes(rows)]
    if not crowded:
        said.append(not_judged("wall and processor time with more threads than processors",
                               f"no team size above the {rows[0]['processors']} processors "
                               f"and below {INDICES} was measured"))
    if crowded:
        sizes = ", ".join(str(r["team_size"]) for r in crowded)
        said.append(verdict(f"wall time with more threads than processors ({sizes})",
                            TARGETS["crowded_wall"],
                            max(ratio(r, "median_pairwise_ratio") for r in crowded)))
        said.append(verdict(f"processor time with more threads than processors ({sizes})",
                            TARGETS["crowded_cpu"],
                            max(ratio(r, "cpu_pairwise_ratio") for r in crowded)))
        said.append(verdict(f"processor time of all runs together with more threads than "
                            f"processors ({sizes})", TARGETS["crowded_total_cpu"],
                            max(ratio(r, "total_cpu_ratio") for r in crowded)))
    writes = [int(w) for r in mine for w in (r["writes_file"], r["writes_pipe"]) if w]
    if writes:
        said.append(f"write calls at most {TARGETS['writes']}: most {max(writes)}, "
                    + ("met" if max(writes) <= TARGETS["writes"] else "not met"))
    if not any(r["team_size"] == 1 for r in mine):
        said.append(not_judged("instructions, first-level cache misses and system calls "
                               "at one thread", "team size 1 was not measured"))
    for key, what in (("i1_misses", "first-level instruction cache misses"),
                      ("d1_misses", "first-level data cache misses")):
        counted = [float(r[f"{key}_ratio"]) for r in mine if r.get(f"{key}_ratio")]
        if counted:
            said.append(verdict(f"{what} at one thread", TARGETS[key], counted[0]))
    net = [r["net_instructions_per_record"] for r in mine
           if r["team_size"] == 1 and r.get("net_instructions_per_record")]
    if net:
        said.append(f"instructions at one thread net of the floor's at most "
                    f"{NET_INSTRUCTIONS_PER_RECORD} a record: {net[0]}, "
                    + ("met" if float(net[0]) <= NET_INSTRUCTIONS_PER_RECORD else "not met"))
    calls = {r["program"]: int(r["system_calls_1_thread"]) for r in rows
             if r["team_size"] == 1 and r.get("system_calls_1_thread")}
    if "pomfrix" in calls and "floor" in calls:
        most = calls["floor"] + EXTRA_SYSTEM_CALLS
        said.append(f"system calls at one thread at most the floor's {calls['floor']} plus "
                    f"{EXTRA_SYSTEM_CALLS}: {calls['pomfrix']}, "
                    + ("met" if calls["pomfrix"] <= most else "not met"))
    return said


def chart(rows, svg):
    """Each program's wall and processor time as a ratio to the floor's, at
    every team size measured, one size per step of the axis: the median of
    the pairwise ratios with the middle half of them as a bar, the targets,
    and what the floor is, when, where and how it was measured."""
    if not shutil.which("gnuplot"):
        print("gnuplot not found: no chart drawn")
        return False
    sizes = sorted({r["team_size"] for r in rows})
    first = rows[0]
    processors = first["processors"]
    # Between the last size that the processors can run at once and the next.
    crowded_from = sum(1 for n in sizes if n <= processors) - 0.5
    panels = (("wall", "median_pairwise_ratio", "pairwise_q1", "pairwise_q3"),
              ("cpu", "cpu_pairwise_ratio", "cpu_pairwise_q1", "cpu_pairwise_q3"))
    with tempfile.TemporaryDirectory() as scratch:
        data = os.path.join(scratch, "ratios.dat")
        with open(data, "w") as out:
            for n in sizes:
                cell = {r["program"]: r for r in rows if r["team_size"] == n}
                out.write(f"{n}" + "".join(f" {cell[p][key]}" for p in COMPARED
                                           for _, *keys in panels for key in keys)
                          + f" {cell['pomfrix']['total_cpu_ratio'] or '?'}\n")

        def plot(panel):  # 0: wall time, 1: processor time
            styles = {"pomfrix": "lw 2 pt 7 ps 0.7 lc rgb '#7b2fbe'",
                      "naive_peer": "lw 2 pt 5 ps 0.7 lc rgb '#1b9e77'"}
            lines = []
            for i, p in enumerate(COMPARED):
                column = 2 + 6 * i + 3 * panel
                # Each program a little to its side, so that neither hides the other.
                shift = (i - 0.5) * 0.16
                lines.append(f"'{data}' using ($0{shift:+.2f}):{column}:{column + 1}:"
                             f"{column + 2} with yerrorlines {styles[p]} "
                             f"title '{p.replace('_', ' ')}, median and middle half'")
            if panel == 1:
                # Beside the medians: every run counted in full.
                lines.append(f"'{data}' using ($0-0.08):{2 + 6 * len(COMPARED)} with points "
                             "pt 6 ps 1.2 lw 2 lc rgb '#7b2fbe' "
                             "title 'pomfrix, total of all runs'")
            # Drawn last, so that it shows where pomfrix runs along it.
            floor = "1 with lines lw 2 dt (6,4) lc rgb 'black' title 'floor = 1'"
            return ", ".join(lines + [floor])

        def top(panel):
            _, _, _, q3 = panels[panel]
            highest = max(float(r[q3]) for r in rows if r["program"] in COMPARED)
            if panel == 1:
                highest = max([highest] + [float(r["total_cpu_ratio"]) for r in rows
                                           if r["program"] == "pomfrix" and r["total_cpu_ratio"]])
            # Room above the highest bar for the key.
            return max(1.5, highest * 1.4)

        def target(y, start, label, below=False):
            return (f"set arrow from {start},{y} to {len(sizes) - 0.5},{y} nohead lw 1.5 "
                    f"lc rgb '#d95f02'\nset label '{label}' at {len(sizes) - 0.55},{y} right "
                    f"offset 0,{-0.8 if below else 0.6} font 'sans,10' tc rgb '#d95f02'")
        crowded = 0 < crowded_from < len(sizes) - 1
        marker = ""
        if crowded:
            marker = (f"set arrow from {crowded_from},graph 0 to {crowded_from},graph 1 nohead "
                      f"dt 3 lw 1.5 lc rgb 'gray40'\n"
                      f"set label 'more threads than the {processors} processors' "
                      f"at {crowded_from + 0.1},graph 0.05 left font 'sans,10' tc rgb 'gray30'")
        wall_targets = target(TARGETS["wall"], -0.5, f"target {TARGETS['wall']}")
        cpu_targets = ""
        if crowded:
            wall_targets += "\n" + target(TARGETS["crowded_wall"], crowded_from,
                                           f"crowded target {TARGETS['crowded_wall']}", below=True)
            cpu_targets = target(TARGETS["crowded_cpu"], crowded_from,
                                 f"crowded target {TARGETS['crowded_cpu']}, median and total")
        title = ("pomfrix and a naive peer, as times the floor, by team size\\n"
                 f"{first['date']}, {first.get('processor_model', 'processor unknown')}, "
                 f"{processors} processors{busy(first)}; {first.get('compiler', '')}, "
                 "bench preset\\n"
                 f"{first['runs']} interleaved runs per point; each point is the median of the "
                 "ratios of runs made side by side, each bar the middle half of them")
        floor_note = ("The floor does the same parallel region and writes the same bytes "
                      "in one call, and nothing else: no program that does the job can cost "
                      "less.\\nTeam sizes are spaced one step each, not to scale. At 1 a "
                      "program is as fast as the floor, within the noise of the machine.")
        trial = ""
        if int(first["runs"]) < FULL_RUNS:
            trial = (f"set label 2 'A TRIAL, NOT A MEASUREMENT: {first['runs']} runs per point' "
                     "at screen 0.5,0.5 center font 'sans,28' tc rgb '#cc0000'")
        script = f"""
set terminal svg size 1100,560 font 'sans,12' background rgb 'white'
set output '{svg}'
set termoption noenhanced
set multiplot layout 1,2 title "{title}" margins 0.07,0.98,0.2,0.78 spacing 0.08
set label 1 "{floor_note}" at screen 0.5,0.07 center font 'sans,11'
{trial}
set xlabel 'threads (OMP_NUM_THREADS)'
set xrange [-0.5:{len(sizes) - 0.5}]
set xtics ({", ".join(f"'{n}' {i}" for i, n in enumerate(sizes))})
set key top right
set grid ytics
{marker}
{wall_targets}
set yrange [0:{top(0):.2f}]
set title 'wall time'
set ylabel 'times the floor'
plot {plot(0)}
unset label 1
unset label 2
unset arrow
unset label
{marker}
{cpu_targets}
set yrange [0:{top(1):.2f}]
set title 'processor time, user plus system'
plot {plot(1)}
unset multiplot
"""
        subprocess.run(["gnuplot"], input=script, text=True, check=True)
    # The SVG's own title, which viewers show, is the plotting tool's name
    # unless it is set.
    with open(svg) as drawn:
        text = drawn.read()
    text = text.replace("<title>Gnuplot</title>",
                        "<title>pomfrix and a naive peer, as times the floor, by team size"
                        "</title>", 1)
    with open(svg, "w") as drawn:
        drawn.write(text)
    return True


def busy(row):
    """How many of the processors busy loops held, as words to follow them."""
    return f", {row['load']} of them kept busy" if int(row["load"]) else ""


def stamp(rows):
    r = rows[0]
    return (f"Measured {r['date']} on {r['processors']} processors ({r['online']} online)"
            f"{busy(r)}, {r['runs']} interleaved runs per cell after {r['warmup']} of warm-up.")


def lto_table(rows, lto_rows):
    """pomfrix's ratios to the floor, as built for bench/run and with
    link-time optimisation, a row each, a column for each team size."""
    sizes = sorted({r["team_size"] for r in lto_rows})

    def cells(of, key):
        by_size = {r["team_size"]: r[key] for r in of if r["program"] == "pomfrix"}
        return " | ".join(f"{float(by_size[n]):.2f}" if by_size.get(n) else "" for n in sizes)

    lines = ["| threads | " + " | ".join(str(n) for n in sizes) + " |",
             "|" + "---|" * (len(sizes) + 1)]
    for key, what in (("median_pairwise_ratio", "wall ÷ floor (pairwise)"),
                      ("cpu_pairwise_ratio", "CPU ÷ floor (pairwise)"),
                      ("total_cpu_ratio", "total CPU ÷ floor")):
        lines.append(f"| {what}, bench build | {cells(rows, key)} |")
        lines.append(f"| {what}, LTO | {cells(lto_rows, key)} |")
    return "\n".join(lines)


def one_thread_counts(rows):
    """What the LTO build counted at one thread, in a sentence, or "" when
    team size 1 was not measured or nothing was counted."""
    at_one = {r["program"]: r for r in rows if r["team_size"] == 1}
    mine, floor = at_one.get("pomfrix"), at_one.get("floor")
    if not mine or not floor:
        return ""
    said = []
    if mine["instructions_1_thread"]:
        said.append(f"{int(mine['instructions_1_thread']):,} instructions against the LTO "
                    f"floor's {int(floor['instructions_1_thread']):,}, "
                    f"{mine['net_instructions_per_record']} a record net of the floor's "
                    f"({mine['instructions_ratio']} times its total); first-level instruction "
                    f"and data cache misses {mine['i1_misses_ratio']} and "
                    f"{mine['d1_misses_ratio']} times the floor's")
    if mine["system_calls_1_thread"]:
        said.append(f"{mine['system_calls_1_thread']} system calls against the floor's "
                    f"{floor['system_calls_1_thread']}")
    if mine["writes_file"]:
        said.append(f"write calls on standard output: {mine['writes_file']} to a file, "
                    f"{mine['writes_pipe']} to a pipe")
    if not said:
        return ""
    return ("At one thread, counted with `OMP_NUM_THREADS=1` as the whole environment: "
            + "; ".join(said) + ".")


def lto_stamp(rows):
    return f"{stamp(rows)} The `packaged-lto` build, measured right after the results above."


def lto_block(rows, lto_rows):
    """The LTO measurement as published: what was measured, the table beside
    the bench build's, the counts at one thread and the verdicts."""
    counts = one_thread_counts(lto_rows)
    return (f"{lto_stamp(lto_rows)}\n\n{lto_table(rows, lto_rows)}\n\n"
            + (f"{counts}\n\n" if counts else "")
            + "".join(f"- {line}\n" for line in verdicts(lto_rows)))


def replace_block(content, name, block):
    """`content` with the text between `<!-- NAME:begin -->` and
    `<!-- NAME:end -->` replaced by `block`; stops, writing nothing, if the
    page has no such pair, since the figures would then go nowhere."""
    begin, end = f"<!-- {name}:begin -->", f"<!-- {name}:end -->"
    pattern = re.escape(begin) + ".*" + re.escape(end)
    if not re.search(pattern, content, flags=re.S):
        sys.exit(f"report.py: not published, nothing changed: {PUBLISHED_PAGE} has no "
                 f"{begin} ... {end}")
    return re.sub(pattern, lambda _: f"{begin}\n{block}{end}", content, flags=re.S)


def publish(csv_path, lto_csv, svg, table, said, heading, drawn, lto):
    with open(PUBLISHED_PAGE) as text:
        content = text.read()
    block = (f"{heading}\n\n{table}\n\n"
             + "".join(f"- {line}\n" for line in said)
             + ("\n![Each program's time as a ratio to the floor's, by team size]"
                "(../bench/results/ratios.svg)\n" if drawn else ""))
    # Both blocks are found before any file is written.
    updated = replace_block(replace_block(content, "bench", block), "bench-lto", lto)
    os.makedirs(TRACKED_RESULTS, exist_ok=True)
    shutil.copyfile(csv_path, os.path.join(TRACKED_RESULTS, "latest.csv"))
    shutil.copyfile(lto_csv, os.path.join(TRACKED_RESULTS, "lto.csv"))
    if drawn:
        shutil.copyfile(svg, os.path.join(TRACKED_RESULTS, "ratios.svg"))
    with open(PUBLISHED_PAGE, "w") as text:
        text.write(updated)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("csv")
    parser.add_argument("--lto", required=True, help="the link-time optimised build's CSV")
    parser.add_argument("--chart", required=True)
    parser.add_argument("--publish", action="store_true")
    args = parser.parse_args()
    rows = read_rows(args.csv)
    lto_rows = read_rows(args.lto)
    for measured in (rows, lto_rows):
        if args.publish and not_full(measured):
            sys.exit(f"report.py: not published, nothing changed: {not_full(measured)}")
    table = markdown_table(rows)
    said = verdicts(rows)
    print(stamp(rows))
    print(table)
    if int(rows[0]["runs"]) < FULL_RUNS:
        print(f"A TRIAL, NOT A MEASUREMENT: {rows[0]['runs']} runs per point, where a "
              f"measurement takes {FULL_RUNS}; the verdicts below say what the trial saw")
    print("\n".join(said))
    lto = lto_block(rows, lto_rows)
    if int(lto_rows[0]["runs"]) < FULL_RUNS:
        print(f"\nA TRIAL, NOT A MEASUREMENT: {lto_rows[0]['runs']} runs per cell of the LTO "
              "build, below")
    print(f"\n{lto}", end="")
    drawn = chart(rows, args.chart)
    print(f"results in {os.path.dirname(os.path.abspath(args.csv))}")
    if args.publish:
        publish(args.csv, args.lto, args.chart, table, said, stamp(rows), drawn, lto)
        print(f"published in {TRACKED_RESULTS} and {PUBLISHED_PAGE}")


if __name__ == "__main__":
    main()
