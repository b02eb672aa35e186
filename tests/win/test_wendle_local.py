"""wendle.exe under wine, local sessions in the door's console window: the
menu, every report on the demo data, the status bar and the help bar, the
time keys F6-F9, chat (F10), F5, cell by cell as the Linux build shows them
for the same files and keys; a console smaller than 80 x 25; the bell and
Ctrl-C; the exit codes of missing files and the run-time error report."""

import os
import shutil
import tempfile
import threading
import time

from winlib import bblib  # noqa: I100 - winlib puts bblib on the path
from winlib import Plan, WIN_WENDLE, WIN_WENDSET, check, main, run_plan, same_screens, text_of, winpath

MENU = "Please Enter Your Choice:"


class Files:
    """The demo data, once for Linux and once for Windows (each program may
    write its files)."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="wendle-win-")
        self.linux = os.path.join(self.dir, "linux")
        self.win = os.path.join(self.dir, "win")
        for d in (self.linux, self.win):
            os.mkdir(d)
            bblib.make_demo(d)

    def linux_argv(self, tail):
        return [bblib.WENDLE, "--drive=C:" + os.path.join(self.linux, "C"),
                os.path.join(self.linux, "WENDLE.CFG"), *tail.split()]

    def win_argv(self, tail):
        return [WIN_WENDLE, "--drive=C:" + winpath(os.path.join(self.win, "C")),
                winpath(os.path.join(self.win, "WENDLE.CFG")), *tail.split()]

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def compare(wine, plan, what, tail="LOCAL ANSI"):
    files = Files()
    try:
        linux = {}

        def on_linux():
            try:
                linux["run"] = run_plan(bblib.Sysop(files.linux_argv(tail)), plan.steps,
                                        "Linux " + what)
            except Exception as e:  # noqa: BLE001 - raised below
                linux["error"] = e

        beside = threading.Thread(target=on_linux)
        beside.start()
        win_screens, win_code = run_plan(wine.sysop(files.win_argv(tail)), plan.steps,
                                         "Windows " + what)
        beside.join()
        if "error" in linux:
            raise linux["error"]
        linux_screens, linux_code = linux["run"]
        check(win_code == 0 and linux_code == 0,
              "%s: exit %s on Windows, %s on Linux" % (what, win_code, linux_code))
        same_screens(win_screens, linux_screens, what)
    finally:
        files.close()


def session_plan(keys, pages):
    """Start-up page, menu, the keys (typed ahead), a screen and a key for each of pages,
    the menu again, then Q."""
    p = Plan().wait_text("[Pause]", timeout=30).snap().key(" ").wait_text(MENU).snap()
    p.burst(keys)
    for _ in range(pages):
        p.snap().key(" ")
    return p.wait_text(MENU, timeout=20).snap().key("Q").wait_text("Exiting To BBS").snap()


REPORTS = [
    ("I", 3, "today's inbound calls"), ("O", 3, "today's outbound calls"),
    ("M", 1, "last calls"), ("R", 1, "today's activity"), ("A", 3, "yesterday's inbound calls"),
    ("B", 3, "yesterday's outbound calls"), ("C", 1, "yesterday's activity"),
    ("\\", 1, "the information screen"),
    ("is", 1, "a list stopped by S"), ("o ", 1, "a list stopped by a blank"),
]


def make_report_test(keys, pages, what):
    def test(wine):
        compare(wine, session_plan(keys, pages), what)
    test.__name__ = "test_same_screens_as_linux_" + what.replace(" ", "_").replace("'", "")
    return test


REPORT_TESTS = [make_report_test(*case) for case in REPORTS]


def test_bars_time_keys_chat_and_f5_as_on_linux(wine):
    plan = (Plan().wait_text("[Pause]", timeout=30).key(" ").wait_text(MENU).snap()
            .key("F1").wait_text("[F1] Help Screen").snap()
            .key("F2").wait_text("[F1] Help Screen", gone=True).snap()
            .key("F8").snap().key("F9").snap().key("F6").snap().key("F7").snap()
            .key("Shift-F5", "Ctrl-F9", "Alt-F6").snap()
            .key("F10").wait_text("Chat").snap().type("Hello sysop").key("Enter").snap()
            .key("F10").wait_text(MENU).snap()
            .key("F5"))
    compare(wine, plan, "bars, time keys, chat and F5")


def test_a_smaller_console_shows_the_top_left_as_linux_does(wine):
    files = Files()
    try:
        shown = {}
        for system, sysop in (("Linux", bblib.Sysop(files.linux_argv("LOCAL ANSI"), width=60,
                                                    height=20)),
                              ("Windows", wine.sysop(files.win_argv("LOCAL ANSI"), width=60,
                                                     height=20))):
            try:
                sysop.wait_for("[Pause]", timeout=30)
                sysop.type(" ")
                sysop.wait_for("[Q] Quit to BBS")  # the prompt is below the 20 rows
                time.sleep(0.8)
                shown[system] = [row[:60] for row in sysop.cells()[:20]]
                sysop.type("Q")
                check(sysop.wait_exit(15) == 0, "%s: exit 0" % system)
            finally:
                sysop.close()
        same_screens([shown["Windows"]], [shown["Linux"]], "a console of 60 x 20")
        check("[Q] Quit to BBS" in text_of(shown["Windows"]), "the menu's top left shows")
    finally:
        files.close()


def open_chat(sysop):
    """From the door's start to chat (F10) at the menu."""
    sysop.wait_for("[Pause]", timeout=30)
    sysop.type(" ")
    sysop.wait_for(MENU)
    sysop.keys("F10")
    sysop.wait_for("Entering Chat Mode")


