"""Callers who stop reading and callers who flood: a caller that takes
nothing while the door has output for it is given up after the stall time
(--stall-seconds shortens the 120 s here) and the door ends as on a
hang-up, with exit code 0; the sysop can attach meanwhile. A flood before the
terminal type is known does not grow the door's memory."""

import os
import socket
import subprocess
import tempfile
import time

from bblib import (WENDLE, Caller, Demo, Failure, check, free_port, main, non_reading_caller,
                   send_keys)
from test_attach import MENU, Place, attach, wait_hint

STALL = 4  # seconds: --stall-seconds of these doors
STALL_OPTION = "--stall-seconds=%d" % STALL


def test_a_caller_who_reads_nothing_is_given_up():
    """The BBS hands down a TCP socket with a small send buffer (as a BBS with
    many nodes sets it); its caller sends menu keys and reads nothing. The
    door stalls in its transmit wait, serves the sysop socket meanwhile, and
    ends with 0 once the caller has taken nothing for the stall time."""
    demo = Demo("--inbound", "3000")
    place = Place()
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    port = listener.getsockname()[1]
    caller = non_reading_caller(port)
    line, _ = listener.accept()
    listener.close()
    line.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4096)
    err = tempfile.TemporaryFile()
    proc = subprocess.Popen(
        [WENDLE, demo.drive, demo.setup, "--headless", STALL_OPTION, "--com1=fd:%d" % line.fileno()],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err,
        env=place.env, pass_fds=[line.fileno()], start_new_session=True)
    line.close()
    sysop = None
    try:
        time.sleep(1.0)
        started = time.time()
        send_keys(caller, " r i o a b ")
        # Stuck with output waiting: still there after most of the stall time...
        while time.time() < started + STALL - 1:
            check(proc.poll() is None, "the door ended before the stall time (exit %s)"
                  % proc.poll())
            time.sleep(0.1)
        # ...and the sysop can look in meanwhile.
        sysop = attach(place, height=26)
        wait_hint(sysop, "node 1: your keys are the sysop's keyboard")
        sysop.keys("C-]", "d")
        check(sysop.wait_exit(5) == 0, "detached: %r" % sysop.stderr())
        check("did not answer" not in sysop.stderr(), "attach: %r" % sysop.stderr())
        try:
            code = proc.wait(STALL + 15)
        except subprocess.TimeoutExpired:
            raise Failure("the door still runs %.0f s after the caller stopped reading"
                          % (time.time() - started))
        check(code == 0, "exit %d after a stalled caller" % code)
        check(time.time() - started >= STALL, "ended after the stall time")
        err.seek(0)
        check(err.read() == b"", "nothing on standard error")
        check(not place.names(), "the sysop socket is gone: %r" % place.names())
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        if sysop:
            sysop.close()
        caller.close()
        place.close()
        demo.close()


def test_a_tcp_caller_who_reads_nothing_is_given_up_by_tcp():
    """On a TCP line of the door's own, output the caller never takes stays
    in the kernel's buffers while the door waits for the next key; TCP's user
    timeout gives the caller up after the stall time, and the door ends with
    0 long before its inactivity timeout."""
    demo = Demo("--inbound", "20000")
    place = Place()
    port = free_port()
    proc = subprocess.Popen(
        [WENDLE, demo.drive, demo.setup, "--headless", STALL_OPTION,
         "--com1=tcp-listen:127.0.0.1:%d" % port],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        env=place.env, start_new_session=True)
    caller = non_reading_caller(port)
    try:
        time.sleep(1.0)
        # The first page, today's inbound calls, and page after page of them.
        send_keys(caller, " i" + "\r" * 150, gap=0.02)
        started = time.time()
        try:
            code = proc.wait(STALL + 20)
        except subprocess.TimeoutExpired:
            raise Failure("the door still runs %.0f s after the caller stopped reading"
                          % (time.time() - started))
        check(code == 0, "exit %d" % code)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        caller.close()
        place.close()
        demo.close()


def test_a_caller_who_sends_xoff_and_nothing_more_is_given_up():
    """A caller at the menu (one that reads all it gets, so TCP has nothing
    to give up on) asks for a report and sends XOFF with it: the door waits
    for XON, serving the sysop socket, and gives the caller up after the
    stall time."""
    demo = Demo()
    place = Place()
    port = free_port()
    proc = subprocess.Popen(
        [WENDLE, demo.drive, demo.setup, "--headless", STALL_OPTION,
         "--com1=tcp-listen:127.0.0.1:%d" % port],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        env=place.env, start_new_session=True)
    caller = Caller(port)
    sysop = None
    try:
        caller.wait_for("[Pause]", timeout=20)
        caller.send(" ")
        caller.wait_for(MENU)
        started = time.time()
        caller.send(b"r\x13")
        time.sleep(1.0)
        sysop = attach(place, height=26)
        wait_hint(sysop, "node 1: your keys are the sysop's keyboard")
        sysop.keys("C-]", "d")
        check(sysop.wait_exit(5) == 0, "detached: %r" % sysop.stderr())
        check(proc.poll() is None, "the door waits for XON")
        deadline = time.time() + STALL + 15
        while proc.poll() is None and time.time() < deadline:
            caller.pump(0.1)
        check(proc.poll() is not None,
              "the door still waits for XON %.0f s later" % (time.time() - started))
        check(proc.returncode == 0, "exit %d" % proc.returncode)
        check(time.time() - started >= STALL, "ended after the stall time")
        check("Today's InterMail Activity" not in caller.text(), "nothing sent after XOFF")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        if sysop:
            sysop.close()
        caller.hang_up()
        place.close()
        demo.close()


def peak_rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise Failure("no VmHWM for pid %d" % pid)


def test_a_flood_before_the_terminal_type_is_known_stays_small():
    """--caller-charset=auto asks a telnet client its terminal type; a caller
    that floods the line instead (as from /dev/zero) gets the door's receive
    bound, not its memory."""
    demo = Demo()
    place = Place()
    port = free_port()
    proc = subprocess.Popen(
        [WENDLE, demo.drive, demo.setup, "--headless", "--caller-charset=auto",
         "--com1=telnet-listen:127.0.0.1:%d" % port],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        env=place.env, start_new_session=True)
    flooder = None
    try:
        deadline = time.time() + 10
        while flooder is None:
            try:
                flooder = socket.create_connection(("127.0.0.1", port), timeout=1)
            except OSError:
                check(time.time() < deadline, "could not connect")
                time.sleep(0.05)
        flooder.setblocking(False)
        zeros = bytes(1 << 16)
        sent = 0
        end = time.time() + 3
        while time.time() < end:
            try:
                sent += flooder.send(zeros)
            except BlockingIOError:
                time.sleep(0.001)
        peak = peak_rss_kb(proc.pid)
        check(proc.poll() is None, "the door runs")
        # The door's own size is a few MB; the flood must not add to it
        # beyond its buffers.
        check(peak < 64 * 1024, "peak RSS %d KB after a flood of %d bytes" % (peak, sent))
        flooder.close()
        flooder = None
        check(proc.wait(15) == 0, "the flooder's hang-up ends the door with 0")
    finally:
        if flooder:
            flooder.close()
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        place.close()
        demo.close()


if __name__ == "__main__":
    main([test_a_caller_who_reads_nothing_is_given_up,
          test_a_tcp_caller_who_reads_nothing_is_given_up_by_tcp,
          test_a_caller_who_sends_xoff_and_nothing_more_is_given_up,
          test_a_flood_before_the_terminal_type_is_known_stays_small])
