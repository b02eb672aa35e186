"""wendle.exe under wine with a caller: started by a Windows BBS of our own
(tests/win/testbbs.cpp) on the caller's socket handle, inherited as Windows
BBSes hand it down and named on the door's command line or in DOOR32.SYS
(line 2, comm type 2); and on its own
telnet and TCP listening lines. The caller (pyte) sees what the Linux
build's caller sees for the same keys; the sysop's status bar shows the
caller; a hang-up ends the door with exit 0."""

import fcntl
import os
import shutil
import socket
import struct
import termios
import tempfile
import threading
import time

from winlib import bblib  # noqa: I100 - winlib puts bblib on the path
from winlib import TESTBBS, WIN_WENDLE, check, main, winpath

MENU = "Please Enter Your Choice:"


class Node:
    """Demo data for one door run (Linux or Windows)."""

    def __init__(self, root, name, com="COM1", baud="38400 BAUD,N,8,1", demo=()):
        self.dir = os.path.join(root, name)
        os.mkdir(self.dir)
        bblib.make_demo(self.dir, *demo)
        self.c = os.path.join(self.dir, "C")
        self.bbs = os.path.join(self.c, "BBS")
        self.setup = os.path.join(self.dir, "WENDLE.CFG")
        bblib.write_dorinfo(os.path.join(self.bbs, "DORINFO1.DEF"), com=com, baud=baud,
                            first="Jane", last="Doe", location="Portland, OR", security="50",
                            minutes="45")

    def win_door(self, *line):
        return [WIN_WENDLE, "--drive=C:" + winpath(self.c), winpath(self.setup), *line]


def tour(caller):
    """The caller's visit: start-up, menu, today's inbound calls, the
    information screen, Q. The caller's screens on the way."""
    screens = []
    caller.wait_for("[Pause]", timeout=30)
    time.sleep(0.5)
    caller.pump()
    screens.append(caller.text())
    caller.send(" ")
    caller.wait_for(MENU)
    time.sleep(0.5)
    caller.pump()
    screens.append(caller.text())
    caller.send("\\")
    caller.wait_for("Running On")
    time.sleep(0.5)
    caller.pump()
    screens.append(caller.text())
    caller.send(" ")
    caller.wait_for(MENU)
    caller.send("q")
    caller.wait_for("Exiting To BBS")
    return screens


def windows_bbs_session(wine, door_line, status_words, bbs_options=()):
    """The test BBS takes a caller and starts the door with door_line after
    the drive and the setup file ("%h": the socket's handle, "%d": the
    node's directory); the caller's visit; the BBS's end, where the BBS
    reads its caller again on the socket it handed down (blocking, as
    BBSes do), so the socket must come back as it went."""
    root = tempfile.mkdtemp(prefix="wendle-winbbs-")
    try:
        node = Node(root, "win")
        port = bblib.free_port()
        door = " ".join(node.win_door(*[a.replace("%d", winpath(node.bbs)) for a in door_line]))
        sysop = wine.sysop([TESTBBS, *bbs_options, str(port), winpath(node.bbs), door])
        try:
            caller = bblib.Caller(port, timeout=30)
            caller.wait_for("[Pause]", timeout=30)
            status = sysop.row(24) + "\n" + sysop.row(25)
            for word in status_words:
                check(word in status, "status bar without %r:\n%s" % (word, status))
            caller.send(" ")
            caller.wait_for(MENU)
            caller.send("\\")
            caller.wait_for("Running On")
            caller.wait_for("Windows Test BBS", timeout=5)  # the rest of the line may still be on its way
            caller.send(" ")
            caller.wait_for(MENU)
            caller.send("q")
            caller.wait_for("Exiting To BBS")
            back_at_the_bbs(caller)
            check(sysop.wait_exit(15) == 0, "the BBS ends with the door's exit 0")
            with open(os.path.join(node.bbs, "DOOREXIT.TXT")) as f:
                check(f.read().strip() == "0", "the door's exit code")
        finally:
            sysop.close()
    finally:
        shutil.rmtree(root, ignore_errors=True)


