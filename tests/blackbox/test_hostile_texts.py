"""Texts from files that remote mailers and the BBS wrote reach the caller's
terminal and the sysop's as blanks where they held control bytes: a remote
system name that would set the window title, clear the screen, reset the
terminal and ask for a cursor report, and a caller's name with a bell."""

import datetime
import os
import struct

from bblib import Caller, Demo, Sysop, WENDLE, check, free_port, main, write_dorinfo

HOSTILE = b"N\x1b]0;X\x07\x1b[2J\x1bc\x1b[6n\x0e"
SAFE = "N ]0;X  [2J c [6n "


def history_record(when, name):
    r = struct.pack("<10H", when.year, when.month, when.day, 10, 5, 9, 2, 280, 1027, 0)
    r += bytes([len(name)]) + name.ljust(30, b"\0")
    r += bytes([4]) + b"Info".ljust(38, b"\0")
    r += struct.pack("<HiiH", 60, 1000, 2000, 0)
    assert len(r) == 102
    return r


def test_hostile_name_reaches_both_sides_as_blanks():
    demo = Demo()
    with open(os.path.join(demo.im, "INBOUND.HIS"), "wb") as f:
        f.write(history_record(datetime.date.today(), HOSTILE))
    write_dorinfo(demo.dorinfo, first="Jo\x07hn", graphics="1")
    port = free_port()
    sysop = Sysop([WENDLE, demo.drive, demo.setup, "--com1=telnet-listen:127.0.0.1:%d" % port])
    try:
        title = sysop.tmux("display-message", "-p", "-t", "t", "#{pane_title}", capture=True)
        caller = Caller(port, telnet=True)
        caller.wait_for("[Pause]", timeout=20)
        caller.send(" ")
        caller.wait_for("Please Enter Your Choice:")
        bells = caller.bells
        caller.send("i")
        caller.wait_for("From: ")
        caller.pump(0.5)
        check(SAFE in caller.text(), "caller's screen: %r" % caller.text())
        raw = bytes(caller.raw)
        for seq in (b"\x1b]", b"\x1bc", b"\x1b[6n", b"\x1b[2J", b"\x0e"):
            check(seq not in raw, "%r reached the caller" % seq)
        check(caller.bells == bells, "no bell from the name")
        sysop.wait_for(SAFE)
        check(sysop.row(24).startswith("   Jo hn Caller "), "status bar: %r" % sysop.row(24))
        check(sysop.tmux("display-message", "-p", "-t", "t", "#{pane_title}", capture=True)
              == title, "the sysop's window title is unchanged")
    finally:
        sysop.close()
        demo.close()


if __name__ == "__main__":
    main([test_hostile_name_reaches_both_sides_as_blanks])
