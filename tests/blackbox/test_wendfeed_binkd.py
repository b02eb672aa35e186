"""wendfeed with the real mailer: two binkd nodes from Debian's package on
127.0.0.1, each with its own port, configuration, inbound and outbound folders,
fdinhist, fdouthist and binlog. Node A polls node B a few times: once with a
small file to send, once with nothing, once with a wrong password; a stray
connection closes before the handshake. wendfeed turns each node's files into
InterMail's files, and the door (LOCAL, in tmux) shows the calls in I, O, M
and R.

Then binkd's text log: three nodes at loglevel 4 and at 6 with the
FrontDoor-style files and the binary log on at the same time (files both
ways, an empty poll, a wrong password, a connection closed before the
handshake, two sessions at once, a refused call): wendfeed on the text log
alone, on the other files alone and on both gives the same InterMail files,
and the door shows them.

Skipped (exit code 77) only when binkd is not installed."""

import datetime
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

from bblib import Sysop, WENDFEED, WENDLE, check, free_port, main, make_demo

BINKD = shutil.which("binkd") or ("/usr/sbin/binkd" if os.path.exists("/usr/sbin/binkd") else None)
MENU = "Please Enter Your Choice:"
FILE_BYTES = 1234

NODES = {
    "a": {"addr": "2:5020/1", "sys": "Alpha Node BBS", "loc": "Alphaville, Testland"},
    "b": {"addr": "2:5020/2", "sys": "Beta Station", "loc": "Beta City"},
    "c": {"addr": "2:5020/3", "sys": "Gamma Point", "loc": "Gamma Bay"},
}


def noon_zone():
    """A POSIX time zone in which it is about noon now, so that no session of
    the test falls on another day than the door's today, and the times are
    not UTC's."""
    offset = 12 - datetime.datetime.utcnow().hour
    return "WFT%+d" % -offset, offset  # POSIX: the sign is west of UTC


class Node:
    def __init__(self, root, name, port, other, other_port, password):
        n = NODES[name]
        self.name, self.addr, self.port = name, n["addr"], port
        self.dir = os.path.join(root, name)
        for sub in ("inb", "outb", "log"):
            os.makedirs(os.path.join(self.dir, sub))
        self.his_in = os.path.join(self.dir, "in.his")
        self.his_out = os.path.join(self.dir, "out.his")
        self.binlog = os.path.join(self.dir, "binkd.sts")
        self.log = os.path.join(self.dir, "log", "binkd.log")
        self.cfg = self.config(other, other_port, password)

    def config(self, other, other_port, password, name="binkd.cfg", loglevel=4, extra=()):
        n = NODES[self.name]
        path = os.path.join(self.dir, name)
        with open(path, "w") as f:
            f.write("\n".join([
                "domain fidonet %s 2" % os.path.join(self.dir, "outb"),
                "address %s@fidonet" % self.addr,
                'sysname "%s"' % n["sys"], 'location "%s"' % n["loc"],
                'sysop "Sysop %s"' % self.name.upper(), "nodeinfo 115200,TCP,BINKP",
                "log %s" % self.log, "loglevel %d" % loglevel, "conlog 0",
                "bindaddr 127.0.0.1", "iport %d" % self.port, "oport %d" % self.port,
                "pid-file %s" % os.path.join(self.dir, "binkd.pid"),
                "inbound %s" % os.path.join(self.dir, "inb"),
                "inbound-nonsecure %s" % os.path.join(self.dir, "inb"),
                "binlog %s" % self.binlog, "fdinhist %s" % self.his_in,
                "fdouthist %s" % self.his_out, "try 0",
                "node %s@fidonet 127.0.0.1:%d %s" % (NODES[other]["addr"], other_port, password),
                ] + list(extra) + [""]))
        return path

    def outbound_flo(self, other):
        # 2:5020/2 in the zone's own outbound: net 5020 = 0x139c, node 2.
        node = int(NODES[other]["addr"].split("/")[1])
        return os.path.join(self.dir, "outb", "139c%04x.flo" % node)


def run(argv, env, timeout=60):
    r = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       timeout=timeout)
    return r.returncode, r.stdout.decode(errors="replace"), r.stderr.decode(errors="replace")


def wait_log(path, needle, timeout=15):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if os.path.exists(path) and needle in open(path, errors="replace").read():
            return
        time.sleep(0.05)
    raise AssertionError("binkd never logged %r in %s" % (needle, path))


