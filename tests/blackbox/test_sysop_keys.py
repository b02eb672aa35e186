"""The sysop's side while a caller is on the line: status bar, help bar, the
function keys sent by tmux as a terminal sends them, and chat."""

import re
import time

from bblib import (WENDLE, Caller, Demo, Failure, Sysop, check, free_port, main, write_dorinfo)

MENU = "Please Enter Your Choice:"


def time_left(sysop):
    m = re.search(r"Time Left: (-?\d+)", sysop.row(25))
    check(m is not None, "no time left on row 25: %r" % sysop.row(25))
    return int(m.group(1))


def wait_time_left(sysop, minutes, timeout=5.0):
    """Waits until the status bar shows `minutes` left, or one less: the
    door's minute may turn between reading the bar and the key taking
    effect."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        if time_left(sysop) in (minutes, minutes - 1):
            return
        time.sleep(0.05)
    raise Failure("row 25 never showed %d minutes left: %r" % (minutes, sysop.row(25)))


def session(graphics="1"):
    demo = Demo()
    port = free_port()
    write_dorinfo(demo.dorinfo, graphics=graphics, first="Jane", last="Remote",
                  location="Hometown", security="100", minutes="60")
    sysop = Sysop([WENDLE, demo.drive, demo.setup, "--com1=telnet-listen:127.0.0.1:%d" % port])
    caller = Caller(port, telnet=True)
    caller.wait_for("[Pause]", timeout=20)
    caller.send(" ")
    caller.wait_for(MENU)
    return demo, sysop, caller


def test_status_and_help_bars_and_time_keys():
    demo, sysop, caller = session()
    try:
        row24 = sysop.row(24)
        check(row24.startswith("   Jane Remote") and row24[32:40] == "Hometown",
              "status bar row 24: %r" % row24)
        check("Wendle 1.00" in row24, "name and version on row 24")
        row25 = sysop.row(25)
        check(row25.startswith("   ANSI  REMOTE  2400   [F1] - Help  COM(1)   SecL:100    "
                               "Time Left: "), "status bar row 25: %r" % row25)
        sysop.keys("F1")
        sysop.wait_row(23, " [F1] Help Screen [F5]  Return to BBS [F6 ] -10 Minutes [F7] "
                 "-5 Minutes")
        check(sysop.row(24).startswith(" [F8] +5 Minutes  [F9]  +10 Minutes   [F10] Toggle Chat"
                                       " [F2] Normal Status Bar"), "help row 24")
        before = None
        sysop.keys("F2")
        sysop.wait_row(25, "Time Left: ")
        check(sysop.row(23).strip() == "", "row 23 blank after F2")
        before = time_left(sysop)
        sysop.keys("F8")
        wait_time_left(sysop, before + 5)
        sysop.keys("F6")
        wait_time_left(sysop, before - 5)
        # The caller never sees the bars.
        check("Time Left" not in caller.text() and "[F1]" not in caller.text(),
              "bars stay on the sysop's screen")
        sysop.keys("F5")
        check(sysop.wait_exit(5) == 0, "exit 0 after F5")
        check(caller.wait_closed(5), "the caller is back at the BBS")
        check("Exiting To BBS" not in caller.text(), "F5 ends silently")
    finally:
        sysop.close()
        demo.close()


def wait_cursor_home(sysop, what):
    """A sysop key redraws the status bar, and that leaves the local cursor at
    the window's top left."""
    deadline = time.time() + 5
    while time.time() < deadline:
        if sysop.cursor() == (1, 1):
            return
        time.sleep(0.05)
    raise Failure("%s: no status bar redraw, the cursor stayed at %r" % (what, sysop.cursor()))


def nothing_happened(sysop, caller, sent, minutes, what, wait=0.3):
    caller.pump(wait)
    check(len(caller.raw) == sent, "%s: the caller got %r" % (what, bytes(caller.raw[sent:])))
    check(not caller.closed and sysop.exited() is None, "%s: the door ended" % what)
    check(time_left(sysop) in (minutes, minutes - 1), "%s: time left %d, was %d"
          % (what, time_left(sysop), minutes))


