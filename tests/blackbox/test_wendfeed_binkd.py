"""wendfeed with the real mailer: two binkd nodes from Debian's package on
127.0.0.1, each with its own port, configuration, inbound and outbound folders,
fdinhist, fdouthist and binlog. Node A polls node B a few times: once with a
small file to send, once with nothing, once with a wrong password; a stray
connection closes before the handshake. wendfeed turns each node's files into
InterMail's files, and the door (LOCAL, in tmux) shows the calls in I, O, M
and R.

Skipped (exit code 77) only when binkd is not installed."""

import datetime
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

from bblib import BUILD, WENDLE, Sysop, check, free_port, main, make_demo

WENDFEED = os.path.join(BUILD, "wendfeed")
BINKD = shutil.which("binkd") or ("/usr/sbin/binkd" if os.path.exists("/usr/sbin/binkd") else None)
MENU = "Please Enter Your Choice:"
FILE_BYTES = 1234

NODES = {
    "a": {"addr": "2:5020/1", "sys": "Alpha Node BBS", "loc": "Alphaville, Testland"},
    "b": {"addr": "2:5020/2", "sys": "Beta Station", "loc": "Beta City"},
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

    def config(self, other, other_port, password, name="binkd.cfg"):
        n = NODES[self.name]
        path = os.path.join(self.dir, name)
        with open(path, "w") as f:
            f.write("\n".join([
                "domain fidonet %s 2" % os.path.join(self.dir, "outb"),
                "address %s@fidonet" % self.addr,
                'sysname "%s"' % n["sys"], 'location "%s"' % n["loc"],
                'sysop "Sysop %s"' % self.name.upper(), "nodeinfo 115200,TCP,BINKP",
                "log %s" % self.log, "loglevel 4", "conlog 0",
                "bindaddr 127.0.0.1", "iport %d" % self.port, "oport %d" % self.port,
                "pid-file %s" % os.path.join(self.dir, "binkd.pid"),
                "inbound %s" % os.path.join(self.dir, "inb"),
                "inbound-nonsecure %s" % os.path.join(self.dir, "inb"),
                "binlog %s" % self.binlog, "fdinhist %s" % self.his_in,
                "fdouthist %s" % self.his_out, "try 0",
                "node %s@fidonet 127.0.0.1:%d %s" % (NODES[other]["addr"], other_port, password),
                ""]))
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


if __name__ == "__main__":
    if BINKD is None:
        print("skip: binkd is not installed (Debian: apt-get install binkd)")
        sys.exit(77)
    main([test_two_binkd_nodes_through_wendfeed_into_the_door])
