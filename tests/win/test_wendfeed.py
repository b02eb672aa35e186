"""wendfeed.exe under wine on the files that Debian's binkd wrote: two nodes
on 127.0.0.1 (tests/blackbox/test_wendfeed_binkd.py), node A polling node B
with a file, with nothing, with a wrong password, and a stray connection.
wendfeed.exe turns each node's fdinhist, fdouthist and binlog into the same
INBOUND.HIS, OUTBOUND.HIS and LASTCALL.IM as the Linux wendfeed, in two runs
(the second with the rest of the sessions), and a run with nothing new
changes nothing; binkd's text log with CR LF line ends gives what the
Linux wendfeed makes of the same log. Skipped (77) without binkd."""

import os
import shutil
import socket
import sys
import tempfile
import time

from winlib import bblib  # noqa: I100 - winlib puts bblib on the path
from winlib import SKIPPED, WIN_WENDFEED, check, main, winpath
import test_wendfeed_binkd as binkd  # noqa: E402 - from tests/blackbox, on the path

IM_FILES = ("INBOUND.HIS", "OUTBOUND.HIS", "LASTCALL.IM")


def test_same_files_as_the_linux_wendfeed(wine):
    root = tempfile.mkdtemp(prefix="wendfeed-win-")
    zone, _ = binkd.noon_zone()
    env = dict(os.environ, TZ=zone)
    server = None
    try:
        pa, pb = bblib.free_port(), bblib.free_port()
        a = binkd.Node(root, "a", pa, "b", pb, "secret")
        b = binkd.Node(root, "b", pb, "a", pa, "secret")
        bad = a.config("b", pb, "wrongpw", "bad.cfg")
        server = binkd.subprocess.Popen([binkd.BINKD, "-s", b.cfg], env=env,
                                        stdout=binkd.subprocess.DEVNULL,
                                        stderr=binkd.subprocess.DEVNULL)
        binkd.wait_log(b.log, "servmgr listen on")
        payload = os.path.join(root, "hello.txt")
        with open(payload, "wb") as f:
            f.write(b"x" * binkd.FILE_BYTES)
        with open(a.outbound_flo("b"), "w") as f:
            f.write(payload + "\n")
        ims = {}
        for node in (a, b):
            for system in ("linux", "win"):
                ims[node.name, system] = os.path.join(root, "im-%s-%s" % (node.name, system))
                os.mkdir(ims[node.name, system])

        def feed(node):
            im = ims[node.name, "linux"]
            code, out, err = binkd.run([binkd.WENDFEED, "--fdinhist", node.his_in, "--fdouthist",
                                        node.his_out, "--binlog", node.binlog, im], env)
            check(code == 0 and err == "", "Linux wendfeed exit %d: %s" % (code, err))
            wenv = dict(env, **wine.env)
            code, out, err = binkd.run(
                ["wine", WIN_WENDFEED, "--fdinhist", winpath(node.his_in), "--fdouthist",
                 winpath(node.his_out), "--binlog", winpath(node.binlog),
                 winpath(ims[node.name, "win"])], wenv, timeout=120)
            check(code == 0 and out == "" and err == "",
                  "wendfeed.exe exit %d: %r %r" % (code, out, err))

        def files(node, system):
            im = ims[node.name, system]
            return {f: open(os.path.join(im, f), "rb").read() for f in IM_FILES
                    if os.path.exists(os.path.join(im, f))}

        for i, cfg in enumerate((a.cfg, a.cfg, bad)):
            code, _, err = binkd.run([binkd.BINKD, "-p", "-P", binkd.NODES["b"]["addr"], cfg], env,
                                     timeout=30)
            check(code == 0, "binkd poll exit %d: %s" % (code, err))
            if i == 0:
                feed(a)
                feed(b)
        socket.create_connection(("127.0.0.1", pb)).close()
        deadline = time.time() + 10
        while time.time() < deadline and os.path.getsize(b.binlog) < 4 * 28:
            time.sleep(0.05)
        check(os.path.getsize(b.binlog) == 4 * 28, "node B's binlog has four sessions")
        for node in (a, b):
            feed(node)
            linux, win = files(node, "linux"), files(node, "win")
            check(set(linux) == set(IM_FILES), "Linux wrote %s" % sorted(linux))
            for name in IM_FILES:
                check(win.get(name) == linux[name], "node %s: %s differs from Linux's (%s bytes, "
                      "Linux %d)" % (node.name, name, len(win.get(name, b"")), len(linux[name])))
            feed(node)
            check(files(node, "win") == win, "a run with nothing new changes nothing")
        # binkd's text log of node B alone, as binkd for Windows writes it
        # (CR LF line ends) for wendfeed.exe and as Debian's does for Linux.
        with open(b.log, "rb") as f:
            log = f.read()
        crlf = os.path.join(root, "binkd-crlf.log")
        with open(crlf, "wb") as f:
            f.write(log.replace(b"\n", b"\r\n"))
        logs = {}
        for system, path in (("linux", b.log), ("win", crlf)):
            logs[system] = os.path.join(root, "im-log-" + system)
            os.mkdir(logs[system])
        code, _, err = binkd.run([binkd.WENDFEED, "--binkd-log", b.log, logs["linux"]], env)
        check(code == 0, "Linux wendfeed on the log: exit %d: %s" % (code, err))
        code, out, err = binkd.run(["wine", WIN_WENDFEED, "--binkd-log", winpath(crlf),
                                    winpath(logs["win"])], dict(env, **wine.env), timeout=120)
        check(code == 0, "wendfeed.exe on the log: exit %d: %r %r" % (code, out, err))
        for name in IM_FILES:
            with open(os.path.join(logs["linux"], name), "rb") as f:
                want = f.read()
            with open(os.path.join(logs["win"], name), "rb") as f:
                check(f.read() == want, "from binkd's log: %s differs from Linux's" % name)
        with open(os.path.join(logs["linux"], "INBOUND.HIS"), "rb") as f:
            check(len(f.read()) >= 3 * 102, "node B's log gives its inbound calls")
    finally:
        if server is not None:
            server.terminate()
            server.wait(10)
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    if binkd.BINKD is None or not os.path.exists(WIN_WENDFEED):
        print("skipped: %s" % ("binkd is not installed" if binkd.BINKD is None
                               else WIN_WENDFEED + " is not built"), flush=True)
        sys.exit(SKIPPED)
    main([test_same_files_as_the_linux_wendfeed])
