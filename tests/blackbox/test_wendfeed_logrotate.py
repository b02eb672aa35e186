"""wendfeed under the real logrotate, as a sysop lives it: binkd-style
appends (each line opened, written and closed, as binkd writes its log) keep
a log growing, with two sessions open at a time so that sessions straddle
the rotations; logrotate rotates it with Debian's binkd stanza (compress,
delaycompress, nocreate); wendfeed runs after each rotation and in two
loops at the same time, each with the logs as the shell lists them at that
moment (binkd*). At the end the history files must hold the same records as
one clean run over all the lines at once, and another run adds nothing.

Skipped (exit code 77) only when logrotate is not installed."""

import glob
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from collections import Counter

from bblib import WENDFEED, check, main

LOGROTATE = shutil.which("logrotate") or (
    "/usr/sbin/logrotate" if os.path.exists("/usr/sbin/logrotate") else None)
ENV = dict(os.environ, TZ="UTC")
HIS_RECORD = 102
SECONDS = 25  # how long binkd writes and logrotate rotates
ROTATE_EVERY = 1.5

# Debian's binkd package, /etc/logrotate.d/binkd, with the test's folder for
# /var/log/binkd and without its postrotate (a mail of binkdlogstat's report).
STANZA = """%s/binkd {
\trotate 4
\tweekly
\tdelaycompress
\tcompress
\tnocreate
\tmissingok
\tnotifempty
}
"""

MONTHS = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()


def stamp(t):
    """binkd's time of a line: day, month and time, no year."""
    g = time.gmtime(t)
    return "%02d %s %02d:%02d:%02d" % (g.tm_mday, MONTHS[g.tm_mon - 1], g.tm_hour, g.tm_min,
                                       g.tm_sec)


