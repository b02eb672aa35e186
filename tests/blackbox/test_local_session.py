"""A local session as the sysop runs it in a terminal: start-up, menu, keys,
the information screen, the pause prompt and Q back to the shell."""

import os

from bblib import (WENDLE, Demo, Sysop, check, main, run_headless, write_dorinfo)

MENU_PROMPT = "Please Enter Your Choice:"


def test_local_ansi_session_menu_info_and_quit():
    demo = Demo()
    sysop = Sysop([WENDLE, demo.drive, demo.setup, "LOCAL", "ANSI"])
    try:
        # The scan of the history files ends with the pause prompt.
        sysop.wait_for("[Pause]", timeout=15)
        screen = sysop.text()
        check("Reading" in screen, "scan label on the start-up page")
        check("Wendle 1.00" in sysop.row(1), "page header: " + sysop.row(1))
        check("LOCAL" in sysop.row(25) and "ANSI" in sysop.row(25),
              "status bar row 25: " + sysop.row(25))
        check(sysop.attr_at(1, 25) == 0x1B, "status bar on blue: %r" % sysop.attr_at(1, 25))
        sysop.type(" ")
        sysop.wait_for(MENU_PROMPT)
        # The menu in colour: "[" light red, the key light green, the text light cyan.
        col, row = sysop.find("View Today's Inbound Mail Calls")
        check(sysop.attr_at(col, row) == 11, "menu text in light cyan")
        check(sysop.attr_at(col - 4, row) == 12, "bracket in light red")
        check(sysop.attr_at(col - 3, row) == 10 and sysop.row(row)[col - 4] == "I",
              "key letter in light green")
        check("Please select one of the folowing:" in sysop.text(), "menu heading")
        # Ignored keys leave the menu as it is, without echo.
        sysop.type("x9")
        sysop.keys("Enter")
        before = sysop.text()
        sysop.type("\\")
        sysop.wait_for("Running On     : ")
        check("Running On     : " in sysop.text() and before != sysop.text(),
              "information screen")
        sysop.wait_for("[Pause]")
        sysop.type("a")
        sysop.wait_for(MENU_PROMPT)
        sysop.type("q")
        sysop.wait_for("Exiting To BBS")
        code = sysop.wait_exit(5)
        check(code == 0, "exit code %d after Q" % code)
    finally:
        sysop.close()
        demo.close()


def test_missing_setup_file_usage_report():
    demo = Demo()
    missing = os.path.join(demo.dir, "NOPE.CFG")
    sysop = Sysop([WENDLE, demo.drive, missing])
    try:
        sysop.wait_for("Cannot find configfile")
        pos = sysop.find("Error!  Cannot find configfile -- \"" + missing)
        check(pos is not None, "usage error text:\n" + sysop.text())
        check(sysop.attr_at(*pos) & 0x0F == 12, "error text in light red")
        for text, colour in (("The proper comandline for Wendle is:", 11),
                             ("WENDLE [PATH\\CONFIGFILE] LOCAL ANSI", 15),
                             ("The first paramater is REQUIRED.  The other two are not required.",
                              13),
                             ("See doccumentation for more information on Wendle.", 10)):
            p = sysop.find(text)
            check(p is not None, "usage line %r" % text)
            check(sysop.attr_at(*p) & 0x0F == colour, "colour of %r" % text)
        code = sysop.wait_exit(10)
        check(code == 10, "exit code %d for a missing setup file" % code)
    finally:
        sysop.close()
        demo.close()


def test_missing_files_exit_codes():
    demo = Demo()
    try:
        # The door information file is missing: exit 10.
        os.rename(demo.dorinfo, demo.dorinfo + ".gone")
        code, _, _ = run_headless([WENDLE, "--headless", demo.drive, demo.setup])
        check(code == 10, "missing DORINFO1.DEF: exit %d" % code)
        # LOCAL never looks at it ...
        os.rename(os.path.join(demo.im, "INBOUND.HIS"), os.path.join(demo.im, "in.gone"))
        # ... but a missing INBOUND.HIS still ends the door with 20.
        code, _, _ = run_headless([WENDLE, "--headless", demo.drive, demo.setup, "LOCAL"])
        check(code == 20, "missing INBOUND.HIS: exit %d" % code)
    finally:
        demo.close()


def test_runtime_error_report_for_a_broken_setup_file():
    demo = Demo()
    try:
        with open(demo.setup, "ab") as f:
            f.write(b"\0")  # 427 bytes: the last record is not whole
        code, _, err = run_headless([WENDLE, "--headless", demo.drive, demo.setup, "LOCAL"])
        check(code == 100, "exit code %d for a partial record" % code)
        check("Runtime error 100 at " in err, "run-time error on stderr: %r" % err)
        check(err.endswith(". (disk read error)\n"), "its meaning in words: %r" % err)
    finally:
        demo.close()


def test_local_session_from_door_information_file():
    demo = Demo()
    write_dorinfo(demo.dorinfo, baud="0 BAUD,N,8,1", minutes="45", graphics="2")
    sysop = Sysop([WENDLE, demo.drive, demo.setup])
    try:
        sysop.wait_for("[Pause]", timeout=15)
        row24, row25 = sysop.row(24), sysop.row(25)
        check("John Caller" in row24, "caller name from the file: " + row24)
        check("ASCII" in row25 and "LOCAL" in row25 and "Time Left: 45" in row25,
              "status bar from the file: " + row25)
        sysop.type(" ")
        sysop.wait_for(MENU_PROMPT)
        sysop.type("Q")
        check(sysop.wait_exit(5) == 0, "exit 0")
    finally:
        sysop.close()
        demo.close()


if __name__ == "__main__":
    main([test_local_ansi_session_menu_info_and_quit, test_missing_setup_file_usage_report,
          test_missing_files_exit_codes, test_runtime_error_report_for_a_broken_setup_file,
          test_local_session_from_door_information_file])
