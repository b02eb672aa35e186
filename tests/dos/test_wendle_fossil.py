"""WENDLE.EXE in DOSBox through a FOSSIL driver, as most DOS BBSes run their
doors: FOSSIL.COM (tests/dos/progs) is a small resident FOSSIL over DOSBox's
UART on COM1, loaded after BBS.COM has answered the call and initialised by
FOSSTAT.COM as a BBS initialises its port. The caller is a terminal emulator
(pyte) on the other end of DOSBox's modem line."""

import re

from doslib import Script, check, demo_machine, main, program

MENU = "Please Enter Your Choice:"
FOSSTAT = "C:\\FOSSTAT.COM"
FOSSIL_LINE = "FOSSIL port 0 (COM1) revision 5: Wendle test FOSSIL, rev 5 stand-in"


def machine(name, fossil_args=None, bbs_init=True, call=True):
    """A machine with the call answered (unless not call) and, unless
    fossil_args is None, the FOSSIL loaded (and initialised by the BBS);
    returns it and the FOSSIL's state before the door (None without a
    FOSSIL)."""
    m = demo_machine(modem=True, name=name)
    m.put("FOSSIL.COM", program("progs/fossil.asm"))
    m.put("FOSSTAT.COM", program("progs/fosstat.asm"))
    if call:
        m.answer_call()
    before = None
    if fossil_args is not None:
        m.command("FOSSIL.COM %s" % fossil_args, stop_unless_zero=True)
        before = m.run(Script(FOSSTAT, "I" if bbs_init else "").wait_text(" END", snap=True))
    return m, before


def door(m, switch, shown, limit=60):
    """The door's run with `switch`; its start-up screen copied once `shown` is there."""
    tail = "C:\\WENDLE.CFG" + (" " + switch if switch else "")
    return m.run(Script("C:\\WENDLE.EXE", tail, limit=limit)
                 .wait_text(shown, timeout=40, snap=True))


def fossil_state(m, run):
    """INITS, DEINITS, UP, FLOW and MCR of the FOSSTAT line of a run."""
    screen = m.result(run).expect_ok().screens[0]
    pos = screen.find("FOSSIL INITS=")
    check(pos, "no FOSSTAT line:\n" + screen.text())
    line = screen.row(pos[1])
    return {k: int(v, 16) for k, v in re.findall(r"(\w+)=([0-9A-F]+)", line)}


def stable(c, needle, timeout=30):
    """The caller's screen once the door waits at `needle` (nothing more comes)."""
    c.wait_for(needle, timeout=timeout)
    c.pump(0.8)
    return c.text()


def session(seen):
    """The caller's side of a session: the start-up scan, a chat the sysop
    starts, the lists, and a hang-up in the middle of one."""
    def caller(m):
        c = m.caller()
        c.wait_for("[Pause]", timeout=40)
        c.send(" ")
        c.wait_for("Entering Chat Mode", timeout=20)
        c.wait_for("hi caller")
        c.send("hello sysop")
        seen["menu"] = stable(c, MENU)
        c.send("I")
        pages = []
        for _ in range(20):
            pages.append(stable(c, "[Pause]"))
            c.send(" ")
            c.pump(0.5)
            if MENU in c.text() and "[Pause]" not in c.text():
                break
        seen["inbound"] = pages
        seen["menu again"] = stable(c, MENU)
        c.send("M")
        seen["last calls"] = stable(c, "[Pause]")
        c.send(" ")
        c.wait_for(MENU)
        c.send("R")
        seen["activity"] = stable(c, "[Pause]")
        c.send(" ")
        c.wait_for(MENU)
        c.send("I")
        stable(c, "[Pause]")  # mid-list: the caller hangs up
        seen["bytes"] = bytes(c.raw)
        c.hang_up()
    return caller


