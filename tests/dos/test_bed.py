"""The DOS test bed itself, with small programs of its own: keys arrive in
order (extended keys as 0 and the scan code), screen copies hold the right
cells, attributes and cursor, exit codes come back, a wait that runs out ends
the program, the memory squeeze leaves what was asked, and a caller on the
modem line gets a carrier and loses it by hanging up."""

from doslib import Machine, Script, ST_DONE, ST_KILLED, ST_TIMEOUT, check, main, program

KEYS = "C:\\KEYS.COM"


def keys_machine(script):
    m = Machine(name="bed")
    m.put("KEYS.COM", program("progs/keys.asm"))
    return m, m.run(script)


def test_keys_arrive_in_order_and_extended_keys_as_zero_and_scan_code():
    # one at a time, then typed ahead
    keys = ["a", "Z", "1", "!", " ", "Enter", "Backspace", "\x03", "F1", "F10", "Up", "PgDn",
            "Alt-X", "Shift-F1", 0x1234]
    expected = ("1E61 2C5A 0231 0221 3920 1C0D 0E08 2E03 3B00 4400 4800 5100 2D00 5400 1234 ")
    m, run = keys_machine(Script(KEYS).wait_text("KEYS").key(*keys[:8]).burst(*keys[8:])
                          .wait_text("1234 ", snap=True).key("Esc").wait_text("BYE"))
    yield m
    r = m.result(run).expect_ok()
    check(r.status & ST_DONE, "the script ran to its end")
    check(r.screens[0].row(2) == expected.ljust(80), "keys as read: %r" % r.screens[0].row(2))


def test_screen_copy_holds_cells_attributes_and_cursor():
    m, run = keys_machine(Script(KEYS).wait_text("KEYS").type("ab").wait(0.3).snap()
                          .key("Esc"))
    yield m
    s = m.result(run).expect_ok().screens[0]
    check([s.rows[0][c] for c in range(4)] == [(ch, 0x1E) for ch in "KEYS"],
          "row 1 written with attribute 1Eh: %r" % s.rows[0][:5])
    check(s.rows[0][4] == (" ", 0x07), "the rest of row 1 as the shell cleared it")
    check(s.rows[24][79] == ("Z", 0x4F), "row 25 column 80: %r" % (s.rows[24][79],))
    check(s.row(2).startswith("1E61 3062 "), "row 2: %r" % s.row(2))
    check(s.cursor == (11, 2), "cursor after two keys at column 11 of row 2: %r" % (s.cursor,))


def test_exit_codes_come_back():
    cases = [("0", 0), ("42", 42), ("255", 255)]
    machines = [keys_machine(Script(KEYS, tail).wait_text("KEYS").key("Esc"))
                for tail, _ in cases]
    yield [m for m, _ in machines]
    for (m, run), (tail, code) in zip(machines, cases):
        r = m.result(run).expect_ok()
        check((r.exit_code, r.exit_type) == (code, 0),
              "KEYS %s: exit %d (type %d)" % (tail, r.exit_code, r.exit_type))


def test_a_wait_that_runs_out_ends_the_program_with_the_screen():
    m, run = keys_machine(Script(KEYS).wait_text("KEYS").type("q")
                          .wait_text("NEVER SHOWN", timeout=1.0).key("Esc"))
    yield m
    r = m.result(run)
    check(r.status & ST_TIMEOUT and r.status & ST_KILLED, "status %#x" % r.status)
    check(r.exit_code == 255, "ended by the harness: exit %d" % r.exit_code)
    problem = r.problem()
    check(problem and "NEVER SHOWN" in problem and "1071" in problem,
          "the report names the wait and shows the screen: %r" % problem)


def test_memory_squeeze_leaves_the_paragraphs_asked_for():
    # MEM.COM shows the size of the block DOS gave it: all that was left,
    # less the copy of the environment.
    free = 0x0800
    m = Machine(name="bed")
    m.put("MEM.COM", program("progs/mem.asm"))
    fits = m.run(Script("C:\\MEM.COM", keep_free=free).wait_text("MEM ", snap=True))
    too_small = m.run(Script("C:\\MEM.COM", keep_free=0x0008))
    whole = m.run(Script("C:\\MEM.COM").wait_text("MEM ", snap=True))
    yield m
    r = m.result(fits).expect_ok()
    check(r.free_after == free, "free after the squeeze: %#x" % r.free_after)
    pos = r.screens[0].find("MEM ")
    got = int(r.screens[0].row(pos[1])[pos[0] + 3:pos[0] + 7], 16)
    check(free - 0x40 <= got <= free, "MEM.COM got %#x paragraphs" % got)
    r = m.result(too_small)
    check(r.exec_error == 8, "EXEC with 8 paragraphs: error %d" % r.exec_error)
    r = m.result(whole).expect_ok()
    check(r.free_after == 0xFFFF, "no squeeze asked")
    pos = r.screens[0].find("MEM ")
    got = int(r.screens[0].row(pos[1])[pos[0] + 3:pos[0] + 7], 16)
    check(got > 0x8000, "without a squeeze MEM.COM gets the rest of memory: %#x" % got)


def echo_machine():
    m = Machine(modem=True, name="bed")
    m.put("LINEECHO.COM", program("progs/lineecho.asm"))
    answered = m.answer_call()
    run = m.run(Script("C:\\LINEECHO.COM", limit=30.0).wait_text("hello", timeout=25.0,
                                                                    snap=True))
    return m, answered, run


def test_modem_caller_gets_the_carrier_and_a_clean_line():
    m, answered, run = echo_machine()

    def caller(machine):
        c = machine.caller()
        c.wait_for("ECHO READY", timeout=20)
        c.send("hello")
        c.wait_raw(b"hello")
        c.send("Q")
        c.wait_for("BYE")
        c.hang_up()

    yield m, caller
    check(m.exit_status(answered) == 0, "BBS.COM answered the call")
    r = m.result(run).expect_ok()
    check(r.exit_code == 0, "LINEECHO ended on Q: exit %d" % r.exit_code)
    check(r.screens[0].find("hello"), "the bytes arrived:\n" + r.screens[0].text())


def test_hang_up_drops_the_carrier():
    m = Machine(modem=True, name="bed")
    m.put("LINEECHO.COM", program("progs/lineecho.asm"))
    answered = m.answer_call()
    run = m.run(Script("C:\\LINEECHO.COM", limit=30.0))

    def caller(machine):
        c = machine.caller()
        c.wait_for("ECHO READY", timeout=20)
        c.hang_up()

    yield m, caller
    check(m.exit_status(answered) == 0, "BBS.COM answered the call")
    r = m.result(run).expect_ok()
    check(r.exit_code == 3, "LINEECHO saw the carrier drop: exit %d" % r.exit_code)


def test_no_caller_no_carrier():
    m = Machine(modem=True, name="bed")
    answered = m.answer_call(seconds=3)
    after = m.command("echo never")
    yield m
    check(m.exit_status(answered) == 1, "BBS.COM gives up without a caller")
    check(m.exit_status(after) is None, "the steps after it do not run")


if __name__ == "__main__":
    main([test_keys_arrive_in_order_and_extended_keys_as_zero_and_scan_code,
          test_screen_copy_holds_cells_attributes_and_cursor, test_exit_codes_come_back,
          test_a_wait_that_runs_out_ends_the_program_with_the_screen,
          test_memory_squeeze_leaves_the_paragraphs_asked_for,
          test_modem_caller_gets_the_carrier_and_a_clean_line, test_hang_up_drops_the_carrier,
          test_no_caller_no_carrier])
