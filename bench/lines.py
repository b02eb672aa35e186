#!/usr/bin/python3
"""What the caller's line costs: write calls per screen and the door's CPU.

The door sends to the caller one byte at a time through the emulated UART;
the Linux line gathers the bytes and writes them in pieces. This runs the
door with a caller on a tcp-listen line (and, for comparison, telnet-listen),
pages through a long inbound call list, and reports for the pages of output:
bytes the caller got, the door's write system calls (from /proc/PID/io), bytes
per write (strace attached, counting), and the door's CPU time per kilobyte
(with strace attached, so an upper bound).
Usage: bench/lines.py [BUILD_DIR]"""

import os
import select
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
BUILD = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(ROOT, "build")
WENDLE = os.path.join(BUILD, "wendle")
PAGES = 40


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def start_count(pid, out):
    """strace, attached, counts the door's send and write calls."""
    p = subprocess.Popen(["strace", "-f", "-c", "-e", "trace=write,sendto,sendmsg,writev",
                          "-o", out, "-p", str(pid)], stderr=subprocess.DEVNULL)
    time.sleep(0.5)
    return p


def stop_count(p, out):
    p.terminate()
    p.wait(10)
    calls = 0
    with open(out) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 5 and parts[-1] in ("write", "sendto", "sendmsg", "writev"):
                calls += int(parts[3])
    return calls


def wait_bytes(sock, needle, timeout=20):
    seen = b""
    end = time.time() + timeout
    while time.time() < end:
        r, _, _ = select.select([sock], [], [], 0.05)
        if r:
            data = sock.recv(65536)
            if not data:
                break
            seen += data
            if needle in seen:
                return seen
    raise SystemExit("never saw %r" % needle)


def run(transport, demo):
    drive = "--drive=C:" + os.path.join(demo, "C")
    cfg = os.path.join(demo, "WENDLE.CFG")
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    door = subprocess.Popen([WENDLE, "--headless", drive, cfg,
                             "--com1=%s:127.0.0.1:%d" % (transport, port)],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    for _ in range(200):
        try:
            c = socket.create_connection(("127.0.0.1", port))
            break
        except OSError:
            time.sleep(0.05)
    wait_bytes(c, b"[Pause]")
    c.sendall(b" ")
    wait_bytes(c, b"Choice")
    time.sleep(0.2)
    out = os.path.join(demo, "strace-%s.txt" % transport)
    counter = start_count(door.pid, out)
    c0 = cpu_seconds(door.pid)
    got = 0
    c.sendall(b"i")
    for _ in range(PAGES):
        got += len(wait_bytes(c, b"[Pause]"))
        c.sendall(b" ")
    time.sleep(0.2)
    c1 = cpu_seconds(door.pid)
    writes = max(stop_count(counter, out), 1)
    print("%-13s %d pages, %d bytes to the caller in %d write calls: %.0f bytes per write, "
          "%.2f ms CPU per KB" % (transport, PAGES, got, writes, got / writes,
                                  1000.0 * (c1 - c0) / (got / 1024.0)))
    c.sendall(b"s")  # stop the list at its next pause
    c.close()
    door.wait(10)


def main():
    demo = tempfile.mkdtemp(prefix="wendle-lines-")
    subprocess.run([sys.executable, os.path.join(ROOT, "tools", "mkdemo.py"), demo,
                    "--inbound", "2000"], check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(demo, "C", "BBS", "DORINFO1.DEF"), "w") as f:
        f.write("\r\n".join(["BBS", "Sys", "Op", "COM1", "2400 BAUD,N,8,1", "0", "A", "B", "C",
                             "1", "10", "60"]) + "\r\n")
    for transport in ("tcp-listen", "telnet-listen"):
        run(transport, demo)


if __name__ == "__main__":
    main()
