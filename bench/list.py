#!/usr/bin/python3
"""A list of 400 calls, paged through to its end: how long the door takes.

The demo data with 400 of today's inbound calls (tools/mkdemo.py --inbound
400); the caller chooses I at the menu and answers every pause prompt at
once, until the menu is back.

- Linux: a headless door with the caller on a tcp-listen line (wall time).
- DOSBox, local: the door under the test bed's harness, which answers the
  prompts; the time in BIOS ticks of the emulated PC (18.2 a second) from
  the menu to the menu again. The harness looks at the screen only on timer
  ticks here and waits a tick after each answer, so each prompt costs one to
  two ticks of its own in every build.
- DOSBox, remote: a caller on DOSBox's modem at 115200 bps (wall time).

Usage: bench/list.py BUILD [OTHER_BUILD ...]   (each with wendle and dos/WENDLE.EXE)
"""

import os
import select
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "dos"))
import doslib  # noqa: E402

CALLS = 400


def wait_for(sock, needles, timeout=60):
    """Reads until one of needles has come; returns it."""
    seen = b""
    end = time.time() + timeout
    while time.time() < end:
        r, _, _ = select.select([sock], [], [], 0.05)
        if r:
            data = sock.recv(65536)
            if not data:
                break
            seen += data
            for n in needles:
                if n in seen:
                    return n
    raise SystemExit("never saw %r" % (needles,))


def page_through(sock):
    """From the menu: I, then a blank at every prompt. (pages, seconds)."""
    pages = 0
    start = time.time()
    sock.sendall(b"I")
    while True:
        got = wait_for(sock, (b"[Pause]", b"Choice"))
        if got == b"Choice":
            return pages, time.time() - start
        pages += 1
        sock.sendall(b" ")


def demo_data():
    demo = tempfile.mkdtemp(prefix="wendle-list-")
    subprocess.run([sys.executable, os.path.join(ROOT, "tools", "mkdemo.py"), demo,
                    "--inbound", str(CALLS)], check=True, stdout=subprocess.DEVNULL)
    return demo


def linux(build, demo):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    door = subprocess.Popen([os.path.join(build, "wendle"), "--headless",
                             "--drive=C:" + os.path.join(demo, "C"),
                             os.path.join(demo, "WENDLE.CFG"),
                             "--com1=tcp-listen:127.0.0.1:%d" % port, "--sysop-socket=none"],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    for _ in range(100):
        try:
            c = socket.create_connection(("127.0.0.1", port))
            break
        except OSError:
            time.sleep(0.05)
    wait_for(c, (b"[Pause]",))
    c.sendall(b" ")
    wait_for(c, (b"Choice",))
    result = page_through(c)
    c.sendall(b"q")
    door.wait(10)
    c.close()
    return result


def dos_local(build, pages):
    m = doslib.demo_machine("--inbound", str(CALLS), name="list")
    m.put("WENDLE.EXE", os.path.join(build, "dos", "WENDLE.EXE"))
    script = doslib.Script("C:\\WENDLE.EXE", "C:\\WENDLE.CFG LOCAL", limit=200)
    script.wait_text("[Pause]", timeout=20).key("Enter")
    script.wait_text("Choice", timeout=20, snap=True, ticks_only=True).key("I")
    for _ in range(pages):
        # A tick after the key, so that the prompt just answered is gone.
        script.wait_text("[Pause]", timeout=30, ticks_only=True).key(" ").wait(0.05)
    script.wait_text("Choice", timeout=30, snap=True, ticks_only=True).key("Q")
    run = m.run(script)
    m.finish()
    r = m.result(run).expect_ok()
    m.close()
    return r.screens[1].tick - r.screens[0].tick


def dos_remote(build):
    m = doslib.demo_machine("--inbound", str(CALLS), modem=True, name="list")
    m.put("WENDLE.EXE", os.path.join(build, "dos", "WENDLE.EXE"))
    m.answer_call()
    run = m.run(doslib.Script("C:\\WENDLE.EXE", "C:\\WENDLE.CFG", limit=200)
                .wait_text("Exiting To BBS", timeout=190))
    m.start()
    c = m.caller(timeout=30)
    wait_for(c.sock, (b"[Pause]",), timeout=60)
    c.sock.sendall(b" ")
    wait_for(c.sock, (b"Choice",))
    result = page_through(c.sock)
    c.sock.sendall(b"Q")
    m.finish()
    m.result(run).expect_ok()
    m.close()
    return result


def main():
    doslib.require_tools()
    demo = demo_data()
    for build in sys.argv[1:]:
        build = os.path.abspath(build)
        pages, seconds = linux(build, demo)
        ticks = dos_local(build, pages)
        remote_pages, remote_seconds = dos_remote(build)
        print("%s: %d pages" % (build, pages))
        print("  Linux, remote (tcp-listen):   %6.3f s, %5.1f ms a page" %
              (seconds, 1000 * seconds / pages))
        print("  DOSBox, local:                %6d ticks (%.2f s), %.2f ticks a page" %
              (ticks, ticks / doslib.TICKS_PER_SECOND, ticks / pages))
        print("  DOSBox, remote (115200 bps):  %6.2f s, %5.0f ms a page (%d pages)" %
              (remote_seconds, 1000 * remote_seconds / remote_pages, remote_pages))


if __name__ == "__main__":
    main()
