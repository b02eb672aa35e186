"""One caller's session over every kind of line, as a BBS caller sees it in a
real terminal emulator: the menu, every report, Q, and a hang-up mid-output."""

import os
import socket
import subprocess
import time

from bblib import (WENDLE, Caller, Demo, Sysop, check, free_port, main, write_dorinfo)

MENU = "Please Enter Your Choice:"


def start_door(demo, transport):
    """Starts the door with COM1 on the given transport; returns (caller, handle)."""
    write_dorinfo(demo.dorinfo, graphics="1")
    base = [WENDLE, demo.drive, demo.setup]
    if transport in ("tcp-listen", "telnet-listen"):
        port = free_port()
        sysop = Sysop(base + ["--com1=%s:127.0.0.1:%d" % (transport, port)])
        return Caller(port, telnet=transport == "telnet-listen"), sysop
    if transport == "tcp-connect":
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        port = listener.getsockname()[1]
        sysop = Sysop(base + ["--com1=tcp-connect:127.0.0.1:%d" % port])
        listener.settimeout(10)
        conn, _ = listener.accept()
        listener.close()
        return Caller(sock=conn), sysop
    if transport in ("fd", "stdio"):
        ours, theirs = socket.socketpair()
        if transport == "fd":
            proc = subprocess.Popen(base + ["--headless", "--com1=fd:%d" % theirs.fileno()],
                                    pass_fds=[theirs.fileno()], stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                    start_new_session=True)
        else:
            proc = subprocess.Popen(base + ["--com1=stdio"], stdin=theirs, stdout=theirs,
                                    stderr=subprocess.PIPE, start_new_session=True)
        theirs.close()
        return Caller(sock=ours), proc
    raise ValueError(transport)


def wait_exit(handle, timeout):
    if isinstance(handle, Sysop):
        return handle.wait_exit(timeout)
    return handle.wait(timeout)


def close(handle):
    if isinstance(handle, Sysop):
        handle.close()
    elif handle.poll() is None:
        handle.kill()
        handle.wait()


def page_through(caller, stop_text=MENU, limit=30):
    """Presses a key at every pause prompt until the menu is back."""
    for _ in range(limit):
        caller.pump(0.1)
        if stop_text in caller.text() and "[Pause]" not in caller.text():
            return
        if "[Pause]" in caller.text():
            caller.send(" ")
            caller.pump(0.2)
    raise AssertionError("the menu did not come back:\n" + caller.text())


def scenario(transport):
    demo = Demo()
    caller, handle = start_door(demo, transport)
    try:
        caller.wait_for("[Pause]", timeout=20)
        check("Reading" in caller.text(), "scan label at the caller's end")
        caller.send(" ")
        caller.wait_for(MENU)
        text = caller.text()
        check("View Today's Inbound Mail Calls" in text and "Quit to BBS" in text, "menu")
        # ANSI colours at the caller's end: the menu texts in light cyan.
        row = next(i for i, line in enumerate(caller.screen.display, 1)
                   if "View Today's Inbound" in line)
        col = caller.screen.display[row - 1].index("View") + 1
        check(caller.attr_at(col, row) == 11, "menu text colour %r" % caller.attr_at(col, row))
        for key, expect in (("I", ("From: ", "No inbound calls are available.")),
                            ("O", ("To  : ", "No outbound calls are available.")),
                            ("A", ("From: ", "yesterday")), ("B", ("To  : ", "yesterday")),
                            ("M", ("From: ",)), ("R", ("Today's InterMail Activity",)),
                            ("C", ("s InterMail Activity",))):
            caller.send(key.lower())
            deadline = time.time() + 10
            while time.time() < deadline and not any(e in caller.text() for e in expect):
                caller.pump(0.05)
            check(any(e in caller.text() for e in expect),
                  "report %s showed none of %r:\n%s" % (key, expect, caller.text()))
            page_through(caller)
        caller.send("q")
        caller.wait_for("Exiting To BBS")
        check(caller.wait_closed(5), "line closed after Q")
        code = wait_exit(handle, 5)
        check(code == 0, "exit code %d" % code)
    finally:
        close(handle)
        demo.close()