def back_at_the_bbs(caller):
    """The BBS has its caller back when the door is done, and reads what the
    caller types next on its own socket."""
    caller.wait_for("Back at the Windows Test BBS", timeout=15)
    time.sleep(0.3)  # the BBS is in its blocking recv() by now
    caller.send("hello bbs\r")
    deadline = time.time() + 10
    while time.time() < deadline and "BBS read: " not in caller.text() and \
            "cannot read" not in caller.text():
        caller.pump(0.1)
    check("BBS read: hello bbs" in caller.text(),
          "the BBS cannot read its caller after the door:\n%s" % caller.text())


def test_socket_handle_on_the_command_line(wine):
    windows_bbs_session(wine, ["--com1=socket:%h"],
                        ("Jane Doe", "Portland, OR", "REMOTE", "38400", "COM(1)", "SecL:50",
                         "Time Left: 45"))


def test_socket_handle_in_door32_sys(wine):
    # The door finds the handle on DOOR32.SYS's line 2 itself (and the
    # caller's alias of line 7).
    windows_bbs_session(wine, ["--dropfile=%d\\DOOR32.SYS"],
                        ("   Jane ", "REMOTE", "38400", "COM(1)", "SecL:50", "Time Left: 45"))


# How Windows BBSes make the caller's socket (tests/win/testbbs.cpp --socket).
SOCKET_KINDS = ("socket", "wsasocket", "overlapped", "duplicate")


def test_every_kind_of_socket_comes_back_as_it_was_handed_down(wine):
    for kind in SOCKET_KINDS:
        for line in (["--dropfile=%d\\DOOR32.SYS"], ["--com1=socket:%h"]):
            try:
                windows_bbs_session(wine, line, ("REMOTE", "COM(1)"), ["--socket=" + kind])
            except bblib.Failure as e:
                raise bblib.Failure("%s socket, %s: %s" % (kind, line[0], e))


def test_the_socket_comes_back_after_ctrl_break(wine):
    # The door ends at once on the console's Ctrl-Break while the caller is
    # at its first page, and the BBS still has its caller as it was. (Wine
    # sends no Ctrl-Break; a door without its console window, --headless,
    # takes the Ctrl-C the terminal sends the same way.)
    root = tempfile.mkdtemp(prefix="wendle-winbreak-")
    try:
        node = Node(root, "win")
        port = bblib.free_port()
        door = " ".join(node.win_door("--headless",
                                      "--dropfile=" + winpath(node.bbs) + "\\DOOR32.SYS"))
        sysop = wine.sysop([TESTBBS, "--keep-on-break", str(port), winpath(node.bbs), door])
        try:
            caller = bblib.Caller(port, timeout=30)
            caller.wait_for("[Pause]", timeout=30)
            time.sleep(0.5)
            sysop.keys("C-c")
            back_at_the_bbs(caller)
            code = sysop.wait_exit(15)
            check(code == 130, "exit %s after Ctrl-Break" % code)
        finally:
            sysop.close()
    finally:
        shutil.rmtree(root, ignore_errors=True)


STALL = 3  # seconds: --stall-seconds of the stall tests


def non_reading_caller(port):
    """A raw TCP caller whose receive window is 2 KB: it reads nothing."""
    return bblib.non_reading_caller(port, rcvbuf=2048, timeout=30)


def wait_given_up(exited, started, what):
    """The door ends (exited() gives its code) within the stall time and a
    little; it must not end before the stall time."""
    deadline = time.time() + STALL + 25
    while time.time() < deadline:
        code = exited()
        if code is not None:
            check(code == 0, "%s: exit %s after a stalled caller" % (what, code))
            check(time.time() - started >= STALL, "%s: ended before the stall time" % what)
            return
        time.sleep(0.1)
    raise bblib.Failure("%s: the door still runs %.0f s after the caller stopped reading" % (
        what, time.time() - started))


