"""The Linux host with the terminals a sysop and a BBS really give it: a caller
on a pty that is also the door's controlling terminal (as Linux BBSes run
doors), and a sysop's terminal smaller than the PC's 80 x 25 screen."""

import os
import pty
import select
import time

from bblib import WENDLE, Demo, Sysop, check, main, write_dorinfo


def caller_on_the_controlling_pty(line):
    # The BBS forks the door on a pty: stdin, stdout and /dev/tty are all the
    # caller's line (given as stdio, or as a descriptor of the same pty). The
    # sysop's screen must not be drawn there, nor keys be taken from it.
    demo = Demo()
    write_dorinfo(demo.dorinfo, graphics="1")
    pid, master = pty.fork()
    if pid == 0:
        os.environ["TERM"] = "xterm"
        if line == "fd":
            fd = os.dup(0)
            os.set_inheritable(fd, True)
            line = "fd:%d" % fd
        os.execv(WENDLE, [WENDLE, demo.drive, demo.setup, "--com1=" + line])
    seen = bytearray()

    def pump(seconds, until=None):
        deadline = time.time() + seconds
        while time.time() < deadline:
            if until is not None and until in seen:
                return
            r, _, _ = select.select([master], [], [], 0.05)
            if r:
                try:
                    data = os.read(master, 65536)
                except OSError:
                    return
                if not data:
                    return
                seen.extend(data)

    try:
        pump(20, b"[Pause]")
        check(b"[Pause]" in seen, "the caller got the start-up")
        os.write(master, b" ")
        pump(10, b"Choice")
        check(b"Choice" in seen, "the caller got the menu")
        os.write(master, b"q")
        pump(10, b"Exiting To BBS")
        code = None
        deadline = time.time() + 5
        while time.time() < deadline and code is None:
            done, status = os.waitpid(pid, os.WNOHANG)
            if done:
                code = os.waitstatus_to_exitcode(status)
            else:
                pump(0.1)
        check(code == 0, "the door ended by Q with 0 (got %r)" % code)
        # Nothing of the sysop's screen: no alternate screen, no status bar.
        check(b"\x1b[?1049h" not in seen, "the sysop's screen was drawn on the caller's line")
        check(b"Time Left" not in seen, "the status bar reached the caller")
    finally:
        try:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
        except (ProcessLookupError, ChildProcessError):
            pass
        os.close(master)
        demo.close()


def test_stdio_on_the_controlling_pty_keeps_the_sysop_screen_off_the_line():
    caller_on_the_controlling_pty("stdio")


def test_a_descriptor_of_the_controlling_pty_keeps_the_sysop_screen_off_the_line():
    caller_on_the_controlling_pty("fd")


def test_a_small_terminal_shows_the_top_left_part_without_debris():
    demo = Demo()
    sysop = Sysop([WENDLE, demo.drive, demo.setup, "LOCAL", "ANSI"], width=60, height=18)
    try:
        sysop.wait_for("[Pause]", timeout=15)
        sysop.keys("Enter")
        sysop.wait_for("Other Features:")
        time.sleep(0.3)
        lines = sysop.text().split("\n")
        title = "            Wendle 1.00 -- InterMail Mail Traffic Viewer Door"
        check(lines[0].rstrip() == title[:60], "row 1 cut at the terminal's edge: %r" % lines[0])
        # Rows 19-25 (the prompt, the status bar) have no place on the terminal:
        # none of their text lands on its last row.
        for text in ("Choice", "Time Left", "Quit to BBS"):
            check(text not in sysop.text(), "%r drawn into an 18-row terminal:\n%s"
                  % (text, sysop.text()))
        # Grown to 80 x 25, it shows the whole screen again.
        sysop.tmux("resize-window", "-t", "t", "-x", "80", "-y", "25")
        sysop.wait_row(22, "Please Enter Your Choice:")
        sysop.wait_row(25, "Time Left")
        sysop.keys("q")
        check(sysop.wait_exit(10) == 0, "exit code 0")
    finally:
        sysop.close()
        demo.close()


if __name__ == "__main__":
    main([test_stdio_on_the_controlling_pty_keeps_the_sysop_screen_off_the_line,
          test_a_descriptor_of_the_controlling_pty_keeps_the_sysop_screen_off_the_line,
          test_a_small_terminal_shows_the_top_left_part_without_debris])
