"""WENDLE.EXE in DOSBox with a caller on COM1 over DOSBox's modem, as a BBS
runs it: BBS.COM answers the call, then the door runs with the carrier up.
The caller is a terminal emulator (pyte) on the other end of the line."""

import os
import re

from doslib import DOS_WENDLE, Script, check, demo_machine, main, program

MENU = "Please Enter Your Choice:"
STAT = "C:\\UARTSTAT.COM"


def remote_machine():
    m = demo_machine(modem=True, name="remote")
    m.put("UARTSTAT.COM", program("progs/uartstat.asm"))
    m.answer_call()
    before = m.run(Script(STAT).wait_text("INT0C=", snap=True))
    return m, before


def page_through(caller, limit=20):
    """A key at every pause prompt until the menu is back; the pages seen."""
    pages = 0
    for _ in range(limit):
        caller.wait_for("[Pause]", timeout=20)
        pages += 1
        caller.send(" ")
        caller.pump(0.5)
        if MENU in caller.text() and "[Pause]" not in caller.text():
            return pages
    raise AssertionError("the menu did not come back:\n" + caller.text())


def given_back(line):
    """What a door must give back of the port: all but the modem control
    register (DTR and RTS stay up for the BBS)."""
    return [f for f in line.split() if not f.startswith("MCR=")]


def test_uart_report_exit_0_on_carrier_loss_and_the_port_given_back():
    m, before = remote_machine()
    door = m.run(Script("C:\\WENDLE.EXE", "C:\\WENDLE.CFG", limit=60)
                 .wait_text("BIOS COM1", timeout=40, snap=True))
    after = m.run(Script(STAT).wait_text("INT0C=", snap=True))
    seen = {}

    def caller(machine):
        c = machine.caller()
        c.wait_for("Wendle", timeout=40)
        seen["title"] = c.text()
        c.pump(1.0)
        c.hang_up()

    yield m, caller
    r = m.result(door).expect_ok()
    check(r.exit_code == 0, "exit %d after the carrier went" % r.exit_code)
    start = r.screens[0]
    for label in ("Standard COM1", "BIOS COM1"):
        pos = start.find(label)
        check(pos and start.row(pos[1]).strip() == "03F8 %s 16550A" % label,
              "UART report: %r" % (start.row(pos[1]) if pos else start.text()))
    check("Wendle" in seen["title"], "the caller got the door's title")
    given = m.result(before).expect_ok().screens[0]
    back = m.result(after).expect_ok().screens[0]
    line = given.row(given.find("INT0C=")[1]).strip()
    back_line = back.row(back.find("INT0C=")[1]).strip()
    check(given_back(back_line) == given_back(line),
          "the port as the BBS left it: %r, after the door %r" % (line, back_line))


# DOSBox's modem hangs up the moment DTR drops, as it does while a UART is in
# loopback: the door's detection must not use it with a caller on the line.
def test_remote_session_menu_lists_chat_and_hang_up():
    m, before = remote_machine()
    # The sysop: the UART report at start-up, then F10 at the menu for a chat.
    door = m.run(Script("C:\\WENDLE.EXE", "C:\\WENDLE.CFG", limit=90)
                 .wait_text("BIOS COM1", timeout=40, snap=True)
                 .wait_text(MENU, timeout=30).key("F10").wait_text("Entering Chat Mode")
                 .type("hi caller").wait_text("hello sysop", timeout=30, snap=True)
                 .key("F10").wait_text(MENU))
    after = m.run(Script(STAT).wait_text("INT0C=", snap=True))
    seen = {}

    def caller(machine):
        c = machine.caller()
        c.wait_for("[Pause]", timeout=40)  # the start-up scan
        c.send(" ")
        c.wait_for("Entering Chat Mode", timeout=20)
        c.wait_for("hi caller")
        for y, line in enumerate(c.screen.display):
            if "hi caller" in line:
                seen["sysop colour"] = c.attr_at(line.find("hi caller") + 1, y + 1)
        c.send("hello sysop")
        c.wait_for(MENU, timeout=20)
        c.send("I")
        seen["inbound pages"] = page_through(c)
        c.send("M")
        c.wait_for("[Pause]")
        seen["last calls"] = c.text()
        c.send(" ")
        c.wait_for(MENU)
        c.send("R")
        c.wait_for("[Pause]")
        seen["activity"] = c.text()
        c.send(" ")
        c.wait_for(MENU)
        c.send("I")
        c.wait_for("[Pause]")  # mid-list: the caller hangs up
        c.hang_up()

    yield m, caller
    r = m.result(door).expect_ok()
    check(r.exit_code == 0, "exit %d after the hang-up" % r.exit_code)
    start = r.screens[0]
    for label in ("Standard COM1", "BIOS COM1"):
        pos = start.find(label)
        check(pos and start.row(pos[1]).strip() == "03F8 %s 16550A" % label,
              "UART report: %r" % (start.row(pos[1]) if pos else start.text()))
    chat = r.screens[1]
    col, row = chat.find("hi caller")
    check(chat.attr_at(col, row) == 0x0E, "the sysop's words in yellow locally")
    col, row = chat.find("hello sysop")
    check(chat.attr_at(col, row) == 0x0B, "the caller's words in light cyan locally")
    check(seen["sysop colour"] == 0x0E, "the sysop's words in yellow at the caller's end: %r"
          % seen["sysop colour"])
    check(seen["inbound pages"] >= 2, "a paged list: %d pages" % seen["inbound pages"])
    check("From:" in seen["last calls"] or "Last" in seen["last calls"],
          "last calls:\n" + seen["last calls"])
    check("[Pause]" in seen["activity"], "activity:\n" + seen["activity"])
    given = m.result(before).expect_ok().screens[0]
    back = m.result(after).expect_ok().screens[0]
    line = given.row(given.find("INT0C=")[1]).strip()
    back_line = back.row(back.find("INT0C=")[1]).strip()
    check(given_back(back_line) == given_back(line),
          "the port as the BBS left it: %r, after the door %r" % (line, back_line))