def test_a_caller_who_reads_nothing_is_given_up(wine):
    # The BBS's socket with a small send buffer, its caller with a small
    # receive window, page after page asked for and nothing read: the door is
    # stuck with output and gives the caller up after the stall time, as on
    # Linux.
    root = tempfile.mkdtemp(prefix="wendle-winstall-")
    try:
        node = Node(root, "win", demo=("--inbound", "20000"))
        port = bblib.free_port()
        door = " ".join(node.win_door("--stall-seconds=%d" % STALL,
                                      "--dropfile=" + winpath(node.bbs) + "\\DOOR32.SYS"))
        sysop = wine.sysop([TESTBBS, "--sndbuf=4096", str(port), winpath(node.bbs), door])
        caller = non_reading_caller(port)
        try:
            time.sleep(3)  # wine starts the door
            started = time.time()
            # A key a second after, while the door is stuck: no reason to
            # wait longer (the door may have given the caller up already).
            if bblib.send_keys(caller, " i" + "\r" * 150, 0.02):
                time.sleep(1)
                bblib.send_keys(caller, "\r")
            exit_file = os.path.join(node.bbs, "DOOREXIT.TXT")

            def exited():
                if not os.path.exists(exit_file):
                    return None
                with open(exit_file) as f:
                    text = f.read().strip()
                return int(text) if text else None

            wait_given_up(exited, started, "a handed-down socket")
        finally:
            caller.close()
            sysop.close()
    finally:
        shutil.rmtree(root, ignore_errors=True)


def test_a_tcp_caller_who_reads_nothing_is_given_up(wine):
    root = tempfile.mkdtemp(prefix="wendle-winstall-")
    try:
        node = Node(root, "win", demo=("--inbound", "20000"))
        port = bblib.free_port()
        sysop = wine.sysop(node.win_door("--stall-seconds=%d" % STALL,
                                         "--com1=tcp-listen:127.0.0.1:%d" % port))
        caller = non_reading_caller(port)
        try:
            time.sleep(3)
            started = time.time()  # the door may stall before the last key
            # The first page, today's inbound calls, and page after page.
            bblib.send_keys(caller, " i" + "\r" * 150, 0.02)
            wait_given_up(sysop.exited, started, "tcp-listen")
        finally:
            caller.close()
            sysop.close()
    finally:
        shutil.rmtree(root, ignore_errors=True)


def listening_door_at_menu(wine, root):
    """The door on tcp-listen with a node in root, and its caller at the
    menu: (sysop, caller)."""
    node = Node(root, "win")
    port = bblib.free_port()
    sysop = wine.sysop(node.win_door("--com1=tcp-listen:127.0.0.1:%d" % port))
    try:
        caller = bblib.Caller(port, timeout=30)
        caller.wait_for("[Pause]", timeout=30)
        caller.send(" ")
        caller.wait_for(MENU)
        return sysop, caller
    except BaseException:
        sysop.close()
        raise


def test_a_flood_of_ignored_keys_is_taken_in_stride(wine):
    # 196 KB of a key the menu ignores, pasted by the caller, then a key it
    # answers: the answer comes as soon as the flood is read (Linux: in a
    # fraction of a second), not after half a minute of the door's CPU.
    root = tempfile.mkdtemp(prefix="wendle-winflood-")
    try:
        sysop, caller = listening_door_at_menu(wine, root)
        try:
            caller.sock.setblocking(True)
            started = time.time()
            caller.sock.sendall(b"z" * (196 * 1024))
            caller.sock.setblocking(False)
            # The door's receive ring loses what it has no room for (as on
            # the PC): the key that is answered is sent until it is.
            deadline = time.time() + 40
            while "Running On" not in caller.text() and time.time() < deadline:
                caller.send("\\")
                caller.pump(0.5)
            check("Running On" in caller.text(), "no answer 40 s after the flood")
            took = time.time() - started
            check(took < 5, "the door answered %.1f s after the flood" % took)
            caller.send(" ")
            caller.wait_for(MENU)
            caller.send("q")
            check(sysop.wait_exit(15) == 0, "exit 0")
        finally:
            sysop.close()
    finally:
        shutil.rmtree(root, ignore_errors=True)