def sysop_session(m, shown):
    return m.run(Script("C:\\WENDLE.EXE", "C:\\WENDLE.CFG", limit=120)
                 .wait_text(shown, timeout=40, snap=True)
                 .wait_text(MENU, timeout=30).key("F10").wait_text("Entering Chat Mode")
                 .type("hi caller").wait_text("hello sysop", timeout=30, snap=True)
                 .key("F10").wait_text(MENU))


def test_a_caller_through_the_fossil_sees_what_a_caller_through_the_uart_sees():
    uart, _ = machine("uart-line")
    fossil, before = machine("fossil-line", "")
    runs = {"uart": sysop_session(uart, "BIOS COM1"),
            "fossil": sysop_session(fossil, FOSSIL_LINE)}
    after = fossil.run(Script(FOSSTAT).wait_text(" END", snap=True))
    seen = {"uart": {}, "fossil": {}}
    yield [(uart, session(seen["uart"])), (fossil, session(seen["fossil"]))]

    for kind, m in (("uart", uart), ("fossil", fossil)):
        r = m.result(runs[kind]).expect_ok()
        check(r.exit_code == 0, "%s: exit %d after the hang-up" % (kind, r.exit_code))
        chat = r.screens[1]
        col, row = chat.find("hello sysop")
        check(chat.attr_at(col, row) == 0x0B, "%s: the caller's words in light cyan" % kind)
    u, f = seen["uart"], seen["fossil"]
    for what in ("menu", "inbound", "menu again", "last calls", "activity"):
        check(u[what] == f[what], "%s differs:\nUART:\n%s\nFOSSIL:\n%s" % (what, u[what], f[what]))
    check(u["bytes"] == f["bytes"], "the caller got other bytes through the FOSSIL: %d, %d; "
          "from %d on" % (len(u["bytes"]), len(f["bytes"]),
                          next((i for i, (x, y) in enumerate(zip(u["bytes"], f["bytes"]))
                                if x != y), min(len(u["bytes"]), len(f["bytes"])))))
    check(len(f["inbound"]) >= 2, "a paged list: %d pages" % len(f["inbound"]))

    start = fossil.result(runs["fossil"]).expect_ok().screens[0]
    check(start.find(FOSSIL_LINE), "the FOSSIL named at start-up:\n" + start.text())
    check(not start.find("Standard COM1") and not start.find("UART"),
          "no UART report through a FOSSIL:\n" + start.text())
    uart_start = uart.result(runs["uart"]).expect_ok().screens[0]
    check(uart_start.find("03F8 Standard COM1 16550A") and not uart_start.find("FOSSIL"),
          "without a FOSSIL the UART, as before:\n" + uart_start.text())

    b, a = fossil_state(fossil, before), fossil_state(fossil, after)
    check(b["UP"] == 1 and b["INITS"] == 1, "the BBS's initialisation: %r" % b)
    check(a["UP"] == 1 and a["DEINITS"] == 0, "still up for the BBS after the door: %r" % a)
    check(a["INITS"] == 2, "the door initialised it once: %r" % a)
    check(a["MCR"] & 0x01, "DTR still up after the door: %r" % a)


def test_xoff_from_the_caller_holds_the_output_until_xon():
    m, _ = machine("fossil-xoff", "")
    run = m.run(Script("C:\\WENDLE.EXE", "C:\\WENDLE.CFG", limit=90))
    after = m.run(Script(FOSSTAT).wait_text(" END", snap=True))
    seen = {}

    def caller(machine):
        c = machine.caller()
        c.wait_for("[Pause]", timeout=40)
        c.send(" ")
        stable(c, MENU)
        c.send(b"\x13")  # XOFF
        c.pump(0.5)
        before = len(c.raw)
        c.send("R")
        c.pump(2.0)
        seen["held"] = len(c.raw)
        c.pump(2.0)
        seen["still held"] = len(c.raw)
        seen["under xoff"] = bytes(c.raw[before:])
        c.send(b"\x11")  # XON
        seen["activity"] = stable(c, "[Pause]")
        c.hang_up()

    yield m, caller
    check(m.result(run).exit_code == 0, "exit 0 after the hang-up")
    check(b"[Pause]" not in seen["under xoff"],
          "the whole screen came under XOFF: %r" % seen["under xoff"])
    check(seen["still held"] == seen["held"],
          "output went on under XOFF: %d then %d bytes" % (seen["held"], seen["still held"]))
    check("[Pause]" in seen["activity"], "the output came after XON:\n" + seen["activity"])
    check(fossil_state(m, after)["FLOW"] & 0x01, "the FOSSIL was told to obey XON/XOFF")


