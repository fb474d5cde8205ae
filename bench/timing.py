#!/usr/bin/env python3
"""Times quendal and its peers on one table, side by side, and prints a table.

Every command runs RUNS times after one warm-up run, the commands taking turns
so that a drift of the machine's speed touches them all alike. Wall time is
taken around the whole process; CPU time (user + system) and peak RSS are what
/usr/bin/time -v reports for it (CPU to 10 ms). Standard library only.

The read+write floor is IO_FLOOR (bench/io_floor) reading the table and
writing as many bytes as `quendal TABLE OUT k` writes, measured by one run
first; without IO_FLOOR that row and its ratios are left out. After the table,
the ratios the project holds quendal to, each taken turn by turn (the two
commands of a ratio ran one right after the other) and given as the median
(min-max) over the turns.

Usage: timing.py TABLE QUENDAL_BINARY WORK_DIR RUNS [IO_FLOOR]
"""

import os
import shutil
import statistics
import subprocess
import sys
import time

DBFREAD_LOOP = "import sys, dbfread\nfor record in dbfread.DBF(sys.argv[1], load=False): pass\n"


def record_count(table):
    with open(table, "rb") as f:
        return int.from_bytes(f.read(8)[4:8], "little")


QUENDAL = "quendal (key on)"
SERIAL = "quendal --workers=0 (serial)"
FLOOR = "read+write floor"
CAT_OUT = "cat TABLE > OUT"
DBFDUMP = "dbfdump TABLE > OUT"
DBFREAD = "python3 dbfread loop"


