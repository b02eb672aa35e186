"""WENDLE.EXE in DOSBox, local sessions: the menu, every report on the demo
data, the pause prompt and the stop keys, and Q, cell by cell as the Linux
build shows them for the same files and keys; the exit codes of missing files
and the run-time error report."""

import os

from doslib import (Plan, demo_machine, check, linux_argv, linux_run, main, same_screens)
import bblib

MENU = "Please Enter Your Choice:"
TAIL = "C:\\WENDLE.CFG LOCAL ANSI"


def session_plan(keys, pages):
    """Start-up page, menu, the keys (typed ahead), a screen and a key for each of pages,
    the menu again, then Q."""
    p = Plan().wait_text("[Pause]", timeout=30).snap().key(" ").wait_text(MENU).snap()
    p.burst(keys)
    for _ in range(pages):
        p.snap().key(" ")
    return p.wait_text(MENU, timeout=20).snap().key("Q").wait_text("Exiting To BBS").snap()


def compare_with_linux(plan, what, video="svga_s3"):
    m = demo_machine(name="local", video=video)
    run = m.run(plan.script("C:\\WENDLE.EXE", TAIL, limit=60))
    linux = {}

    def beside(machine):
        linux["screens"], linux["code"] = linux_run(
            plan.steps, linux_argv(machine, bblib.WENDLE, TAIL))

    yield m, beside
    r = m.result(run).expect_ok()
    check(r.exit_code == 0 and linux["code"] == 0,
          "%s: exit %d on DOS, %d on Linux" % (what, r.exit_code, linux["code"]))
    same_screens(r.screens, linux["screens"], what)


# (keys at the menu, pages to press a key at, what)
REPORTS = [
    ("I", 3, "today's inbound calls"), ("O", 3, "today's outbound calls"),
    ("M", 1, "last calls"), ("R", 1, "today's activity"), ("A", 3, "yesterday's inbound calls"),
    ("B", 3, "yesterday's outbound calls"), ("C", 1, "yesterday's activity"),
    ("\\", 1, "the information screen"),
    ("is", 1, "a list stopped by S"), ("o ", 1, "a list stopped by a blank"),
    ("x9", 0, "ignored menu keys"),
]


def make_report_test(keys, pages, what):
    def test():
        yield from compare_with_linux(session_plan(keys, pages), what)
    test.__name__ = "test_same_screens_as_linux_" + what.replace(" ", "_").replace("'", "")
    return test


REPORT_TESTS = [make_report_test(*case) for case in REPORTS]


def test_same_screens_on_a_monochrome_adapter():
    # Mode 7: the screen's memory at B000h, the same cells as in colour.
    yield from compare_with_linux(session_plan("I", 3), "a monochrome adapter", video="hercules")


def test_exit_codes_for_missing_files_and_the_runtime_error():
    # (what is broken, arguments, exit code, a text the screen shows)
    cases = [("the setup file", "C:\\NOPE.CFG", 10, "Cannot find configfile"),
             ("DORINFO1.DEF", "C:\\WENDLE.CFG", 10, None),
             ("INBOUND.HIS", "C:\\WENDLE.CFG LOCAL", 20, None),
             ("a partial setup record", "C:\\WENDLE.CFG LOCAL", 100, "Runtime error 100 at ")]
    machines = []
    for what, tail, code, text in cases:
        m = demo_machine(name="exit")
        if what == "DORINFO1.DEF":
            os.remove(m.path("BBS\\DORINFO1.DEF"))
        elif what == "INBOUND.HIS":
            os.remove(m.path("IM\\INBOUND.HIS"))
        elif what == "a partial setup record":
            with open(m.path("WENDLE.CFG"), "ab") as f:
                f.write(b"\0")
        script = Plan().script("C:\\WENDLE.EXE", tail, limit=20)
        if text:
            script.wait_text(text, snap=True)
        machines.append((m, m.run(script)))
    yield [m for m, _ in machines]
    for (m, run), (what, tail, code, text) in zip(machines, cases):
        r = m.result(run).expect_ok()
        check(r.exit_code == code, "%s: exit %d, not %d" % (what, r.exit_code, code))
        if text == "Runtime error 100 at ":
            row = r.screens[0].row(r.screens[0].find(text)[1]).strip()
            check(row.startswith(text) and row.endswith(".") and len(row) == len(text) + 10,
                  "the report names the code location SSSS:OOOO: %r" % row)


if __name__ == "__main__":
    main(REPORT_TESTS + [test_same_screens_on_a_monochrome_adapter,
                         test_exit_codes_for_missing_files_and_the_runtime_error])