class Door:
    """The door in tmux on an InterMail directory that wendfeed filled."""

    def __init__(self, root, name, env):
        self.dir = os.path.join(root, "door-" + name)
        make_demo(self.dir, "--inbound", "0", "--outbound", "0", "--local")
        self.im = os.path.join(self.dir, "C", "IM")
        for f in os.listdir(self.im):
            os.remove(os.path.join(self.im, f))
        self.env = env

    def open(self):
        self.sysop = Sysop([WENDLE, "--drive=C:" + os.path.join(self.dir, "C"),
                            os.path.join(self.dir, "WENDLE.CFG"), "LOCAL"], env=self.env)
        self.sysop.wait_for("[Pause]", timeout=15)
        self.sysop.type(" ")
        self.sysop.wait_for(MENU)

    def show(self, key, needle):
        self.sysop.type(key)
        self.sysop.wait_for(needle)
        self.sysop.wait_for("[Pause]")
        return self.sysop.text()

    def back(self):
        self.sysop.type(" ")
        self.sysop.wait_for(MENU)

    def close(self):
        self.sysop.type("q")
        code = self.sysop.wait_exit(10)
        self.sysop.close()
        check(code == 0, "door exit code %d" % code)


def row_value(screen, label):
    for line in screen.split("\n"):
        if line.startswith(label):
            return line[len(label):].strip(" :")
    raise AssertionError("no row %r on:\n%s" % (label, screen))


def calls_on(screen, heading):
    return [line for line in screen.split("\n") if line.startswith(heading)]