def output_size(quendal, table, out):
    """The bytes `quendal TABLE OUT k` writes, from one run."""
    if os.path.exists(out):
        os.unlink(out)
    done = subprocess.run([quendal, table, out, "k"], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
    if done.returncode != 0:
        sys.exit("failed (status %d): %s %s %s k" % (done.returncode, quendal, table, out))
    return os.path.getsize(out)


def commands(table, quendal, work, io_floor):
    """(label, argv, file that receives stdout or None) of every contestant."""
    out = os.path.join(work, "OUT")
    rows = [
        (QUENDAL, [quendal, table, out, "k"], os.devnull),
        (SERIAL, [quendal, "--workers=0", table, out, "k"], os.devnull),
        # With a code page: the same run converting to UTF-8; auto adds a pass
        # over the table when neither a .cpg file nor the header names one.
        ("--encoding=cp1252", [quendal, "--encoding=cp1252", table, out, "k"], os.devnull),
        ("--encoding=auto", [quendal, "--encoding=auto", table, out, "k"], os.devnull),
    ] + [("--format=" + f, [quendal, "--format=" + f, table, out], os.devnull)
         for f in ("gift", "moodle-xml", "aiken", "csv", "html")]
    if io_floor:
        rows.append((FLOOR, [io_floor, table, out, str(output_size(quendal, table, out))],
                     os.devnull))
    else:
        print("no io_floor given: the read+write floor is left out", file=sys.stderr)
    rows += [
        ("cat TABLE > /dev/null", ["cat", table], os.devnull),
        (CAT_OUT, ["cat", table], out),
        # GNU cat copies a file to a file inside the kernel (copy_file_range);
        # dd moves every byte through user memory, as any reader must.
        ("dd TABLE > OUT (128K)", ["dd", "if=" + table, "bs=128K", "status=none"], out),
    ]
    if shutil.which("dbfdump"):
        rows.append((DBFDUMP, ["dbfdump", table], out))
    else:
        print("dbfdump not found (Debian package shapelib): left out", file=sys.stderr)
    python = "/usr/bin/python3"
    probe = subprocess.run([python, "-c", "import dbfread"], capture_output=True) \
        if os.path.exists(python) else None
    if probe is not None and probe.returncode == 0:
        rows.append((DBFREAD, [python, "-c", DBFREAD_LOOP, table], os.devnull))
    else:
        print("dbfread not found (Debian package python3-dbfread): left out", file=sys.stderr)
    return rows, out


def run_once(argv, stdout_path, out, report):
    """Wall seconds, CPU seconds (user + system) and peak RSS in KiB of one run."""
    if os.path.exists(out):
        os.unlink(out)  # every contestant starts without an output file
    with open(stdout_path, "wb") as sink:
        start = time.perf_counter()
        done = subprocess.run(["/usr/bin/time", "-v", "-o", report, "--"] + argv,
                              stdout=sink, stderr=subprocess.DEVNULL)
        wall = time.perf_counter() - start
    # An export run ends with 1 when it left out questions it cannot hold.
    allowed = (0, 1) if any(a.startswith("--format=") for a in argv) else (0,)
    if done.returncode not in allowed:
        sys.exit("failed (status %d): %s" % (done.returncode, " ".join(argv)))
    figures = {}
    with open(report) as f:
        for line in f:
            name, _, value = line.strip().rpartition(":")
            figures[name] = value.strip()
    try:
        cpu = float(figures["User time (seconds)"]) + float(figures["System time (seconds)"])
        return wall, cpu, int(figures["Maximum resident set size (kbytes)"])
    except (KeyError, ValueError):
        sys.exit("no CPU times or peak RSS in the report of /usr/bin/time -v")


def paired(a, b):
    """Median, min and max of a[i] / b[i] over the turns."""
    ratios = [x / y for x, y in zip(a, b) if y > 0]
    if not ratios:
        return None
    return statistics.median(ratios), min(ratios), max(ratios)


def summary(walls, cpus, peaks):
    """The ratios the project holds quendal to, with their targets."""
    print()
    print("targets, ratios taken turn by turn: median (min-max)")
    line = "%-40s %22s   %-8s %s"

    def show(*fields):
        print((line % fields).rstrip())

    checks = [
        ("quendal / read+write floor, wall", QUENDAL, FLOOR, walls, "<=", 0.8),
        ("quendal / cat TABLE > OUT, wall", QUENDAL, CAT_OUT, walls, "<=", 0.5),
        ("dbfdump / quendal, wall", DBFDUMP, QUENDAL, walls, ">=", 60),
        ("python3 dbfread / quendal, wall", DBFREAD, QUENDAL, walls, ">=", 25),
        ("quendal / serial walk, wall", QUENDAL, SERIAL, walls, None, None),
        ("quendal / serial walk, CPU user+sys", QUENDAL, SERIAL, cpus, None, None),
    ]
    for label, a, b, figures, sense, target in checks:
        if a not in figures or b not in figures:
            show(label, "left out", "", "")
            continue
        ratio = paired(figures[a], figures[b])
        if ratio is None:
            show(label, "no figure", "", "")
            continue
        spread = "%.2f (%.2f-%.2f)" % ratio
        if sense is None:
            show(label, spread, "", "")
            continue
        met = ratio[0] <= target if sense == "<=" else ratio[0] >= target
        show(label, spread, "%s %g" % (sense, target), "met" if met else "NOT met")
    for label in (QUENDAL, SERIAL):
        peak = max(peaks[label]) / 1024
        show("peak RSS MB, " + label, "%.1f (largest)" % peak, "< 16",
             "met" if peak < 16 else "NOT met")


def main():
    table, quendal, work, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    io_floor = sys.argv[5] if len(sys.argv) > 5 else None
    rows, out = commands(table, quendal, work, io_floor)
    report = os.path.join(work, "time-v.txt")
    walls = {label: [] for label, _, _ in rows}
    cpus = {label: [] for label, _, _ in rows}
    peaks = {label: [] for label, _, _ in rows}
    for turn in range(runs + 1):
        for label, argv, sink in rows:
            wall, cpu, peak = run_once(argv, sink, out, report)
            if turn > 0:  # the first turn only warms up
                walls[label].append(wall)
                cpus[label].append(cpu)
                peaks[label].append(peak)

    size = os.path.getsize(table)
    records = record_count(table)
    median = {label: statistics.median(w) for label, w in walls.items()}

    def times(label, base):
        return "%.2f" % (median[label] / median[base]) if base in median else "-"

    print("table: %d records, %.1f MB; %d runs each after one warm-up; median (min-max)"
          % (records, size / 1e6, runs))
    head = "%-29s %24s %6s %6s %9s %8s %9s %8s %8s"
    print(head % ("command", "wall s", "CPU s", "MB/s", "records/s", "RSS MB", "x quendal",
                  "x floor", "x cat>OUT"))
    for label, _, _ in rows:
        w = walls[label]
        med = median[label]
        spread = "%.3f (%.3f-%.3f)" % (med, min(w), max(w))
        cpu = statistics.median(cpus[label])
        peak = statistics.median(peaks[label]) / 1024
        print(head % (label, spread, "%.2f" % cpu, "%.0f" % (size / 1e6 / med),
                      "%.0f" % (records / med), "%.1f" % peak, times(label, QUENDAL),
                      times(label, FLOOR), times(label, CAT_OUT)))
    summary(walls, cpus, peaks)


if __name__ == "__main__":
    main()