class Binkd:
    """Sessions written line by line to the log, as binkd writes them, and
    to a copy of all the lines."""

    def __init__(self, log, everything):
        self.log, self.everything = log, everything
        self.t = 1797724800  # 2026-12-20 00:00 UTC
        self.sessions = 0
        self.stop = threading.Event()

    def line(self, mark, pid, message):
        text = "%s %s [%d] %s\n" % (mark, stamp(self.t), pid, message)
        fd = os.open(self.log, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
        os.write(fd, text.encode())
        os.close(fd)
        with open(self.everything, "a") as f:
            f.write(text)

    def session(self, n):
        """The lines of session n: its first half, then (after another
        session's first half) its second."""
        pid = 1000 + n % 7
        node = "2:5020/%d@fidonet" % (n % 500 + 1)
        inbound = n % 3 != 0
        first = [("+", "incoming session with node%d.example [192.0.2.7]" % n if inbound
                  else "outgoing session with 192.0.2.9:24554"),
                 ("-", "SYS Station %d" % n)]
        second = [("+", "addr: " + node),
                  ("+", "done (%s %s, OK, S/R: %d/%d (%d/%d bytes))" % (
                      "from" if inbound else "to", node, n % 3, n % 2, n * 10, n * 7))]
        return pid, first, second

    def run(self):
        pending = None
        n = 0
        while not self.stop.is_set():
            pid, first, second = self.session(n)
            for mark, message in first:
                self.line(mark, pid, message)
            if pending:
                ppid, psecond = pending
                for mark, message in psecond:
                    self.line(mark, ppid, message)
                self.sessions += 1
            pending = (pid, second)
            self.t += 10
            n += 1
            time.sleep(0.002)
        if pending:
            for mark, message in pending[1]:
                self.line(mark, pending[0], message)
            self.sessions += 1


def feed(logdir, imdir, results):
    """A run with the logs as the shell lists them now."""
    logs = sorted(glob.glob(os.path.join(logdir, "binkd*")))
    if not logs:
        return
    r = subprocess.run([WENDFEED, "--binkd-log"] + logs + [imdir], env=ENV,
                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       timeout=120)
    results.append((r.returncode, r.stderr.decode(errors="replace")))


def records(path):
    with open(path, "rb") as f:
        data = f.read()
    check(len(data) % HIS_RECORD == 0, "%s holds whole records" % path)
    return sorted(data[i:i + HIS_RECORD] for i in range(HIS_RECORD, len(data), HIS_RECORD))


def test_rotations_during_and_between_runs_give_one_clean_runs_history():
    if not LOGROTATE:
        print("skip: logrotate is not installed")
        sys.exit(77)
    root = tempfile.mkdtemp(prefix="wendfeed-logrotate-")
    try:
        logdir, imdir, cleandir = (os.path.join(root, d) for d in ("log", "im", "clean"))
        for d in (logdir, imdir, cleandir):
            os.makedirs(d)
        conf = os.path.join(root, "binkd.logrotate")
        with open(conf, "w") as f:
            f.write(STANZA % logdir)
        os.chmod(conf, 0o644)
        everything = os.path.join(root, "all.log")
        binkd = Binkd(os.path.join(logdir, "binkd"), everything)
        results, stop = [], threading.Event()

        def loop():
            while not stop.is_set():
                feed(logdir, imdir, results)
                time.sleep(0.05)

        writer = threading.Thread(target=binkd.run, daemon=True)
        loops = [threading.Thread(target=loop, daemon=True) for _ in range(2)]
        writer.start()
        for t in loops:
            t.start()
        rotations = 0
        end = time.time() + SECONDS
        try:
            while time.time() < end:
                time.sleep(ROTATE_EVERY)
                r = subprocess.run([LOGROTATE, "-f", "-s", os.path.join(root, "logrotate.state"),
                                    conf], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                   timeout=60)
                check(r.returncode == 0, "logrotate: " + r.stdout.decode(errors="replace"))
                rotations += 1
                feed(logdir, imdir, results)  # a run between two rotations
        finally:
            binkd.stop.set()
            writer.join(timeout=60)
            stop.set()
            for t in loops:
                t.join(timeout=150)
        check(not writer.is_alive() and not any(t.is_alive() for t in loops),
              "the writer and the runs ended")
        feed(logdir, imdir, results)
        print("  %d sessions, %d rotations, %d runs, logs now: %s" % (
            binkd.sessions, rotations, len(results), " ".join(sorted(os.listdir(logdir)))))
        check(rotations >= 5, "logrotate rotated the log often enough")
        for code, err in results:
            # A compressed log caught while logrotate writes it is named and
            # read again by the next run; nothing else may fail.
            check(code == 0 or (code == 1 and ".gz" in err and "binkd's log" in err),
                  "wendfeed failed: exit %d: %s" % (code, err))
        last = []
        feed(logdir, imdir, last)
        check(last[0][0] == 0, "the last run went through: " + last[0][1])

        r = subprocess.run([WENDFEED, "--binkd-log", everything, cleandir], env=ENV,
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        check(r.returncode == 0, "the clean run: " + r.stderr.decode(errors="replace"))
        for name in ("INBOUND.HIS", "OUTBOUND.HIS"):
            got, want = records(os.path.join(imdir, name)), records(os.path.join(cleandir, name))
            outbound = (binkd.sessions + 2) // 3  # sessions 0, 3, 6...
            check(len(want) == (binkd.sessions - outbound if name == "INBOUND.HIS" else outbound),
                  "the clean run holds every session of %s" % name)
            more, missing = Counter(got) - Counter(want), Counter(want) - Counter(got)
            check(got == want, "%s: %d records, one clean run: %d (%d more, %d missing)" % (
                name, len(got), len(want), sum(more.values()), sum(missing.values())))
        with open(os.path.join(imdir, "LASTCALL.IM"), "rb") as a, \
                open(os.path.join(cleandir, "LASTCALL.IM"), "rb") as b:
            check(a.read() == b.read(), "LASTCALL.IM is that of one clean run")
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main([test_rotations_during_and_between_runs_give_one_clean_runs_history])
