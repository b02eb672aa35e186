#!/usr/bin/env python3
"""wendfeed's first run on years of binkd's text log against cat and zcat of
the same files.

Writes a busy hub's log of SESSIONS sessions (default 100,000) in binkd's
loglevel-4 form: inbound and outbound sessions, files both ways, failures,
two processes interleaved, the server's lines between them; split into the
current log, binkd.1 and three gzip-compressed predecessors (binkd.2.gz ..
binkd.4.gz) as Debian's logrotate leaves them. Then, best of 3 runs each, from a warm
page cache:

  cat    cat binkd binkd.1 >/dev/null; zcat binkd.*.gz >/dev/null
  feed   wendfeed --binkd-log binkd* IMDIR (a fresh IMDIR each run)

and the peak RSS of each (/usr/bin/time -f %M): for SESSIONS in five logs, a
tenth of it, twice SESSIONS in ten logs of the same size, and SESSIONS and
three times SESSIONS in one plain log that was never rotated (wendfeed
commits each log file, and each batch of 10,000 sessions of a long one, on
its own, so its memory follows neither the years nor the length of a log).

  bench/binkdlog.py [BUILD_DIR] [SESSIONS]
"""

import gzip
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
SESSIONS = int(sys.argv[2]) if len(sys.argv) > 2 else 100000
MONTHS = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()


def stamp(t):
    tm = time.gmtime(t)
    return "%02d %s %02d:%02d:%02d" % (tm.tm_mday, MONTHS[tm.tm_mon - 1], tm.tm_hour,
                                       tm.tm_min, tm.tm_sec)


def session_lines(rnd, t, pid, server):
    node = "2:%d/%d@fidonet" % (rnd.randint(5000, 5099), rnd.randint(1, 999))
    s = stamp(t)
    e = stamp(t + rnd.randint(1, 90))
    inbound = rnd.random() < 0.5
    failed = rnd.random() < 0.1
    out = []
    if inbound:
        out.append("- %s [%d] incoming from 192.0.2.%d (%d)" % (s, server, pid % 250, 40000 + pid % 9999))
        out.append("+ %s [%d] incoming session with node%d.example [192.0.2.%d]" % (s, pid, pid, pid % 250))
    else:
        out.append("+ %s [%d] call to %s" % (s, pid, node))
        out.append("  %s [%d] trying 192.0.2.9 [192.0.2.9]:24554..." % (s, pid))
        out.append("  %s [%d] connected" % (s, pid))
        out.append("+ %s [%d] outgoing session with 192.0.2.9:24554" % (s, pid))
    for line in ("SYS Some Node BBS number %d" % pid, "ZYZ Sysop %d" % pid,
                 "LOC Somewhere, Some Country", "NDL 115200,TCP,BINKP",
                 "TIME Sat, 26 Dec 2026 10:43:15 +0100", "VER binkd/1.1a-115/Linux binkp/1.1"):
        out.append("- %s [%d] %s" % (s, pid, line))
    out.append("+ %s [%d] addr: %s" % (s, pid, node))
    out.append("- %s [%d] OPT NDA EXTCMD CRYPT GZ" % (s, pid))
    out.append("+ %s [%d] Remote supports EXTCMD mode" % (s, pid))
    out.append("+ %s [%d] pwd protected session (MD5)" % (s, pid))
    nr, ns = (0, 0) if failed else (rnd.randint(0, 3), rnd.randint(0, 3))
    br = bs = 0
    for i in range(nr):
        n = rnd.randint(100, 200000)
        br += n
        out.append("- %s [%d] receiving %08x.pkt (%d byte(s), off 0)" % (e, pid, i, n))
        out.append("+ %s [%d] rcvd: %08x.pkt (%d, %d.00 CPS, %s)" % (e, pid, i, n, n, node))
    for i in range(ns):
        n = rnd.randint(100, 200000)
        bs += n
        out.append("+ %s [%d] sent: /var/spool/ftn/out/%08x.pkt (%d, %d.00 CPS, %s)" % (e, pid, i, n, n, node))
    if failed:
        out.append("? %s [%d] recv: connection closed by foreign host" % (e, pid))
    out.append("+ %s [%d] done (%s %s, %s, S/R: %d/%d (%d/%d bytes))" % (
        e, pid, "from" if inbound else "to", node, "failed" if failed else "OK", ns, nr, bs, br))
    out.append("  %s [%d] session closed, quitting..." % (e, pid))
    if inbound:
        out.append("  %s [%d] rc(%d)=0" % (e, server, pid))
    return out