def hang_up_mid_output(transport):
    demo = Demo("--inbound", "400")
    caller, handle = start_door(demo, transport)
    try:
        caller.wait_for("[Pause]", timeout=20)
        caller.send(" ")
        caller.wait_for(MENU)
        caller.send("i")
        caller.wait_for("From: ")
        caller.hang_up()
        start = time.time()
        code = wait_exit(handle, 5)
        took = time.time() - start
        check(code == 0, "exit code %d after the hang-up" % code)
        check(took < 1.5, "the door took %.2f s to notice the hang-up" % took)
    finally:
        close(handle)
        demo.close()


def hang_up_at(where):
    """Hangs up at the menu, at a pause prompt, or while output waits for XON."""
    demo = Demo("--inbound", "400")
    caller, handle = start_door(demo, "tcp-listen")
    try:
        caller.wait_for("[Pause]", timeout=20)
        if where != "pause":
            caller.send(" ")
            caller.wait_for(MENU)
        if where == "xoff":
            caller.send("i")
            caller.wait_for("From: ")
            caller.send(b"\x13")  # XOFF: the door holds its output
            caller.pump(0.3)
            held = len(caller.raw)
            caller.pump(0.3)
            check(len(caller.raw) == held, "output held after XOFF")
        caller.hang_up()
        start = time.time()
        code = wait_exit(handle, 5)
        took = time.time() - start
        check(code == 0, "exit code %d after hanging up (%s)" % (code, where))
        check(took < 1.5, "the door took %.2f s to notice the hang-up (%s)" % (took, where))
    finally:
        close(handle)
        demo.close()


def test_hang_up_at_the_menu():
    hang_up_at("menu")


def test_hang_up_at_a_pause_prompt():
    hang_up_at("pause")


def test_hang_up_while_output_waits_for_xon():
    hang_up_at("xoff")


def test_a_line_that_cannot_connect_has_no_carrier():
    demo = Demo()
    write_dorinfo(demo.dorinfo)
    port = free_port()  # nobody listens there
    log = os.path.join(demo.dir, "sysop.log")
    sysop = Sysop(["sh", "-c", "sleep 0.5; exec \"$@\"", "sh", WENDLE, demo.drive, demo.setup,
                   "--com1=tcp-connect:127.0.0.1:%d" % port])
    try:
        sysop.tmux("pipe-pane", "-t", "t", "-o", "cat >> " + log)
        code = sysop.wait_exit(20)
        check(code == 0, "exit code %d without a carrier" % code)
        with open(log, "rb") as f:
            seen = f.read().decode("utf-8", "replace")
        check(" Carrier Not Found On COM1" in seen, "no-carrier report on the sysop's screen")
    finally:
        sysop.close()
        demo.close()


def test_an_unknown_line_is_a_usage_error():
    demo = Demo()
    try:
        r = subprocess.run([WENDLE, "--headless", demo.drive, demo.setup, "--com1=carrier-pigeon"],
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, timeout=10)
        err = r.stderr.decode()
        check(r.returncode == 1, "exit code %d for an unknown line" % r.returncode)
        check("--com1" in err and len(err.strip().splitlines()) == 1, "one usage line: %r" % err)
    finally:
        demo.close()


def test_telnet_listen():
    scenario("telnet-listen")


def test_tcp_listen():
    scenario("tcp-listen")


def test_tcp_connect():
    scenario("tcp-connect")


def test_fd():
    scenario("fd")


def test_stdio():
    scenario("stdio")


def test_hang_up_telnet():
    hang_up_mid_output("telnet-listen")


def test_hang_up_fd():
    hang_up_mid_output("fd")