def test_an_interrupt_driven_bbs_hears_its_caller_after_the_door():
    # BBSIRQ.COM hooks IRQ 4 and enables the UART's interrupts as a BBS does
    # (receive only, receive and transmitter, every source), runs the door,
    # and counts what its handler receives afterwards.
    text = "after the door"
    work = []
    for ier in ("01", "03", "0F"):
        m = demo_machine(modem=True, name="bbsirq")
        m.put("BBSIRQ.COM", program("progs/bbsirq.asm"))
        m.answer_call()
        run = m.run(Script("C:\\BBSIRQ.COM", ier, limit=90)
                    .wait_text("BBS: BYTES=", timeout=85, snap=True))

        def caller(machine):
            c = machine.caller()
            c.wait_for("[Pause]", timeout=40)
            c.send(" ")
            c.wait_for(MENU, timeout=20)
            c.send("Q")
            c.wait_for("Exiting To BBS", timeout=20)
            c.pump(1.5)  # the door gives the port back and ends
            c.send(text)
            c.pump(2.0)
            c.hang_up()

        work.append((m, caller, run, ier))
    yield [(m, caller) for m, caller, _, _ in work]
    for m, _, run, ier in work:
        r = m.result(run).expect_ok()
        screen = r.screens[0]
        pos = screen.find("BBS: BYTES=")
        check(pos, "IER %s: no report:\n%s" % (ier, screen.text()))
        line = screen.row(pos[1]).strip()
        got = re.match(r"BBS: BYTES=([0-9A-F]{2}) CALLS=([0-9A-F]{4}) LSR=([0-9A-F]{2}) "
                       r"IIR=([0-9A-F]{2}) DOOR=([0-9A-F]{2}) \[(.*)\]$", line)
        check(got, "IER %s: report %r" % (ier, line))
        check(got.group(5) == "00", "IER %s: the door's exit code %s" % (ier, got.group(5)))
        # DOSBox's modem may still be between command and data mode for the
        # first byte; everything after it must reach the BBS's handler.
        count = int(got.group(1), 16)
        check(count >= len(text) - 1 and text.endswith(got.group(6)),
              "IER %s: the BBS's handler got %d bytes %r after the door (%s)"
              % (ier, count, got.group(6), line))


def code_symbols():
    """The functions of WENDLE.EXE by their code offset, from the link map."""
    symbols = []
    with open(os.path.join(os.path.dirname(DOS_WENDLE), "WENDLE.map")) as f:
        for line in f:
            m = re.match(r"^\s+0x([0-9a-f]{8})\s+([A-Za-z_].*\))\s*$", line)
            if m:
                symbols.append((int(m.group(1), 16), m.group(2)))
    return sorted(symbols)


def function_at(symbols, offset):
    below = [name for at, name in symbols if at <= offset]
    return below[-1] if below else None


def test_a_runtime_error_with_a_caller_names_the_failing_operation():
    cases = [("INBOUND.HIS a directory", 5, "Open(HistoryFile&, CallDirection)"),
             ("a short LASTCALL.IM", 100, "ReadLastCallRecord()")]
    work = []
    for what, code, function in cases:
        m = demo_machine(modem=True, name="runerr")
        if code == 5:
            os.remove(m.path("IM\\INBOUND.HIS"))
            os.makedirs(m.path("IM\\INBOUND.HIS"))
        else:
            with open(m.path("IM\\LASTCALL.IM"), "r+b") as f:
                f.truncate(100)
        m.answer_call()
        run = m.run(Script("C:\\WENDLE.EXE", "C:\\WENDLE.CFG", limit=60)
                    .wait_text("Runtime error", timeout=50, snap=True))

        def caller(machine, code=code):
            c = machine.caller()
            if code == 100:
                c.wait_for("[Pause]", timeout=40)
                c.send(" ")
                c.wait_for(MENU, timeout=20)
                c.send("M")
            c.pump(3.0)
            c.hang_up()

        work.append((m, caller, run, what, code, function))
    yield [(m, caller) for m, caller, _, _, _, _ in work]
    symbols = code_symbols()
    for m, _, run, what, code, function in work:
        r = m.result(run).expect_ok()
        check(r.exit_code == code, "%s: exit %d, not %d" % (what, r.exit_code, code))
        screen = r.screens[0]
        pos = screen.find("Runtime error")
        line = screen.row(pos[1]).strip()
        got = re.match(r"Runtime error (\d+) at ([0-9A-F]{4}):([0-9A-F]{4})\.$", line)
        check(got and int(got.group(1)) == code, "%s: %r" % (what, line))
        where = function_at(symbols, int(got.group(3), 16))
        check(where == function, "%s: %r is in %s, not in %s" % (what, line, where, function))


if __name__ == "__main__":
    main([test_uart_report_exit_0_on_carrier_loss_and_the_port_given_back,
          test_remote_session_menu_lists_chat_and_hang_up,
          test_an_interrupt_driven_bbs_hears_its_caller_after_the_door,
          test_a_runtime_error_with_a_caller_names_the_failing_operation])