def test_two_binkd_nodes_through_wendfeed_into_the_door():
    root = tempfile.mkdtemp(prefix="wendfeed-binkd-")
    zone, offset = noon_zone()
    env = dict(os.environ, TZ=zone)
    server = None
    try:
        pa, pb = free_port(), free_port()
        a = Node(root, "a", pa, "b", pb, "secret")
        b = Node(root, "b", pb, "a", pa, "secret")
        bad = a.config("b", pb, "wrongpw", "bad.cfg")
        server = subprocess.Popen([BINKD, "-s", b.cfg], env=env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        wait_log(b.log, "servmgr listen on")

        payload = os.path.join(root, "hello.txt")
        with open(payload, "wb") as f:
            f.write(b"x" * FILE_BYTES)
        with open(a.outbound_flo("b"), "w") as f:
            f.write(payload + "\n")
        doors = {n.name: Door(root, n.name, env) for n in (a, b)}

        def feed(node):
            argv = [WENDFEED, "--fdinhist", node.his_in, "--fdouthist", node.his_out,
                    "--binlog", node.binlog, doors[node.name].im]
            code, out, err = run(argv, env)
            check(code == 0 and out == "" and err == "", "wendfeed exit %d: %s" % (code, err))

        def im_files(node):
            im = doors[node.name].im
            return {f: open(os.path.join(im, f), "rb").read() for f in os.listdir(im)}

        before = int(time.time())
        # 1: with the file; then wendfeed on both nodes; 2: nothing to send;
        # 3: a wrong password.
        for i, cfg in enumerate((a.cfg, a.cfg, bad)):
            code, _, err = run([BINKD, "-p", "-P", NODES["b"]["addr"], cfg], env, timeout=30)
            check(code == 0, "binkd poll exit %d: %s" % (code, err))
            if i == 0:
                feed(a)
                feed(b)
        # 4: a connection that closes before the handshake.
        socket.create_connection(("127.0.0.1", pb)).close()
        deadline = time.time() + 10
        while time.time() < deadline and os.path.getsize(b.binlog) < 4 * 28:
            time.sleep(0.05)
        check(os.path.getsize(b.binlog) == 4 * 28, "node B's binlog has four sessions")
        check(os.path.getsize(a.his_out) == 3 * 116, "node A's fdouthist has three sessions")
        check(os.path.getsize(b.his_in) == 3 * 116, "node B's fdinhist has three sessions")
        check(not os.path.exists(a.his_in) and not os.path.exists(b.his_out),
              "no session the other way")

        # The rest of the sessions, then a run with nothing new.
        for node in (a, b):
            feed(node)
            once = im_files(node)
            feed(node)
            check(im_files(node) == once, "a run with nothing new changes nothing")
            check(len(once["INBOUND.HIS" if node is b else "OUTBOUND.HIS"]) == (1 + 3) * 102,
                  "an empty first record and three calls in node %s's history" % node.name)

        # The calls' local time as binkd and the door see it.
        local = datetime.datetime.utcfromtimestamp(before + offset * 3600)
        date = local.strftime("%m-%d-") + str(local.year - 1900)

        # Node B: three inbound calls from node A, the first with the file.
        door = doors["b"]
        door.open()
        screen = door.show("I", "From: ")
        calls = calls_on(screen, "From: ")
        check(len(calls) == 3, "three inbound calls on B:\n" + screen)
        for c in calls:
            check(c.startswith("From: Alpha Node BBS") and c[39:].startswith("2:5020/1"),
                  "name and address at column 40: %r" % c)
        check(screen.count("Alphaville, Testland") == 3, "the location on each call")
        hours = [local.strftime("%H:"), (local + datetime.timedelta(hours=1)).strftime("%H:")]
        stamps = [line[len(date) + 1:len(date) + 4] for line in screen.split("\n")
                  if line.startswith(date + " ")]
        check(len(stamps) == 3 and all(h in hours for h in stamps),
              "the local date %s and hour %s on each call:\n%s" % (date, hours[0], screen))
        check("Bytes Received: %d" % FILE_BYTES in screen, "the file's bytes:\n" + screen)
        door.back()
        screen = door.show("M", "From: ")
        check("From: Alpha Node BBS" in screen and "2:5020/1" in screen, "last inbound:\n" + screen)
        check(local.strftime("%m/%d/") + str(local.year - 1900) in screen, "its date:\n" + screen)
        door.back()
        screen = door.show("R", "Today's InterMail Activity")
        for label, value in (("Inbound Mail Calls", "3"), ("Outbound Mail Calls", "0"),
                             ("Completed Sessions", "2"), ("Failed Sessions", "2"),
                             ("Total Sessions", "4"), ("Number of Files Rcvd", "1"),
                             ("Number of Files Sent", "0"), ("Total Bytes Rcvd", str(FILE_BYTES)),
                             ("Total Bytes Sent", "0")):
            check(row_value(screen, label) == value,
                  "%s: %r on B:\n%s" % (label, row_value(screen, label), screen))
        door.back()
        door.close()

        # Node A: three outbound calls to node B.
        door = doors["a"]
        door.open()
        screen = door.show("O", "To  : ")
        calls = calls_on(screen, "To  : ")
        check(len(calls) == 3, "three outbound calls on A:\n" + screen)
        for c in calls:
            check(c.startswith("To  : Beta Station") and c[39:].startswith("2:5020/2"),
                  "name and address: %r" % c)
        check(screen.count("Beta City") == 3, "the location on each call")
        check("Bytes Sent              : %d" % FILE_BYTES in screen, "the bytes sent:\n" + screen)
        door.back()
        screen = door.show("I", "No inbound calls")
        door.back()
        screen = door.show("M", "To  : ")
        check("To  : Beta Station" in screen and "2:5020/2" in screen, "last outbound:\n" + screen)
        door.back()
        screen = door.show("R", "Today's InterMail Activity")
        for label, value in (("Inbound Mail Calls", "0"), ("Outbound Mail Calls", "3"),
                             ("Completed Sessions", "2"), ("Failed Sessions", "1"),
                             ("Number of Files Sent", "1"), ("Total Bytes Sent", str(FILE_BYTES)),
                             ("Total Bytes Rcvd", "0")):
            check(row_value(screen, label) == value,
                  "%s: %r on A:\n%s" % (label, row_value(screen, label), screen))
        door.back()
        door.close()
    finally:
        if server is not None:
            server.terminate()
            try:
                server.wait(10)
            except subprocess.TimeoutExpired:
                server.kill()
        shutil.rmtree(root, ignore_errors=True)



def history_records(path):
    """The records of an InterMail history file, each as (time, rest): the
    start as a datetime and the length, then every other byte."""
    data = open(path, "rb").read()
    out = []
    for at in range(0, len(data) - len(data) % 102, 102):
        r = data[at:at + 102]
        y, mo, d, h, mi, sec = struct.unpack_from("<6H", r, 0)
        when = datetime.datetime(y, mo, d, h, mi, sec) if y else None
        length = struct.unpack_from("<H", r, 90)[0]
        out.append((when, length, r[12:90] + r[92:]))
    return out


def same_history(a, b):
    """Equal records; binkd takes a session's times a moment before it logs
    them, so the times of the two may differ by a second."""
    ra, rb = history_records(a), history_records(b)
    if len(ra) != len(rb):
        return False
    for (ta, la, xa), (tb, lb, xb) in zip(ra, rb):
        if xa != xb or abs(la - lb) > 1 or (ta is None) != (tb is None):
            return False
        if ta is not None and abs((ta - tb).total_seconds()) > 1:
            return False
    return True


def same_lastcall(a, b):
    da, db = open(a, "rb").read(), open(b, "rb").read()
    if len(da) != len(db):
        return False
    for at in (80, 164):  # the last calls' times, seconds since 1970
        ta, tb = struct.unpack_from("<i", da, at)[0], struct.unpack_from("<i", db, at)[0]
        if abs(ta - tb) > 1:
            return False
        da, db = da[:at] + da[at + 4:], db[:at] + db[at + 4:]
        da, db = da[:at] + b"\0" * 4 + da[at:], db[:at] + b"\0" * 4 + db[at:]
    return da == db


def interleaved(log, pids):
    """True when the sessions of the two pids overlap in the log."""
    lines = [l for l in open(log, errors="replace").read().split("\n")]
    first = {p: next(i for i, l in enumerate(lines) if "[%d] " % p in l) for p in pids}
    last = {p: max(i for i, l in enumerate(lines) if "[%d] done (" % p in l) for p in pids}
    a, b = pids
    return first[b] < last[a] and first[a] < last[b]


def session_pids(log):
    return [int(l.split("[")[1].split("]")[0]) for l in open(log, errors="replace")
            if "] incoming session with " in l]


def text_log_against_the_other_sources(loglevel):
    root = tempfile.mkdtemp(prefix="wendfeed-binkd-log-")
    zone, _ = noon_zone()
    env = dict(os.environ, TZ=zone)
    server = None
    try:
        pa, pb, pc = free_port(), free_port(), free_port()
        a = Node(root, "a", pa, "b", pb, "secret")
        b = Node(root, "b", pb, "a", pa, "secret")
        c = Node(root, "c", pc, "b", pb, "secret")
        a.config("b", pb, "secret", loglevel=loglevel)
        c.config("b", pb, "secret", loglevel=loglevel)
        b.config("a", pa, "secret", loglevel=loglevel,
                 extra=["node %s@fidonet 127.0.0.1:%d secret" % (NODES["c"]["addr"], pc)])
        bad = a.config("b", pb, "wrongpw", "bad.cfg", loglevel=loglevel)
        server = subprocess.Popen([BINKD, "-s", b.cfg], env=env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        wait_log(b.log, "servmgr listen on")

        def payload(name, size):
            path = os.path.join(root, name)
            with open(path, "wb") as f:
                f.write(os.urandom(size))
            return path

        def poll(cfg, wait=True):
            p = subprocess.Popen([BINKD, "-p", "-P", NODES["b"]["addr"], cfg], env=env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if wait:
                check(p.wait(30) == 0, "binkd poll")
            return p

        # Files both ways, an empty poll, a wrong password, a connection that
        # closes before the handshake.
        with open(a.outbound_flo("b"), "w") as f:
            f.write(payload("to-b.txt", FILE_BYTES) + "\n")
        with open(b.outbound_flo("a"), "w") as f:
            f.write(payload("to-a.txt", 777) + "\n")
        poll(a.cfg)
        poll(a.cfg)
        poll(bad)
        socket.create_connection(("127.0.0.1", pb)).close()
        wait_log(b.log, "done (?, failed")
        # Two sessions at once: A and C each send B a larger file.
        for attempt in range(5):
            for node, name in ((a, "a-big"), (c, "c-big")):
                with open(node.outbound_flo("b"), "w") as f:
                    f.write(payload(name + str(attempt), 4 << 20) + "\n")
            both = [poll(a.cfg, wait=False), poll(c.cfg, wait=False)]
            for p in both:
                check(p.wait(60) == 0, "binkd poll")
            pids = session_pids(b.log)[-2:]
            if interleaved(b.log, pids):
                break
        else:
            raise AssertionError("two sessions never overlapped in node B's log")
        big = 2 * (attempt + 1)  # sessions with the larger files
        server.terminate()
        server.wait(10)
        server = None
        # A refused connection: binkd logs the call and its failure, and
        # writes no session.
        poll(a.cfg)
        check("failed: Connection refused" in open(a.log).read(), "a refused call in A's log")

        for node in (a, b, c):
            dirs = {}
            for kind, argv in (
                    ("log", ["--binkd-log", node.log]),
                    ("files", ["--fdinhist", node.his_in, "--fdouthist", node.his_out,
                               "--binlog", node.binlog]),
                    ("both", ["--fdinhist", node.his_in, "--fdouthist", node.his_out,
                              "--binlog", node.binlog, "--binkd-log", node.log])):
                im = os.path.join(root, "im-%s-%s" % (node.name, kind))
                os.makedirs(im)
                code, out, err = run([WENDFEED] + argv + [im], env)
                check(code == 0 and out == "" and err == "",
                      "wendfeed %s on %s: exit %d: %s" % (kind, node.name, code, err))
                dirs[kind] = im
            for kind in ("log", "both"):
                for f in ("INBOUND.HIS", "OUTBOUND.HIS"):
                    check(same_history(os.path.join(dirs[kind], f), os.path.join(dirs["files"], f)),
                          "%s of node %s from %s as from binkd's files" % (f, node.name, kind))
                check(same_lastcall(os.path.join(dirs[kind], "LASTCALL.IM"),
                                    os.path.join(dirs["files"], "LASTCALL.IM")),
                      "LASTCALL.IM of node %s from %s as from binkd's files" % (node.name, kind))
            # Something to compare: B's history has each inbound session.
            if node is b:
                # The file, the empty poll, the wrong password and the large
                # files; the closed connection gave no address.
                calls = 3 + big
                check(len(history_records(os.path.join(dirs["log"], "INBOUND.HIS"))) == 1 + calls,
                      "%d inbound calls on B" % calls)
                last = open(os.path.join(dirs["log"], "LASTCALL.IM"), "rb").read()
                inb, outb, human, frx, ftx, ok, failed = struct.unpack_from("<7H", last, 168)
                got = (inb, outb, ok, failed, frx, ftx)
                check(got == (calls, 0, 2 + big, 2, 1 + big, 1), "B's counters: %r" % (got,))
                door_dir = dirs["log"]
        # The door shows what the text log gave.
        door = Door(root, "log", env)
        for f in ("INBOUND.HIS", "OUTBOUND.HIS", "LASTCALL.IM"):
            shutil.copy(os.path.join(door_dir, f), door.im)
        door.open()
        # The list's pages, each up to its pause, to the menu again.
        screen = door.show("I", "From: ")
        calls = calls_on(screen, "From: ")
        for _ in range(10):
            before = door.sysop.text()
            door.sysop.type(" ")
            deadline = time.time() + 10
            page = before
            while time.time() < deadline and (page == before or not (
                    MENU in page or "[Pause]" in page)):
                time.sleep(0.05)
                page = door.sysop.text()
            check(page != before, "the next page or the menu:\n" + page)
            if MENU in page:
                break
            door.sysop.wait_for("[Pause]")
            calls += calls_on(door.sysop.text(), "From: ")
        check(len(calls) == 3 + big and sum("Gamma Point" in l for l in calls) == big // 2,
              "the inbound calls, from A and C:\n" + screen)
        screen = door.show("R", "Today's InterMail Activity")
        check(row_value(screen, "Failed Sessions") == "2", "failed sessions:\n" + screen)
        door.back()
        door.close()
    finally:
        if server is not None:
            server.terminate()
            try:
                server.wait(10)
            except subprocess.TimeoutExpired:
                server.kill()
        shutil.rmtree(root, ignore_errors=True)


def test_the_text_log_at_loglevel_4_gives_what_binkds_files_give():
    text_log_against_the_other_sources(4)


def test_the_text_log_at_loglevel_6_gives_what_binkds_files_give():
    text_log_against_the_other_sources(6)


if __name__ == "__main__":
    if BINKD is None:
        print("skip: binkd is not installed (Debian: apt-get install binkd)")
        sys.exit(77)
    main([test_two_binkd_nodes_through_wendfeed_into_the_door,
          test_the_text_log_at_loglevel_4_gives_what_binkds_files_give,
          test_the_text_log_at_loglevel_6_gives_what_binkds_files_give])
