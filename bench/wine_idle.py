#!/usr/bin/python3
"""Idle cost of wendle.exe waiting at the main menu under wine, and the sizes
of the three Windows programs.
Against it, the same prefix with a program that only blocks, for what wine
costs by itself.

The door runs a local session in a tmux pane (wine draws its console there)
in a wine prefix of its own. Once the menu shows, the CPU time of the door's
process, and of every process of the prefix (the door, wineserver, wine's
console and services), is taken over IDLE_SECONDS from /proc/PID/schedstat.
Usage: bench/wine_idle.py [BUILD_DIR]"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "win"))
sys.argv[1:2] = [os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(ROOT, "build")]

import winlib  # noqa: E402
from winlib import bblib  # noqa: E402

IDLE_SECONDS = 30
SETTLE_SECONDS = 15


def prefix_processes(prefix):
    """PIDs of the processes whose environment names the prefix."""
    pids = []
    needle = ("WINEPREFIX=" + prefix).encode() + b"\0"
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/environ" % name, "rb") as f:
                if needle in f.read() + b"\0":
                    pids.append(int(name))
        except OSError:
            continue
    return pids


def command(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return f.read().replace(b"\0", b" ").decode(errors="replace")
    except OSError:
        return ""


def cpu_seconds(pid):
    try:
        with open("/proc/%d/schedstat" % pid) as f:
            return int(f.read().split()[0]) / 1e9
    except OSError:
        return 0.0


def main():
    for exe in (winlib.WIN_WENDLE, winlib.WIN_WENDSET, winlib.WIN_WENDFEED):
        size = os.path.getsize(exe) if os.path.exists(exe) else None
        print("%-12s %s" % (os.path.basename(exe), "%d bytes" % size if size else "not built"))
    wine = winlib.Wine()
    demo = tempfile.mkdtemp(prefix="wendle-bench-")
    try:
        bblib.make_demo(demo)
        sysop = wine.sysop([winlib.WIN_WENDLE, "--drive=C:" + winlib.winpath(os.path.join(demo, "C")),
                            winlib.winpath(os.path.join(demo, "WENDLE.CFG")), "LOCAL", "ANSI"])
        try:
            sysop.wait_for("[Pause]", timeout=60)
            sysop.type(" ")
            sysop.wait_for("Please Enter Your Choice:")
            # A new prefix's services settle first.
            time.sleep(SETTLE_SECONDS)
            pids = prefix_processes(wine.prefix)
            door = [p for p in pids if "wendle.exe" in command(p)]
            before = {p: cpu_seconds(p) for p in pids}
            time.sleep(IDLE_SECONDS)
            used = {p: cpu_seconds(p) - before[p] for p in pids}
            door_cpu = sum(used[p] for p in door)
            print("door process: %.3f %% of a core over %d s" % (
                100 * door_cpu / IDLE_SECONDS, IDLE_SECONDS))
            print("all processes of the prefix: %.3f %% of a core" % (
                100 * sum(used.values()) / IDLE_SECONDS))
            for p in sorted(used, key=used.get, reverse=True)[:6]:
                print("  %6.3f %%  %s" % (100 * used[p] / IDLE_SECONDS, command(p)[:70]))
            sysop.type("Q")
            sysop.wait_exit(20)
        finally:
            sysop.close()
        # The same prefix with a program that only blocks (the test BBS
        # waiting in accept): what wine costs by itself.
        bbs = wine.sysop([winlib.TESTBBS, str(bblib.free_port()), winlib.winpath(demo), "x"])
        try:
            bbs.wait_for("waiting for a caller", timeout=60)
            time.sleep(SETTLE_SECONDS)
            pids = prefix_processes(wine.prefix)
            before = {p: cpu_seconds(p) for p in pids}
            time.sleep(IDLE_SECONDS)
            used = {p: cpu_seconds(p) - before[p] for p in pids}
            print("baseline, a blocked program instead of the door: %.3f %% of a core" % (
                100 * sum(used.values()) / IDLE_SECONDS))
            for p in sorted(used, key=used.get, reverse=True)[:3]:
                print("  %6.3f %%  %s" % (100 * used[p] / IDLE_SECONDS, command(p)[:70]))
        finally:
            bbs.close()
    finally:
        wine.close()
        shutil.rmtree(demo, ignore_errors=True)


if __name__ == "__main__":
    main()
