"""The door as a Linux BBS starts it, each way a Linux BBS does: on the caller's
socket handed down as a descriptor (fd:N), on a pty as standard input and
output (stdio), and with a telnet line of its own that Debian's telnet calls
from a UTF-8 terminal (--caller-charset=utf8 and auto). Each with the
door information file a Linux BBS writes: dorinfo1.def in lower case, lines
ended by LF alone, COM0 for a local logon."""

import os
import pty
import socket
import sys
import time

from bblib import WENDLE, Caller, Demo, PtyCaller, Sysop, check, free_port, main

MENU = "Please Enter Your Choice:"


def linux_dorinfo(demo, com="COM1", baud="38400 BAUD,N,8,1"):
    """Replaces the demo's DORINFO1.DEF by the dorinfo1.def a Linux BBS writes:
    WWIV bbs/dropfile.cpp CreateDoorInfoDropFile (lines 163-186), with the
    real names (sysconfig_no_alias) and the city (sysconfig_extended_info):
    system name, the sysop's whole name and a blank line, COM%d, "%u
    BAUD,N,8,1", 0, first and last name, "city, state", 1 for ANSI, SL,
    minutes; LF."""
    os.remove(demo.dorinfo)
    lines = ["Linux Test BBS", "Sam Sysop", "", com, baud, "0", "Jane", "Doe", "Portland, OR",
             "1", "50", "45"]
    with open(os.path.join(os.path.dirname(demo.dorinfo), "dorinfo1.def"), "wb") as f:
        f.write(("\n".join(lines) + "\n").encode("cp437"))


def visit(caller, sysop=None):
    """The caller's tour: start-up, menu, information screen, Q."""
    caller.wait_for("[Pause]", timeout=20)
    caller.send(" ")
    caller.wait_for(MENU)
    caller.send("\\")
    caller.wait_for("Running On")
    caller.wait_for("Linux Test BBS", timeout=5)  # the name from dorinfo1.def, perhaps still arriving
    if sysop is not None:
        status = sysop.row(24) + "\n" + sysop.row(25)
        for word in ("Jane Doe", "Portland, OR", "REMOTE", "38400", "COM(1)", "SecL:50",
                     "Time Left: 45"):
            check(word in status, "status bar without %r:\n%s" % (word, status))
    caller.send(" ")
    caller.wait_for(MENU)
    caller.send("q")
    caller.wait_for("Exiting To BBS")


def test_socket_handed_down_as_a_descriptor():
    demo = Demo()
    linux_dorinfo(demo)
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    port = listener.getsockname()[1]
    # The BBS: the caller's connected socket on descriptor 3, then the door.
    bbs = ("import os, socket, sys; s = socket.create_connection(('127.0.0.1', %d)); "
           "os.dup2(s.fileno(), 3); os.set_inheritable(3, True); os.execv(sys.argv[1], sys.argv[1:])" % port)
    sysop = Sysop([sys.executable, "-c", bbs, WENDLE, demo.drive, demo.setup, "--com1=fd:3"])
    try:
        listener.settimeout(10)
        conn, _ = listener.accept()
        caller = Caller(sock=conn)
        visit(caller, sysop)
        code = sysop.wait_exit(10)
        check(code == 0, "exit code %r" % code)
    finally:
        listener.close()
        sysop.close()
        demo.close()


def test_stdio_on_a_pty():
    demo = Demo()
    linux_dorinfo(demo)
    pid, master = pty.fork()
    if pid == 0:
        os.environ["TERM"] = "xterm"
        os.execv(WENDLE, [WENDLE, demo.drive, demo.setup, "--com1=stdio"])
    try:
        visit(PtyCaller(master))
        code = None
        deadline = time.time() + 10
        while time.time() < deadline and code is None:
            done, status = os.waitpid(pid, os.WNOHANG)
            if done:
                code = os.waitstatus_to_exitcode(status)
            else:
                time.sleep(0.05)
        check(code == 0, "exit code %r" % code)
    finally:
        try:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
        except (ProcessLookupError, ChildProcessError):
            pass
        os.close(master)
        demo.close()


def test_local_logon_with_com0():
    # A sysop's local logon: COM0 and speed 0. The door runs as a local
    # session in the sysop's terminal, with nothing sent to any line.
    demo = Demo()
    linux_dorinfo(demo, com="COM0", baud="0 BAUD,N,8,1")
    sysop = Sysop([WENDLE, demo.drive, demo.setup])
    try:
        sysop.wait_for("[Pause]", timeout=20)
        status = sysop.row(24) + "\n" + sysop.row(25)
        for word in ("Jane Doe", "LOCAL", "COM(0)", "Time Left: 45"):
            check(word in status, "status bar without %r:\n%s" % (word, status))
        sysop.keys("Space")
        sysop.wait_for(MENU)
        sysop.type("q")
        code = sysop.wait_exit(10)
        check(code == 0, "exit code %r" % code)
    finally:
        sysop.close()
        demo.close()


def content_rows(screen, rows):
    return [screen.row(r).rstrip() for r in range(1, rows + 1)]


def telnet_from_a_utf8_terminal(charset):
    demo = Demo()
    linux_dorinfo(demo)
    port = free_port()
    door = Sysop([WENDLE, demo.drive, demo.setup, "--com1=telnet-listen:127.0.0.1:%d" % port,
                  "--caller-charset=" + charset])
    caller = None
    try:
        time.sleep(0.3)  # the door listens
        caller = Sysop(["telnet", "127.0.0.1", str(port)], env={"LANG": "C.UTF-8"})
        caller.wait_for("[Pause]", timeout=20)
        # The form feed cleared the caller's screen: telnet's own lines are gone.
        check(caller.find("Connected to") is None, "screen not cleared:\n" + caller.text())
        caller.type(" ")
        caller.wait_for(MENU)
        door.wait_for(MENU)
        for key, needle in (("", MENU), ("i", "From: "), ("\\", "Running On")):
            if key:
                caller.type(key)
                caller.wait_for(needle)
                door.wait_for(needle)
            time.sleep(0.3)
            # The caller sees what the sysop sees above the status bar, glyphs
            # (the rules of the call list, the information screen's lines)
            # included.
            mine, theirs = content_rows(door, 23), content_rows(caller, 23)
            check(mine == theirs, "after %r the caller's screen differs:\n%s\n---\n%s"
                  % (key, "\n".join(theirs), "\n".join(mine)))
            if key == "i":
                check("─" * 20 in caller.text(), "no rule of box characters:\n" + caller.text())
            # Every page of it, until the menu is back.
            for _ in range(30):
                if MENU in caller.text() and "[Pause]" not in caller.text():
                    break
                caller.type(" ")
                time.sleep(0.3)
            caller.wait_for(MENU)
        caller.type("q")
        code = door.wait_exit(10)
        check(code == 0, "exit code %r" % code)
    finally:
        if caller is not None:
            caller.close()
        door.close()
        demo.close()


def test_telnet_line_utf8():
    telnet_from_a_utf8_terminal("utf8")


def test_telnet_line_auto():
    telnet_from_a_utf8_terminal("auto")


if __name__ == "__main__":
    main([test_socket_handed_down_as_a_descriptor, test_stdio_on_a_pty,
          test_local_logon_with_com0, test_telnet_line_utf8, test_telnet_line_auto])