LINES = [
    # (FOSSIL.COM arguments, door switch, the line expected, the UART used)
    # A driver that answers nothing to the door's 04h on a port the BBS has up:
    # the signature, the highest function and function 1Bh tell.
    ("Q", "", FOSSIL_LINE, False),
    ("R4", "", "FOSSIL port 0 (COM1) refused: revision 4, 5 needed -- the UART is used", True),
    ("M0A", "", "FOSSIL port 0 (COM1) refused: functions to 0Ah, 1Bh needed -- the UART is used",
     True),
    ("", "/UART", None, True),
    (None, "/FOSSIL", "No FOSSIL driver answers for COM1 -- /FOSSIL: no UART",
     False),
]


def test_which_line_refused_fossils_and_the_switches():
    work, runs = [], []
    for i, (fossil_args, switch, line, uart_used) in enumerate(LINES):
        m, before = machine("line-%d" % i, fossil_args)
        shown = "BIOS COM1" if uart_used else line if fossil_args is not None else "Carrier Not Found"
        run = door(m, switch, shown)
        after = m.run(Script(FOSSTAT).wait_text(" END", snap=True)) if fossil_args is not None \
            else None

        def caller(machine):
            c = machine.caller()
            c.pump(6.0)
            c.hang_up()
        work.append((m, caller))
        runs.append((m, run, before, after))
    yield work

    for (fossil_args, switch, line, uart_used), (m, run, before, after) in zip(LINES, runs):
        what = "FOSSIL %r, door %r" % (fossil_args, switch)
        r = m.result(run).expect_ok()
        check(r.exit_code == 0, "%s: exit %d" % (what, r.exit_code))
        start = r.screens[0]
        if line:
            check(start.find(line), "%s: no %r:\n%s" % (what, line, start.text()))
        check(bool(start.find("03F8 Standard COM1 16550A")) == uart_used,
              "%s: the UART %s:\n%s" % (what, "used" if uart_used else "not used", start.text()))
        if after is not None:
            b, a = fossil_state(m, before), fossil_state(m, after)
            check(a["UP"] == b["UP"] and a["DEINITS"] == b["DEINITS"] and a["MCR"] & 0x01,
                  "%s: the FOSSIL as found: %r, after %r" % (what, b, a))


def test_a_port_the_door_brought_up_is_taken_down_again():
    # No call and a FOSSIL that nobody has initialised: the door brings the
    # port up, finds no carrier and takes the port down as it leaves.
    m, before = machine("fossil-own", "", bbs_init=False, call=False)
    run = door(m, "", "Carrier Not Found")
    after = m.run(Script(FOSSTAT).wait_text(" END", snap=True))
    yield m
    r = m.result(run).expect_ok()
    check(r.exit_code == 0, "exit %d without a carrier" % r.exit_code)
    b, a = fossil_state(m, before), fossil_state(m, after)
    check(b["UP"] == 0 and b["INITS"] == 0, "nobody had the port up: %r" % b)
    check(a["UP"] == 0 and a["INITS"] == 1 and a["DEINITS"] == 1,
          "up for the door and down again after it: %r" % a)


if __name__ == "__main__":
    main([test_a_caller_through_the_fossil_sees_what_a_caller_through_the_uart_sees,
          test_xoff_from_the_caller_holds_the_output_until_xon,
          test_which_line_refused_fossils_and_the_switches,
          test_a_port_the_door_brought_up_is_taken_down_again])