def leave_chat_and_quit(sysop, system):
    sysop.keys("F10")
    sysop.wait_for(MENU)
    sysop.type("Q")
    check(sysop.wait_exit(15) == 0, "%s: exit 0" % system)


def test_chat_bell_and_ctrl_c_as_on_linux(wine):
    # Ctrl-G typed in chat rings the sysop's bell; Ctrl-C at the menu is a
    # key (the console's mode), not the end of the program.
    files = Files()
    try:
        seen = {}
        for system, sysop in (("Linux", bblib.Sysop(files.linux_argv("LOCAL ANSI"))),
                              ("Windows", wine.sysop(files.win_argv("LOCAL ANSI")))):
            output = bblib.PaneOutput(sysop)
            try:
                sysop.wait_for("[Pause]", timeout=30)
                sysop.type(" ")
                sysop.wait_for(MENU)
                sysop.keys("C-c")
                time.sleep(1)
                check(sysop.exited() is None, "%s: Ctrl-C ended the door" % system)
                before = output.bells()
                sysop.keys("F10")
                sysop.wait_for("Entering Chat Mode")
                sysop.keys("C-g")
                # Linux rings two (a quarter of a second apart); more would
                # come within the second after.
                output.wait_bells(before + 2, 5)
                time.sleep(1)
                seen[system] = output.bells() - before
                leave_chat_and_quit(sysop, system)
            finally:
                output.close()
                sysop.close()
        check(seen["Linux"] > 0 and seen["Windows"] == seen["Linux"],
              "bells: %d on Windows, %d on Linux" % (seen["Windows"], seen["Linux"]))
    finally:
        files.close()


def test_keys_at_start_up_are_not_echoed(wine):
    # Cursor keys pressed from the start until the first screen shows (while
    # wine starts the program, its terminal echoes them): none is left over
    # the picture (it was "^[[B^[[B^[[File" on wendset's menu bar).
    files = Files()
    try:
        for argv, first in ((files.win_argv("LOCAL ANSI"), "[Pause]"),
                            ([WIN_WENDSET, "--drive=C:" + winpath(files.win + "/C"),
                              winpath(files.win + "/WENDLE.CFG")], "Setup")):
            sysop = wine.sysop(argv)
            try:
                deadline = time.time() + 30
                while first not in sysop.text():
                    check(time.time() < deadline, "%s: no first screen" % argv[0])
                    sysop.keys("Down")
                    time.sleep(0.03)
                time.sleep(1.5)
                screen = sysop.text()
                check("^[" not in screen and "[B" not in screen,
                      "%s: keys echoed at start-up:\n%s" % (argv[0], screen))
            finally:
                sysop.close()
    finally:
        files.close()


def chat_screens(wine, typing):
    """The chat screen after typing(sysop), on Linux and on Windows."""
    files = Files()
    try:
        shown = {}
        for system, sysop in (("Linux", bblib.Sysop(files.linux_argv("LOCAL ANSI"))),
                              ("Windows", wine.sysop(files.win_argv("LOCAL ANSI")))):
            try:
                open_chat(sysop)
                typing(sysop)
                shown[system] = sysop.cells()
                leave_chat_and_quit(sysop, system)
            finally:
                sysop.close()
        return shown
    finally:
        files.close()


