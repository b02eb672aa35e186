#!/usr/bin/python3
"""Many doors at once on one machine.

Starts N doors (default 50), each on a line of its own on 127.0.0.1 (half
telnet-listen, half tcp-listen) with its own DORINFO1.DEF (board "Load Board
NN") and a pty as the sysop's terminal, and N scripted callers (threads, each a
keeping the bytes it gets) that walk every report and a chat (the sysop's F10 on the
door's pty, a line from each side, F10 again) and quit. Before that one door
runs the same walk alone: its caller's bytes are the reference. Reports:
- every session complete and correct: each caller got exactly the reference
  bytes with its own board's number in them (so no cross-talk), all exit 0;
- the doors' total CPU (from /proc/PID/schedstat, in nanoseconds) while all N
  wait at the menu, and while they work.
Bounded: N doors, every wait has a timeout, the whole run at most LIMIT s.
Usage: bench/load.py [BUILD_DIR] [--doors N] [--idle SECONDS]"""

import argparse
import fcntl
import os
import pty
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "blackbox"))
sys.argv_saved = list(sys.argv)
sys.argv = sys.argv[:1]  # bblib reads a build folder from argv
import bblib  # noqa: E402
from bblib import Caller, free_port, write_dorinfo  # noqa: E402

MENU = b"Please Enter Your Choice:"
F10 = b"\x1b[21~"
REPORTS = (("i", b"From: "), ("o", b"To  : "), ("m", b"To  : "),
           ("r", b"Today's InterMail Activity"), ("a", b"From: "), ("b", b"To  : "),
           ("c", b"Yesterday's InterMail Activity"), ("\\", b"Running On"))
LIMIT = 600


def schedstat_ns(pid):
    try:
        with open("/proc/%d/schedstat" % pid) as f:
            return int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        return 0


class Door:
    def __init__(self, wendle, demo_dir, n, telnet):
        self.n = n
        self.name = "Load Board %02d" % n
        self.telnet = telnet
        drive = os.path.join(demo_dir, "doors", "%02d" % n)
        os.makedirs(os.path.join(drive, "BBS"))
        os.symlink(os.path.join(demo_dir, "C", "IM"), os.path.join(drive, "IM"))
        write_dorinfo(os.path.join(drive, "BBS", "DORINFO1.DEF"), graphics="1",
                      lines=[self.name, "Sam", "Sysop", "COM1", "2400 BAUD,N,8,1", "0",
                             "Caller", "%02d" % n, "Springfield", "1", "100", "60"])
        self.port = free_port()
        kind = "telnet-listen" if telnet else "tcp-listen"
        self.master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        env = dict(os.environ, TERM="xterm")
        self.proc = subprocess.Popen(
            [wendle, "--drive=C:" + drive, os.path.join(demo_dir, "WENDLE.CFG"),
             "--com1=%s:127.0.0.1:%d" % (kind, self.port)],
            stdin=slave, stdout=slave, stderr=subprocess.DEVNULL, env=env,
            start_new_session=True)
        os.close(slave)
        self.caller = None
        self.error = None

    def sysop_keys(self, data):
        os.write(self.master, data)


class PtyDrain(threading.Thread):
    """Reads the sysop's terminals so that no door waits on a full pty."""

    def __init__(self, doors):
        super().__init__(daemon=True)
        self.doors = doors
        self.stop = False

    def run(self):
        while not self.stop:
            fds = [d.master for d in self.doors if d.master is not None]
            if not fds:
                time.sleep(0.1)
                continue
            r, _, _ = select.select(fds, [], [], 0.2)
            for fd in r:
                try:
                    os.read(fd, 65536)
                except OSError:
                    for d in self.doors:
                        if d.master == fd:
                            d.master = None


