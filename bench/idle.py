#!/usr/bin/python3
"""Idle cost and key latency of a waiting door.

The door's key wait polls without pause, as DOS programs do; the Linux host
notices idle polling and sleeps on its descriptors. This measures, for a door
waiting at the main menu, the CPU it uses and how fast it answers a key:
- local: the sysop's keyboard is a pty this script holds;
- remote: a caller on a tcp-listen line, at the menu and while the door's
  output waits for the caller's XON.
Usage: bench/idle.py [BUILD_DIR]"""

import os
import pty
import select
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
BUILD = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(ROOT, "build")
WENDLE = os.path.join(BUILD, "wendle")
IDLE_SECONDS = 20
KEYS = 100


def cpu_seconds(pid):
    """CPU time of the process in seconds, from /proc/PID/schedstat (nanoseconds;
    /proc/PID/stat counts 10 ms ticks, too coarse for a waiting door)."""
    with open("/proc/%d/schedstat" % pid) as f:
        return int(f.read().split()[0]) / 1e9


def drain(fd, seconds):
    out = b""
    end = time.time() + seconds
    while time.time() < end:
        r, _, _ = select.select([fd], [], [], 0.02)
        if r:
            try:
                data = os.read(fd, 65536)
            except OSError:
                break
            if not data:
                break
            out += data
    return out


def wait_bytes(fd, needle, timeout=20):
    seen = b""
    end = time.time() + timeout
    while time.time() < end:
        r, _, _ = select.select([fd], [], [], 0.05)
        if r:
            data = os.read(fd, 65536)
            if not data:
                break
            seen += data
            if needle in seen:
                return seen
    raise SystemExit("never saw %r" % needle)


def first_reply(fd, send, key):
    """Sends key and returns the seconds until the first byte of the answer."""
    drain(fd, 0.3)
    start = time.perf_counter()
    send(key)
    while True:
        r, _, _ = select.select([fd], [], [], 2)
        if not r:
            raise SystemExit("no answer to a key")
        data = os.read(fd, 65536)
        if data:
            return time.perf_counter() - start


def measure(label, pid, fd, send):
    c0, t0 = cpu_seconds(pid), time.time()
    time.sleep(IDLE_SECONDS)
    c1, t1 = cpu_seconds(pid), time.time()
    cpu = 100.0 * (c1 - c0) / (t1 - t0)
    lat = []
    for _ in range(KEYS):
        # A key after the door has waited a while, as a caller's would be.
        drain(fd, 0.4)
        lat.append(first_reply(fd, send, b"\\"))   # information screen
        drain(fd, 0.2)
        send(b" ")                                  # its pause prompt, back to the menu
    lat.sort()
    p99 = lat[min(len(lat) - 1, int(len(lat) * 0.99))]
    print("%-7s idle CPU at the menu: %.3f %% of a core over %d s; key to first answer byte "
          "(%d keys): median %.2f ms, 99th percentile %.2f ms, max %.2f ms"
          % (label, cpu, IDLE_SECONDS, len(lat), statistics.median(lat) * 1000, p99 * 1000,
             lat[-1] * 1000))


def main():
    demo = tempfile.mkdtemp(prefix="wendle-idle-")
    subprocess.run([sys.executable, os.path.join(ROOT, "tools", "mkdemo.py"), demo], check=True,
                   stdout=subprocess.DEVNULL)
    drive = "--drive=C:" + os.path.join(demo, "C")
    cfg = os.path.join(demo, "WENDLE.CFG")

    # Local: the door on a pty.
    pid, master = pty.fork()
    if pid == 0:
        os.environ["TERM"] = "xterm"
        os.execv(WENDLE, [WENDLE, drive, cfg, "LOCAL", "ANSI"])
    wait_bytes(master, b"[Pause]")
    os.write(master, b" ")
    wait_bytes(master, b"Choice")
    measure("local", pid, master, lambda b: os.write(master, b))
    os.write(master, b"q")
    os.waitpid(pid, 0)

    # Remote: a caller on tcp-listen; the sysop's console headless.
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    with open(os.path.join(demo, "C", "BBS", "DORINFO1.DEF"), "w") as f:
        f.write("\r\n".join(["BBS", "Sys", "Op", "COM1", "2400 BAUD,N,8,1", "0", "A", "B", "C",
                             "1", "10", "60"]) + "\r\n")
    door = subprocess.Popen([WENDLE, "--headless", drive, cfg,
                             "--com1=tcp-listen:127.0.0.1:%d" % port],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    for _ in range(100):
        try:
            c = socket.create_connection(("127.0.0.1", port))
            break
        except OSError:
            time.sleep(0.05)
    fd = c.fileno()
    wait_bytes(fd, b"[Pause]")
    c.sendall(b" ")
    wait_bytes(fd, b"Choice")
    measure("remote", door.pid, fd, c.sendall)
    # The caller holds the output (XOFF) in the middle of a call list: the door
    # waits in SendByte for XON, and the host sleeps on the line meanwhile.
    c.sendall(b"i\x13")
    drain(fd, 0.5)
    c0, t0 = cpu_seconds(door.pid), time.time()
    time.sleep(IDLE_SECONDS)
    cpu = 100.0 * (cpu_seconds(door.pid) - c0) / (time.time() - t0)
    start = time.perf_counter()
    c.sendall(b"\x11")
    r, _, _ = select.select([fd], [], [], 2)
    took = time.perf_counter() - start
    if not r:
        raise SystemExit("no output after XON")
    print("remote  CPU while output waits for XON: %.2f %% of a core; XON to the next byte: "
          "%.1f ms" % (cpu, took * 1000))
    c.close()
    door.wait(10)


if __name__ == "__main__":
    main()