def write_logs(d, sessions, parts):
    rnd = random.Random(19)
    t = time.time() - sessions * 600  # a session every ten minutes
    per = sessions // parts
    files = ["binkd.%d.gz" % k for k in range(parts - 1, 1, -1)] + ["binkd.1", "binkd"]
    if parts == 1:
        files = ["binkd"]  # one log of years, never rotated
    pid = 1000
    for k, name in enumerate(files):
        lines = ["", "  %s [999] BEGIN, binkd/1.1a-115/Linux -s /etc/binkd/binkd.conf" % stamp(t)]
        for i in range(per):
            # Two processes at once now and then: their lines interleave.
            a = session_lines(rnd, t, pid, 999)
            if i % 7 == 0:
                b = session_lines(rnd, t, pid + 1, 999)
                merged = []
                for j in range(max(len(a), len(b))):
                    merged += a[j:j + 1] + b[j:j + 1]
                lines += merged
                pid += 2
            else:
                lines += a
                pid += 1
            pid = 1000 + (pid - 1000) % 30000
            t += 600
        text = ("\n".join(lines) + "\n").encode()
        path = os.path.join(d, name)
        if name.endswith(".gz"):
            with gzip.open(path, "wb", compresslevel=6) as f:
                f.write(text)
        else:
            with open(path, "wb") as f:
                f.write(text)
        os.utime(path, (t, t))
    return [os.path.join(d, f) for f in files]


def timed(argv, shell=False):
    start = time.perf_counter()
    r = subprocess.run(["/usr/bin/time", "-f", "%M"] + (["sh", "-c", argv] if shell else argv),
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    took = time.perf_counter() - start
    if r.returncode != 0:
        raise SystemExit("failed: %s\n%s" % (argv, r.stderr.decode()))
    return took, int(r.stderr.decode().strip().split("\n")[-1])


def bench(sessions, parts):
    d = tempfile.mkdtemp(prefix="wendfeed-bench-")
    try:
        files = write_logs(d, sessions, parts)
        plain = [f for f in files if not f.endswith(".gz")]
        packed = [f for f in files if f.endswith(".gz")]
        size = sum(os.path.getsize(f) for f in files)
        raw = sum(os.path.getsize(f) for f in plain) + sum(
            len(gzip.open(f).read()) for f in packed)
        cat = "cat %s >/dev/null" % " ".join(plain)
        if packed:
            cat += " && zcat %s >/dev/null" % " ".join(packed)
        cats, feeds = [], []
        for i in range(3):
            cats.append(timed(cat, shell=True))
            im = os.path.join(d, "im%d" % i)
            os.makedirs(im)
            feeds.append(timed([os.path.join(BUILD, "wendfeed"), "--binkd-log"] + files + [im]))
        calls = sum(os.path.getsize(os.path.join(d, "im0", f)) // 102 - 1
                    for f in ("INBOUND.HIS", "OUTBOUND.HIS"))
        c, f = min(t for t, _ in cats), min(t for t, _ in feeds)
        print("sessions=%d logs=%d calls=%d files=%.1fMB uncompressed=%.1fMB cat+zcat=%.3fs wendfeed=%.3fs "
              "ratio=%.2f cat_rss=%dKB wendfeed_rss=%dKB" % (
                  sessions, parts, calls, size / 1e6, raw / 1e6, c, f, f / c,
                  max(m for _, m in cats), max(m for _, m in feeds)), flush=True)
    finally:
        shutil.rmtree(d, ignore_errors=True)


if __name__ == "__main__":
    bench(SESSIONS // 10, 5)
    bench(SESSIONS, 5)
    # Twice the logs of the same size: memory does not follow the years of logs.
    bench(SESSIONS * 2, 10)
    # One log of years, never rotated, and one three times as long: a long
    # log is committed in batches, so memory does not follow its length.
    bench(SESSIONS, 1)
    bench(SESSIONS * 3, 1)
