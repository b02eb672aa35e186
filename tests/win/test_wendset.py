"""wendset.exe under wine: a fresh setup file of 426 bytes with the defaults,
an edit of both paths and the save prompt, cell by cell and byte for byte as
the Linux wendset gives them for the same keys; too little screen memory
ends it with the fatal error's exit code."""

import os
import shutil
import tempfile
import threading

from winlib import bblib  # noqa: I100 - winlib puts bblib on the path
from winlib import Plan, WIN_WENDSET, check, main, run_plan, same_screens, winpath

RECORD = 426
# The record's filler texts: random bytes seeded by the clock, so they are the
# one part of a record that differs from run to run. (offset, size)
FILLERS = [(0, 51), (55, 6), (62, 6), (130, 6), (177, 6), (225, 5), (261, 6), (288, 6),
           (315, 6), (342, 9), (372, 6), (378, 7), (385, 41)]
RANDOM = {r * RECORD + o + i for r in range(4) for o, n in FILLERS for i in range(n)}
SETUP = "C:\\DOOR.CFG"

EDIT = (Plan().wait_text("Write setup file", timeout=30).snap()
        .key("Right", "Enter").wait_text("Pathnames/Files Setup").snap()
        .key("Enter").type("D:\\FIDO\\IM\\").key("Enter").wait_text("D:\\FIDO\\IM\\ ")
        .key("Down").wait_text("DORINFO file you want to use")
        .key("Enter", "End", *["Backspace"] * 5).type("2.DEF").key("Enter")
        .wait_text("DORINFO2.DEF").snap()
        .key("Esc", "Esc").wait_text("Save changes (Y,N)").snap().key("y"))

FRESH = Plan().wait_text("Write setup file", timeout=30).snap().key("Esc")


def make_test(plan, records, what):
    def test(wine):
        root = tempfile.mkdtemp(prefix="wendset-win-")
        try:
            linux_c, win_c = os.path.join(root, "linux"), os.path.join(root, "win")
            os.mkdir(linux_c)
            os.mkdir(win_c)
            linux = {}

            def on_linux():
                try:
                    linux["run"] = run_plan(
                        bblib.Sysop([bblib.WENDSET, "--drive=C:" + linux_c, SETUP]), plan.steps,
                        "Linux " + what)
                except Exception as e:  # noqa: BLE001 - raised below
                    linux["error"] = e

            beside = threading.Thread(target=on_linux)
            beside.start()
            screens, code = run_plan(
                wine.sysop([WIN_WENDSET, "--drive=C:" + winpath(win_c), SETUP]), plan.steps,
                "Windows " + what)
            beside.join()
            if "error" in linux:
                raise linux["error"]
            linux_screens, linux_code = linux["run"]
            check(code == 0 and linux_code == 0, "%s: exit %s on Windows, %s on Linux" % (
                what, code, linux_code))
            same_screens(screens, linux_screens, what)
            with open(os.path.join(win_c, "DOOR.CFG"), "rb") as f:
                win_file = f.read()
            with open(os.path.join(linux_c, "DOOR.CFG"), "rb") as f:
                linux_file = f.read()
            check(len(win_file) == records * RECORD, "%s: %d bytes" % (what, len(win_file)))
            diff = [i for i in range(min(len(win_file), len(linux_file)))
                    if win_file[i] != linux_file[i] and i not in RANDOM]
            check(len(win_file) == len(linux_file) and not diff,
                  "%s: the setup file differs from Linux's at %s" % (what, diff[:10]))
        finally:
            shutil.rmtree(root, ignore_errors=True)
    test.__name__ = "test_same_file_as_linux_" + what.replace(" ", "_").replace(",", "")
    return test


def test_too_little_screen_memory_is_the_fatal_error(wine):
    root = tempfile.mkdtemp(prefix="wendset-win-")
    try:
        sysop = wine.sysop([WIN_WENDSET, "--drive=C:" + winpath(root), "--screen-memory=16",
                            SETUP])
        try:
            code = sysop.wait_exit(20)
        finally:
            sysop.close()
        check(code == 10, "exit %s, not 10" % code)
    finally:
        shutil.rmtree(root, ignore_errors=True)


def test_a_truncated_setup_file_is_a_run_time_error_the_sysop_sees(wine):
    # A setup file cut short: exit 100, the report on the screen where the
    # program wrote it and on standard error; with standard error on the
    # console, on a line of its own below the picture (the frame's last row
    # stays as it was).
    for to_terminal in (False, True):
        root = tempfile.mkdtemp(prefix="wendset-win-")
        try:
            with open(os.path.join(root, "DOOR.CFG"), "wb") as f:
                f.write(b"\0" * (RECORD + 100))
            sysop = wine.sysop([WIN_WENDSET, "--drive=C:" + winpath(root), SETUP],
                               stderr_to_terminal=to_terminal)
            try:
                code = sysop.wait_exit(20)
                screen = sysop.text()
                err = sysop.stderr()
                rows = [sysop.row(n) for n in range(1, 26)]
            finally:
                sysop.close()
            check(code == 100, "exit %s, not 100" % code)
            report = "Runtime error 100 at "
            if to_terminal:
                at = [i for i, r in enumerate(rows) if r.startswith(report)]
                check(len(at) == 1 and at[0] > 0 and rows[at[0] - 1].startswith("\u2500" * 80) and
                      rows[at[0]].rstrip().endswith("(disk read error)"),
                      "the report below the picture:\n" + screen)
            else:
                check(report in screen, "the report on the screen:\n" + screen)
                check(err.startswith(report), "the report on standard error: %r" % err)
        finally:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main([make_test(FRESH, 1, "a fresh file, left at once"),
          make_test(EDIT, 2, "both paths edited and saved at the prompt"),
          test_too_little_screen_memory_is_the_fatal_error,
          test_a_truncated_setup_file_is_a_run_time_error_the_sysop_sees])
