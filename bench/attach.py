#!/usr/bin/python3
"""What the sysop socket costs a headless door with a caller on a tcp-listen line.

- CPU over 5 s at the main menu (from /proc): with --sysop-socket=none, with
  the socket offered and nobody attached, and with one attachment reading the
  door's pictures.
- Writes to an attachment: the caller pages through the inbound call list;
  every picture the attachment gets is one write of the door's (one packet).
  Counted against the pages the caller saw.
Usage: bench/attach.py [BUILD_DIR]"""

import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
BUILD = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(ROOT, "build")
WENDLE = os.path.join(BUILD, "wendle")

sys.path.insert(0, HERE)
from lines import cpu_seconds, wait_bytes  # noqa: E402




class Attachment:
    """A sysop attached to the door: reads pictures and counts them."""

    def __init__(self, path):
        self.s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        self.s.connect(path)
        self.s.send(b"H\x01A")
        self.pictures = 0
        self.bytes = 0

    def pump(self, seconds):
        end = time.time() + seconds
        while True:
            left = end - time.time()
            if left <= 0:
                return
            r, _, _ = select.select([self.s], [], [], left)
            if r:
                data = self.s.recv(1 << 16)
                if not data:
                    return
                if data[:1] == b"S":
                    self.pictures += 1
                    self.bytes += len(data)


def start(demo, run, extra):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    env = dict(os.environ, XDG_RUNTIME_DIR=run)
    door = subprocess.Popen([WENDLE, "--headless", "--drive=C:" + os.path.join(demo, "C"),
                             os.path.join(demo, "WENDLE.CFG"),
                             "--com1=tcp-listen:127.0.0.1:%d" % port, *extra],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, env=env)
    for _ in range(100):
        try:
            c = socket.create_connection(("127.0.0.1", port))
            break
        except OSError:
            time.sleep(0.05)
    wait_bytes(c, b"[Pause]")
    c.sendall(b" ")
    wait_bytes(c, b"Choice")
    return door, c


def idle_cpu(door, during=None):
    c0, t0 = cpu_seconds(door.pid), time.time()
    if during:
        during(5)
    else:
        time.sleep(5)
    return 100.0 * (cpu_seconds(door.pid) - c0) / (time.time() - t0)


def main():
    demo = tempfile.mkdtemp(prefix="wendle-attach-")
    run = os.path.join(demo, "run")
    os.mkdir(run, 0o700)
    subprocess.run([sys.executable, os.path.join(ROOT, "tools", "mkdemo.py"), demo,
                    "--inbound", "400"], check=True, stdout=subprocess.DEVNULL)
    sockets = os.path.join(run, "wendle")

    door, c = start(demo, run, ["--sysop-socket=none"])
    print("no socket (--sysop-socket=none), at the menu: %.2f %% of a core" % idle_cpu(door))
    c.sendall(b"q")
    door.wait(10)

    door, c = start(demo, run, [])
    print("socket offered, nobody attached, at the menu: %.2f %% of a core" % idle_cpu(door))
    path = os.path.join(sockets, os.listdir(sockets)[0])
    a = Attachment(path)
    a.pump(0.5)
    print("one attachment, at the menu: %.2f %% of a core" % idle_cpu(door, a.pump))
    idle_pictures = a.pictures

    # Page through the inbound list: count the pages and the pictures.
    a.pictures = a.bytes = 0
    c.sendall(b"i")
    pages = 0
    seen = b""
    while True:
        r, _, _ = select.select([c], [], [], 0.05)
        a.pump(0.0)
        if r:
            data = c.recv(65536)
            seen += data
            if b"[Pause]" in seen:
                pages += 1
                seen = b""
                a.pump(0.2)
                c.sendall(b" ")
            if b"Choice" in seen:
                break
    a.pump(0.5)
    print("inbound list of %d pages: %d pictures to the attachment (%.1f a page, %d bytes); "
          "%d pictures in 5 s at the menu" % (pages, a.pictures, a.pictures / max(pages, 1),
                                               a.bytes, idle_pictures))
    c.sendall(b"q")
    door.wait(10)
    shutil.rmtree(demo, ignore_errors=True)


if __name__ == "__main__":
    main()
