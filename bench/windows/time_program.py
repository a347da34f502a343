#!/usr/bin/python3
"""Times the program end to end, the way a user runs it, for one or more builds
side by side in one run.

Each run starts the program in a fresh folder whose tasks.txt names in/ and
out/, with the inputs already in in/, and stops it once every input has been
renamed *.processed. Two moments are taken from outside by polling the
folders: out/ appearing (the program has started and read its task file; under
wine this is wine's own start) and the last rename. The figures per run:

  start   seconds from launch to out/ appearing
  work    seconds from out/ appearing to the last rename
  cpu     CPU seconds over the work (the process, and wineserver under wine)
  peak    the process's peak resident memory, MB

Builds run in turn, A B A B ..., and each figure is the median over the runs;
the ratio of each build's work to the first build's is taken pair by pair.

Usage: time_program.py [--runs N] [--copies N] --input FILE... --build NAME=COMMAND...
A COMMAND beginning with "wine " runs in the wine environment of the caller
(WINEPREFIX and the like); this script starts the server (`wineserver -f -p`),
so that its CPU time can be counted, and stops it at the end.
"""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """User + system CPU seconds of a live process (all its threads)."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
    except OSError:
        return 0.0
    return (int(fields[11]) + int(fields[12])) / TICK


def tail(work):
    with open(os.path.join(work, "program.log"), "rb") as log:
        return "; it printed: " + log.read()[-2000:].decode(errors="replace")


def run_once(command, inputs, copies, server_pid, patience):
    work = tempfile.mkdtemp(prefix="zarvane-bench-")
    try:
        source = os.path.join(work, "in")
        os.mkdir(source)
        names = []
        for path in inputs:
            stem, extension = os.path.splitext(os.path.basename(path))
            for i in range(copies):
                name = f"{stem}{i}{extension}" if copies > 1 else os.path.basename(path)
                shutil.copyfile(path, os.path.join(source, name))
                names.append(name)
        with open(os.path.join(work, "tasks.txt"), "w") as tasks:
            tasks.write("Bench | in | out | Kite847\n")
        out = os.path.join(work, "out")
        want = len(names)
        log = open(os.path.join(work, "program.log"), "wb")
        os.sync()
        # The program leaves files changed within the last 2 seconds for a later
        # cycle (still arriving): the copies come to rest first.
        time.sleep(2.1)

        launched = time.monotonic()
        child = subprocess.Popen(command, cwd=work, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        deadline = launched + patience
        try:
            while not os.path.isdir(out):
                if child.poll() is not None or time.monotonic() > deadline:
                    raise RuntimeError(f"{command[-1]}: no output folder (exit {child.returncode})" + tail(work))
                time.sleep(0.002)
            started = time.monotonic()
            cpu_started = cpu_seconds(child.pid) + (cpu_seconds(server_pid) if server_pid else 0)
            pause = 0.005 if want < 10 else 0.02
            while sum(name.endswith(".processed") for name in os.listdir(source)) < want:
                if child.poll() is not None or time.monotonic() > deadline:
                    raise RuntimeError(f"{command[-1]}: stopped before the last rename (exit {child.returncode})"
                                       + tail(work))
                time.sleep(pause)
            done = time.monotonic()
            cpu_done = cpu_seconds(child.pid) + (cpu_seconds(server_pid) if server_pid else 0)
            failed = sorted(set(os.listdir(out)) ^ {os.path.splitext(n)[0] + ".xlsx" for n in names})
            if failed:
                raise RuntimeError(f"{command[-1]}: outputs do not match the inputs: {failed[:5]}")
        finally:
            child.send_signal(signal.SIGTERM)
            try:
                _, _, usage = os.wait4(child.pid, 0)
            except ChildProcessError:
                usage = None
            log.close()
        return {
            "start": started - launched,
            "work": done - started,
            "cpu": cpu_done - cpu_started,
            "peak": usage.ru_maxrss / 1024 if usage else float("nan"),
        }
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--copies", type=int, default=1)
    parser.add_argument("--input", action="append", required=True)
    parser.add_argument("--build", action="append", required=True, help="NAME=COMMAND")
    parser.add_argument("--label", default="")
    parser.add_argument("--patience", type=float, default=600)
    args = parser.parse_args()
    # The program runs in a folder of its own: paths in the commands made absolute.
    builds = [(name, [os.path.abspath(w) if os.path.exists(w) else w for w in command.split()])
              for name, command in (b.split("=", 1) for b in args.build)]

    server = None
    if any(command[0] == "wine" for _, command in builds):
        # A server of our own, so that its CPU time can be read; the first
        # program creates the prefix if need be.
        server = subprocess.Popen(["wineserver", "-f", "-p"], stdin=subprocess.DEVNULL)
        subprocess.run(["wine", "cmd", "/c", "exit"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def run(command):
        return run_once(command, args.input, args.copies, server.pid if command[0] == "wine" else None,
                        args.patience)

    try:
        results = {name: [] for name, _ in builds}
        for _, command in builds:  # one untimed run each: caches, wine's first start
            run(command)
        for _ in range(args.runs):
            for name, command in builds:
                results[name].append(run(command))
    finally:
        if server:
            subprocess.run(["wineserver", "-k"], stderr=subprocess.DEVNULL)
            server.wait()

    files = len(args.input) * args.copies
    first = builds[0][0]
    label = args.label or ", ".join(os.path.basename(p) for p in args.input)
    print(f"{label}{f' x {args.copies}' if args.copies > 1 else ''}: median of {args.runs}")
    for name, _ in builds:
        runs = results[name]
        med = lambda key: statistics.median(r[key] for r in runs)
        line = (f"  {name:<8} start {med('start'):6.3f} s   work {med('work'):7.3f} s"
                f" (cpu {med('cpu'):7.3f} s)   peak {med('peak'):5.0f} MB")
        if files > 1:
            line += f"   {med('work') * 1000 / files:6.2f} ms per file (cpu {med('cpu') * 1000 / files:5.2f} ms)"
        if name != first:
            ratio = lambda key: statistics.median(r[key] / f[key] for r, f in zip(runs, results[first]))
            line += f"   x{ratio('work'):.2f} of {first} (cpu x{ratio('cpu'):.2f})"
        print(line, flush=True)


if __name__ == "__main__":
    sys.exit(main())