class RawCaller(Caller):
    """A caller that keeps the door's bytes only: 50 terminal emulators in one
    Python process would be slower than the 50 doors they measure. Waits look
    for bytes that arrived after the last mark, so every prompt is answered
    exactly once."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.mark = 0

    def _feed(self, data):
        if self.telnet:
            data = self._filter_telnet(data)
        self.raw += data

    def expect(self, *needles, timeout=30.0):
        """Waits for the first of the needles after the mark; moves the mark
        past it and returns it."""
        deadline = time.time() + timeout
        while True:
            found = [(self.raw.find(n, self.mark), n) for n in needles]
            found = [(i, n) for i, n in found if i >= 0]
            if found:
                i, n = min(found)
                self.mark = i + len(n)
                return n
            if self.closed or time.time() > deadline:
                raise bblib.Failure("caller never got %r; last bytes %r"
                                    % (needles, bytes(self.raw[-300:])))
            self.pump(0.05)


def page_through(caller):
    """A key at every pause prompt until the menu is back."""
    while caller.expect(b"[Pause]", MENU) == b"[Pause]":
        caller.send(" ")


def connect(door):
    door.caller = RawCaller(door.port, telnet=door.telnet, timeout=30)
    c = door.caller
    c.expect(b"[Pause]", timeout=60)
    c.send(" ")
    c.expect(MENU)


def walk(door):
    """Every report, then a chat, then Q."""
    c = door.caller
    try:
        for key, expect in REPORTS:
            c.send(key)
            c.expect(expect)
            page_through(c)
        door.sysop_keys(F10)
        c.expect(b"Entering Chat Mode")
        c.send("caller %02d says hi\r" % door.n)
        c.expect(b"caller %02d says hi" % door.n)
        door.sysop_keys(b"sysop %02d here\r" % door.n)
        c.expect(b"sysop %02d here" % door.n)
        door.sysop_keys(F10)
        c.expect(b"Exiting Chat Mode")
        c.expect(MENU)
        c.send("q")
        c.wait_closed(30)
    except Exception as e:  # noqa: BLE001 - reported per door
        door.error = str(e)[:300]


def normalised(door):
    """The caller's bytes with the door's own number made neutral."""
    data = bytes(door.caller.raw)
    for pattern in (b"Load Board %02d", b"caller %02d says", b"sysop %02d here"):
        data = data.replace(pattern % door.n, pattern.replace(b"%02d", b"NN"))
    return data


def start(wendle, demo_dir, numbers, telnet_of):
    return [Door(wendle, demo_dir, n, telnet_of(n)) for n in numbers]


def run_all(doors, fn):
    threads = [threading.Thread(target=fn, args=(d,), daemon=True) for d in doors]
    for t in threads:
        t.start()
    for t in threads:
        t.join(LIMIT)


def cpu_total(doors):
    return sum(schedstat_ns(d.proc.pid) for d in doors)


def finish(doors):
    codes = []
    for d in doors:
        try:
            codes.append(d.proc.wait(30))
        except subprocess.TimeoutExpired:
            d.proc.kill()
            codes.append(d.proc.wait())
    return codes


def main():
    p = argparse.ArgumentParser()
    p.add_argument("build", nargs="?", default=os.path.join(ROOT, "build"))
    p.add_argument("--doors", type=int, default=50)
    p.add_argument("--idle", type=float, default=10.0, help="seconds of the idle measurement")
    args = p.parse_args(sys.argv_saved[1:])
    wendle = os.path.join(os.path.abspath(args.build), "wendle")
    demo_dir = tempfile.mkdtemp(prefix="wendle-load-")
    subprocess.run([sys.executable, os.path.join(ROOT, "tools", "mkdemo.py"), demo_dir],
                   check=True, stdout=subprocess.DEVNULL)
    started = time.time()
    all_doors = []
    try:
        # The reference: one door alone.
        ref = start(wendle, demo_dir, [0], lambda n: False)
        all_doors += ref
        drain = PtyDrain(all_doors)
        drain.start()
        connect(ref[0])
        walk(ref[0])
        if ref[0].error or finish(ref) != [0]:
            raise SystemExit("the reference session failed: %s" % ref[0].error)
        reference = normalised(ref[0])

        numbers = list(range(1, args.doors + 1))
        doors = start(wendle, demo_dir, numbers, lambda n: n % 2 == 1)
        all_doors += doors
        drain.doors = all_doors
        run_all(doors, lambda d: connect(d) if d.error is None else None)
        not_at_menu = [d.n for d in doors if d.caller is None or MENU not in d.caller.raw]

        # All at the menu: the idle cost.
        time.sleep(2)
        t0, c0 = time.monotonic(), cpu_total(doors)
        time.sleep(args.idle)
        t1, c1 = time.monotonic(), cpu_total(doors)
        idle_pct = 100.0 * (c1 - c0) / 1e9 / (t1 - t0)

        # All at work.
        t2, c2 = time.monotonic(), cpu_total(doors)
        run_all(doors, walk)
        t3 = time.monotonic()
        c3 = cpu_total(doors)  # before the exits take the processes away
        codes = finish(doors)
        work_cpu = (c3 - c2) / 1e9
        work_pct = 100.0 * work_cpu / (t3 - t2)

        wrong = [d.n for d in doors if d.error is None and normalised(d) != reference]
        failed = [(d.n, d.error) for d in doors if d.error]
        bad_exit = [(d.n, c) for d, c in zip(doors, codes) if c != 0]
        telnet = sum(1 for d in doors if d.telnet)
        print("doors: %d (%d telnet-listen, %d tcp-listen), each with a pty console"
              % (len(doors), telnet, len(doors) - telnet))
        print("reference session: %d bytes to the caller" % len(reference))
        print("sessions complete and byte-identical to the reference: %d of %d"
              % (len(doors) - len(wrong) - len(failed), len(doors)))
        print("exit code 0: %d of %d" % (codes.count(0), len(codes)))
        print("idle at the menu: %.2f %% of one core in total (%.3f %% per door) over %.0f s"
              % (idle_pct, idle_pct / len(doors), t1 - t0))
        print("at work: %.2f CPU seconds in %.1f s, %.1f %% of one core on average"
              % (work_cpu, t3 - t2, work_pct))
        print("whole run: %.0f s" % (time.time() - started))
        for n in not_at_menu:
            print("door %02d: no menu after the start" % n)
        for n, e in failed:
            print("door %02d: %s" % (n, e))
        for n in wrong:
            got = normalised(doors[n - 1])
            at = next((i for i in range(min(len(got), len(reference))) if got[i] != reference[i]),
                      min(len(got), len(reference)))
            print("door %02d: the caller's bytes differ from the reference at byte %d of %d:"
                  " %r instead of %r" % (n, at, len(got), got[max(0, at - 40):at + 40],
                                         reference[max(0, at - 40):at + 40]))
        for n, c in bad_exit:
            print("door %02d: exit code %d" % (n, c))
        ok = not (wrong or failed or bad_exit or not_at_menu)
        print("RESULT: " + ("all correct" if ok else "FAILURES"))
        sys.exit(0 if ok else 1)
    finally:
        for d in all_doors:
            if d.proc.poll() is None:
                d.proc.kill()
                d.proc.wait()
        shutil.rmtree(demo_dir, ignore_errors=True)


if __name__ == "__main__":
    main()