def test_shift_f5_and_alt_i_at_the_menu_do_nothing_but_redraw_the_status_bar():
    demo, sysop, caller = session()
    try:
        sysop.wait_for(MENU)
        check(sysop.cursor() != (1, 1), "the cursor waits after the prompt")
        minutes = time_left(sysop)
        caller.pump(0.2)
        sent = len(caller.raw)
        # Shift-F5 is no F5: the caller stays on.
        sysop.keys("S-F5")
        wait_cursor_home(sysop, "Shift-F5")
        # (F5 would end the session within a second.)
        nothing_happened(sysop, caller, sent, minutes, "Shift-F5", wait=1.5)
        # Back at the menu by the information screen, for the cursor.
        caller.send("\\")
        caller.wait_for("[Pause]")
        caller.send(" ")
        caller.wait_for(MENU)
        sysop.wait_for(MENU)
        deadline = time.time() + 5
        while sysop.cursor() == (1, 1) and time.time() < deadline:
            time.sleep(0.05)
        caller.pump(0.2)
        sent = len(caller.raw)
        # Alt-I is no I: no inbound list.
        sysop.keys("M-i")
        wait_cursor_home(sysop, "Alt-I")
        nothing_happened(sysop, caller, sent, minutes, "Alt-I")
        # Nor do the time keys act with a modifier.
        for key in ("S-F8", "M-F6", "C-F9", "C-F7", "M-F10", "S-F1"):
            sysop.keys(key)
            nothing_happened(sysop, caller, sent, minutes, key)
        check("[F1] Help Screen" not in sysop.text(), "Shift-F1 is no F1")
        caller.send("q")
        caller.wait_for("Exiting To BBS")
        check(sysop.wait_exit(5) == 0, "exit 0 after Q")
    finally:
        sysop.close()
        demo.close()


def test_chat_from_the_menu():
    demo, sysop, caller = session()
    try:
        sysop.keys("F10")
        caller.wait_for("Entering Chat Mode")
        sysop.type("Hi")
        caller.wait_for("Hi")
        pos = next((r, line.index("Hi")) for r, line in enumerate(caller.screen.display, 1)
                   if "Hi" in line)
        check(caller.attr_at(pos[1] + 1, pos[0]) == 14, "sysop's text in yellow at the caller")
        caller.send("there")
        sysop.wait_for("Hithere")
        col, row = sysop.find("Hithere")
        check(sysop.attr_at(col + 2, row) == 11, "caller's text in light cyan for the sysop")
        sysop.keys("F10")
        caller.wait_raw(b"Exiting Chat Mode")
        caller.wait_for(MENU)
        sysop.wait_for(MENU)
        caller.send("q")
        caller.wait_for("Exiting To BBS")
        check(sysop.wait_exit(5) == 0, "exit 0")
    finally:
        sysop.close()
        demo.close()


def test_chat_without_ansi_notice_and_plain_bytes():
    demo, sysop, caller = session(graphics="0")
    try:
        sysop.keys("F10")
        caller.wait_for("Entering Chat Mode")
        sysop.wait_for("[> The remote does not have ANSI,  colors on LOCALY only.")
        check("does not have ANSI" not in caller.text(), "the notice is for the sysop only")
        mark = len(caller.raw)
        sysop.type("H")
        caller.wait_raw(b"H")
        caller.send("i")
        sysop.wait_for("Hi")
        check(b"\x1b[" not in caller.raw[mark:], "no ANSI sequences without ANSI")
        sysop.keys("F10")
        caller.wait_raw(b"Exiting Chat Mode")
        sysop.keys("F5")
        check(sysop.wait_exit(5) == 0, "exit 0")
    finally:
        sysop.close()
        demo.close()


if __name__ == "__main__":
    main([test_status_and_help_bars_and_time_keys,
          test_shift_f5_and_alt_i_at_the_menu_do_nothing_but_redraw_the_status_bar,
          test_chat_from_the_menu,
          test_chat_without_ansi_notice_and_plain_bytes])