def test_a_paste_into_chat_keeps_every_key(wine):
    # 240 characters pasted at once into chat: the console holds what the
    # door has no room for yet, and every one of them shows, as on Linux.
    text = ("Paste %03d the quick brown fox. " * 8 % tuple(range(8)))[:237] + "END"

    def paste(sysop):
        time.sleep(0.5)
        sysop.type(text)
        deadline = time.time() + 10
        while "END" not in sysop.text() and time.time() < deadline:
            time.sleep(0.1)
        time.sleep(0.5)

    shown = chat_screens(wine, paste)
    check(text_of(shown["Linux"]).count("fox") == text.count("fox"), "Linux shows the paste:\n" +
          text_of(shown["Linux"]))
    same_screens([shown["Windows"]], [shown["Linux"]], "a paste of 240 characters in chat")


def test_ctrl_c_and_the_key_after_it_come_in_order(wine):
    # In chat, Ctrl-C and z sent at once (a script's or a paste's speed):
    # Ctrl-C's heart comes first, each time, as on Linux; keys a tenth of a
    # second apart (a hand's speed: Enter, or z, and then Ctrl-C) keep their
    # order too.
    rounds = 8

    def ctrl_c_and_z(sysop):
        time.sleep(0.3)
        for _ in range(rounds):
            sysop.keys("C-c", "z")
            time.sleep(0.1)
            sysop.keys("Enter")
            time.sleep(0.1)
        sysop.type("z")
        time.sleep(0.1)
        sysop.keys("C-c")
        time.sleep(0.5)

    shown = chat_screens(wine, ctrl_c_and_z)
    lines = [line.strip() for line in text_of(shown["Windows"]).split("\n")]
    check(lines.count("\u2665z") == rounds and "z\u2665" in lines,
          "Windows: %d of %d in order:\n%s" % (lines.count("\u2665z"), rounds,
                                              text_of(shown["Windows"])))
    same_screens([shown["Windows"]], [shown["Linux"]], "Ctrl-C and z in chat")


# (what is missing or broken, arguments, exit code)
EXIT_CASES = [("the setup file", "NOPE.CFG", 10), ("DORINFO1.DEF", "", 10),
              ("INBOUND.HIS", "LOCAL", 20), ("a partial setup record", "LOCAL", 100)]
RUN_ERROR = "Runtime error 100 at "


def make_exit_test(what, tail, code):
    def test(wine):
        files = Files()
        try:
            d = files.win
            if what == "DORINFO1.DEF":
                os.remove(os.path.join(d, "C", "BBS", "DORINFO1.DEF"))
            elif what == "INBOUND.HIS":
                os.remove(os.path.join(d, "C", "IM", "INBOUND.HIS"))
            elif what == "a partial setup record":
                with open(os.path.join(d, "WENDLE.CFG"), "ab") as f:
                    f.write(b"\0")
            argv = files.win_argv(tail)
            if what == "the setup file":
                argv = argv[:2] + [winpath(os.path.join(d, "NOPE.CFG"))]
            # wine gives the terminal back as it found it when the program
            # ends: the run-time error report is read on standard error.
            sysop = wine.sysop(argv)
            try:
                got = sysop.wait_exit(20)
                err = sysop.stderr()
                screen = sysop.text()
            finally:
                sysop.close()
            check(got == code, "%s: exit %s, not %d" % (what, got, code))
            if code == 100:
                check(RUN_ERROR in screen, "the report on the sysop's screen:\n" + screen)
                line = err.strip()
                check(line.startswith(RUN_ERROR) and line.endswith(". (disk read error)") and
                      len(line) == len(RUN_ERROR) + 10 + len(" (disk read error)"),
                      "the report on standard error names the code location: %r" % err)
        finally:
            files.close()
    test.__name__ = "test_exit_code_for_" + what.replace(" ", "_").replace(".", "_")
    return test


EXIT_TESTS = [make_exit_test(*case) for case in EXIT_CASES]


if __name__ == "__main__":
    main(REPORT_TESTS + [test_bars_time_keys_chat_and_f5_as_on_linux,
                         test_a_smaller_console_shows_the_top_left_as_linux_does,
                         test_chat_bell_and_ctrl_c_as_on_linux,
                         test_a_paste_into_chat_keeps_every_key,
                         test_ctrl_c_and_the_key_after_it_come_in_order,
                         test_keys_at_start_up_are_not_echoed] + EXIT_TESTS)