def test_listening_lines_give_the_caller_what_linux_gives(wine):
    for kind in ("telnet-listen", "tcp-listen"):
        root = tempfile.mkdtemp(prefix="wendle-winlisten-")
        try:
            win_node, linux_node = Node(root, "win"), Node(root, "linux")
            win_port, linux_port = bblib.free_port(), bblib.free_port()
            linux = {}

            def on_linux():
                sysop = bblib.Sysop([bblib.WENDLE, "--drive=C:" + linux_node.c, linux_node.setup,
                                     "--com1=%s:127.0.0.1:%d" % (kind, linux_port)])
                try:
                    caller = bblib.Caller(linux_port, telnet=kind == "telnet-listen")
                    linux["screens"] = tour(caller)
                    linux["code"] = sysop.wait_exit(15)
                except Exception as e:  # noqa: BLE001 - raised below
                    linux["error"] = e
                finally:
                    sysop.close()

            beside = threading.Thread(target=on_linux)
            beside.start()
            sysop = wine.sysop(win_node.win_door("--com1=%s:127.0.0.1:%d" % (kind, win_port)))
            try:
                caller = bblib.Caller(win_port, telnet=kind == "telnet-listen", timeout=30)
                screens = tour(caller)
                code = sysop.wait_exit(15)
            finally:
                sysop.close()
                beside.join()
            if "error" in linux:
                raise linux["error"]
            check(code == 0 and linux["code"] == 0, "%s: exit %s on Windows, %s on Linux" % (
                kind, code, linux["code"]))
            for i, (w, lx) in enumerate(zip(screens, linux["screens"])):
                check(w == lx, "%s: the caller's screen %d differs:\nWindows:\n%s\nLinux:\n%s" % (
                    kind, i + 1, w, lx))
        finally:
            shutil.rmtree(root, ignore_errors=True)


def test_hang_up_ends_the_door_with_exit_0(wine):
    root = tempfile.mkdtemp(prefix="wendle-winhangup-")
    try:
        sysop, caller = listening_door_at_menu(wine, root)
        try:
            caller.hang_up()
            check(sysop.wait_exit(15) == 0, "exit 0 after the caller hung up")
        finally:
            sysop.close()
    finally:
        shutil.rmtree(root, ignore_errors=True)


def carrier_port(wine):
    """The Linux device wine gives the prefix as COM1 (/dev/ttyS0), when
    this machine has one that says a carrier is there; else Skip."""
    link = os.path.join(wine.prefix, "dosdevices", "com1")
    try:
        device = os.path.realpath(link)
        fd = os.open(device, os.O_RDWR | os.O_NONBLOCK | os.O_NOCTTY)
    except OSError as e:
        raise bblib.Skip("no serial port as COM1 (%s)" % e)
    try:
        bits = struct.unpack("i", fcntl.ioctl(fd, termios.TIOCMGET, struct.pack("i", 0)))[0]
    except OSError as e:
        raise bblib.Skip("%s has no modem lines (%s)" % (device, e))
    finally:
        os.close(fd)
    if not bits & termios.TIOCM_CAR:
        raise bblib.Skip("%s says no carrier" % device)
    return device


def test_a_com_port_with_nothing_to_read_runs_the_session(wine):
    # The door on COM1 with a carrier and nothing attached: wine keeps the
    # port's reads pending although its timeouts say to return at once. The
    # session still starts and takes the sysop's keys (it used to stop at a
    # blank console for good).
    carrier_port(wine)
    root = tempfile.mkdtemp(prefix="wendle-wincom-")
    try:
        node = Node(root, "win")
        sysop = wine.sysop(node.win_door("--com1=\\\\.\\COM1"))
        try:
            sysop.wait_for("[Pause]", timeout=30)
            sysop.type(" ")
            sysop.wait_for(MENU, timeout=15)
            sysop.type("Q")
            check(sysop.wait_exit(15) == 0, "exit 0 after Q")
        finally:
            sysop.close()
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main([test_socket_handle_on_the_command_line, test_socket_handle_in_door32_sys,
          test_every_kind_of_socket_comes_back_as_it_was_handed_down,
          test_the_socket_comes_back_after_ctrl_break,
          test_a_caller_who_reads_nothing_is_given_up,
          test_a_tcp_caller_who_reads_nothing_is_given_up,
          test_a_flood_of_ignored_keys_is_taken_in_stride,
          test_listening_lines_give_the_caller_what_linux_gives,
          test_hang_up_ends_the_door_with_exit_0,
          test_a_com_port_with_nothing_to_read_runs_the_session])