def test_sysop_sees_remote_user_and_uart():
    demo = Demo()
    port = free_port()
    write_dorinfo(demo.dorinfo)
    log = os.path.join(demo.dir, "sysop.log")
    sysop = Sysop(["sh", "-c", "sleep 0.5; exec \"$@\"", "sh", WENDLE, demo.drive, demo.setup,
                   "--com1=tcp-listen:127.0.0.1:%d" % port])
    try:
        sysop.tmux("pipe-pane", "-t", "t", "-o", "cat >> " + log)
        caller = Caller(port)
        caller.wait_for("[Pause]", timeout=20)
        with open(log, "rb") as f:
            seen = f.read().decode("utf-8", "replace")
        for text in (" Remote User On COM1", "03F8 Standard COM1 16550A",
                     "03F8 BIOS COM1 16550A"):
            check(text in seen, "sysop's screen never showed %r" % text)
        check("REMOTE" in sysop.row(25) and "COM(1)" in sysop.row(25), "status bar remote")
        caller.send(" ")
        caller.wait_for(MENU)
        caller.send("q")
        check(sysop.wait_exit(5) == 0, "exit 0")
    finally:
        sysop.close()
        demo.close()


def compare_screens(caller, sysop, rows):
    """The caller's terminal and the sysop's screen, cell by cell (character and
    colour; pyte keeps no blink, so the blink bit is not compared)."""
    caller.pump(0.3)
    local = sysop.cells()
    for row in rows:
        for col in range(1, 81):
            cells = local[row - 1]
            ch, attr = cells[col - 1] if col - 1 < len(cells) else (" ", 7)
            theirs = caller.screen.buffer[row - 1][col - 1].data
            if ch == " " and theirs == " ":
                continue  # blanks: the colour of an empty cell is not the caller's business
            if theirs != ch:
                check(False, "row %d col %d: caller %r, sysop %r\ncaller:\n%s\nsysop:\n%s"
                      % (row, col, theirs, ch, caller.text(), sysop.text()))
            check(caller.attr_at(col, row) == attr & 0x7F,
                  "row %d col %d (%r): caller attr %02X, sysop %02X"
                  % (row, col, ch, caller.attr_at(col, row), attr & 0x7F))


def test_caller_sees_the_sysops_screen():
    demo = Demo("--inbound", "8", "--outbound", "8")
    port = free_port()
    write_dorinfo(demo.dorinfo, graphics="1")
    sysop = Sysop([WENDLE, demo.drive, demo.setup, "--com1=telnet-listen:127.0.0.1:%d" % port])
    try:
        caller = Caller(port, telnet=True)
        caller.wait_for("[Pause]", timeout=20)
        compare_screens(caller, sysop, range(1, 12))
        caller.send(" ")
        caller.wait_for(MENU)
        compare_screens(caller, sysop, range(1, 23))
        for key in ("i", "m", "r"):
            caller.send(key)
            caller.wait_for("[Pause]")
            compare_screens(caller, sysop, range(1, 23))
            page_through(caller)
        caller.send("q")
        check(sysop.wait_exit(5) == 0, "exit 0")
    finally:
        sysop.close()
        demo.close()


def test_empty_intermail_directory():
    demo = Demo("--inbound", "0", "--outbound", "0")
    caller, handle = start_door(demo, "tcp-listen")
    try:
        caller.wait_for("[Pause]", timeout=20)
        caller.send(" ")
        caller.wait_for(MENU)
        for key, expect in (("i", "No inbound calls are available."),
                            ("o", "No outbound calls are available."),
                            ("a", "No inbound calls were made yesterday."),
                            ("b", "No outbound calls were made yesterday."),
                            ("m", "To  : "), ("r", "Today's InterMail Activity"),
                            ("c", "Yesterday's InterMail Activity")):
            caller.send(key)
            caller.wait_for(expect)
            page_through(caller)
        caller.send("q")
        check(wait_exit(handle, 5) == 0, "exit 0")
    finally:
        close(handle)
        demo.close()


if __name__ == "__main__":
    main([test_telnet_listen, test_tcp_listen, test_tcp_connect, test_fd, test_stdio,
          test_hang_up_telnet, test_hang_up_fd, test_sysop_sees_remote_user_and_uart,
          test_empty_intermail_directory, test_caller_sees_the_sysops_screen,
          test_hang_up_at_the_menu,
          test_hang_up_at_a_pause_prompt, test_hang_up_while_output_waits_for_xon,
          test_a_line_that_cannot_connect_has_no_carrier, test_an_unknown_line_is_a_usage_error])
