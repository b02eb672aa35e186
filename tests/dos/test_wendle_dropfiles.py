"""WENDLE.EXE in DOSBox with the drop files of today's DOS BBSes, and the
release archive as a DOS sysop unpacks it:

- a DOS BBS's DOOR.SYS (52 lines, CR LF, COM1:) with a caller on COM1 over
  DOSBox's modem: the whole door, the names and time from DOOR.SYS;
- a DOOR32.SYS of comm type 2 (a socket): refused with a message, exit 10;
- WENDLE.ZIP: its file list, 8.3 names, CR LF and widths of its texts, and
  its WENDLE.EXE, unpacked, running the local menu."""

import io
import os
import re
import zipfile

from doslib import (BUILD, Script, check, demo_machine, door_to_a_list, main,
                    wendset_editing_a_field)
import bblib

MENU = "Please Enter Your Choice:"
ARCHIVE = os.path.join(BUILD, "dos", "WENDLE.ZIP")
SETUP_RECORD = 426
DOOR_INFO_PATH = 183  # the setup record's door information path: length byte, 40 characters


def point_setup_at(machine, dos_path):
    """The setup file's door information path (its last record) set to dos_path."""
    with open(machine.path("WENDLE.CFG"), "r+b") as f:
        data = bytearray(f.read())
        at = len(data) - SETUP_RECORD + DOOR_INFO_PATH
        data[at:at + 41] = bytes([len(dos_path)]) + dos_path.encode("cp437").ljust(40, b"\0")
        f.seek(0)
        f.write(data)


def door_sys(com):
    """DOOR.SYS as a DOS BBS writes it: the GAP form of 52 lines, CR LF."""
    lines = [com, "38400", "8", "1", "38400", "Y", "Y", "Y", "Y", "Jane Doe", "Portland, OR",
             "503-555-1212", "503-555-1212", "", "50", "12", "12/20/26", "2712", "45", "GR",
             "24", "N", "", "0", "12/31/27", "7", "Z", "0", "3", "0", "4096", "01/02/80",
             "C:\\BBS\\", "C:\\BBS\\GEN\\", "Sam Sysop", "Janey", "02:00", "Y", "N", "Y", "7",
             "0", "12/20/26", "21:30", "20:15", "9999", "0", "0", "12", "", "0", "4"]
    return ("\r\n".join(lines) + "\r\n").encode("cp437")


def test_door_sys_on_com1_over_the_modem():
    m = demo_machine(modem=True, name="doorsys")
    m.put("BBS\\DOOR.SYS", door_sys("COM1:"))
    point_setup_at(m, "C:\\BBS\\DOOR.SYS")
    m.answer_call()
    door = m.run(Script("C:\\WENDLE.EXE", "C:\\WENDLE.CFG", limit=90)
                 .wait_text("BIOS COM1", timeout=40)
                 .wait_text(MENU, timeout=40, snap=True))
    seen = {}

    def caller(machine):
        c = machine.caller()
        c.wait_for("[Pause]", timeout=40)
        c.send(" ")
        c.wait_for(MENU, timeout=20)
        c.send("Q")
        c.wait_for("Exiting To BBS", timeout=20)
        seen["menu"] = c.text()

    yield m, caller
    r = m.result(door).expect_ok()
    check(r.exit_code == 0, "exit %d after Q" % r.exit_code)
    status = r.screens[0].row(24) + "\n" + r.screens[0].row(25)
    # The caller by the alias of line 36, as DOOR32.SYS's line 7 gives it.
    for word in ("Janey", "Portland, OR", "REMOTE", "38400", "COM(1)", "SecL:50", "ANSI",
                 "Time Left: 45"):
        check(word in status, "status bar without %r:\n%s" % (word, status))
    check("Exiting To BBS" in seen["menu"], "the caller's goodbye")


def test_a_socket_on_dos_is_refused():
    m = demo_machine(name="door32")
    m.put("BBS\\DOOR32.SYS",
          b"2\r\n5\r\n38400\r\nSome BBS\r\n1\r\nJane Doe\r\nJaney\r\n50\r\n45\r\n1\r\n1\r\n")
    point_setup_at(m, "C:\\BBS\\DOOR32.SYS")
    text = "Error!  Cannot have a comm type 2 line here -- "
    door = m.run(Script("C:\\WENDLE.EXE", "C:\\WENDLE.CFG", limit=30)
                 .wait_text(text, timeout=20, snap=True))
    yield m
    r = m.result(door).expect_ok()
    check(r.exit_code == 10, "exit %d" % r.exit_code)
    screen = r.screens[0]
    row = screen.row(screen.find(text)[1]).rstrip()
    check(row == text + '"C:\\BBS\\DOOR32.SYS"', "the message: %r" % row)


def check_archive():
    """The archive's members, names and texts; returns its WENDLE.EXE."""
    check(os.path.exists(ARCHIVE), "%s is not built" % ARCHIVE)
    with zipfile.ZipFile(ARCHIVE) as z:
        names = z.namelist()
        check(sorted(names) == sorted(["WENDLE.EXE", "WENDSET.EXE", "WENDLE.DOC", "FILE_ID.DIZ",
                                       "WENDLE.BAT", "DORINFO1.DEF"]), "members: %r" % names)
        for n in names:
            check(re.match(r"^[A-Z0-9_]{1,8}(\.[A-Z0-9_]{1,3})?$", n), "not 8.3: %r" % n)
        for n in ("WENDLE.DOC", "FILE_ID.DIZ", "WENDLE.BAT", "DORINFO1.DEF"):
            data = z.read(n)
            check(data.endswith(b"\r\n"), "%s: no CR LF at its end" % n)
            check(b"\n" not in data.replace(b"\r\n", b""), "%s: a line end without CR" % n)
            lines = data.decode("cp437").split("\r\n")[:-1]
            wide = [i + 1 for i, l in enumerate(lines) if len(l) > 79]
            check(not wide, "%s: lines over 79 columns: %r" % (n, wide))
            if n == "FILE_ID.DIZ":
                check(len(lines) <= 10 and all(len(l) <= 45 for l in lines),
                      "FILE_ID.DIZ: %d lines, widths %r" % (len(lines), [len(l) for l in lines]))
                check(lines[0].startswith("WENDLE v1.00 - "), "first line %r" % lines[0])
            if n == "WENDLE.DOC":
                text = "\n".join(lines).lower()
                for topic in ("installing", "the setup", "door menu", "drop files", "memory",
                              "exit codes"):
                    check(topic in text, "WENDLE.DOC says nothing on %r" % topic)
        dorinfo = z.read("DORINFO1.DEF").decode("cp437").split("\r\n")
        # The sample is for a first test at the keyboard: a local logon.
        check(len(dorinfo) - 1 == 12 and dorinfo[3] == "COM0" and dorinfo[4].startswith("0 "),
              "DORINFO1.DEF: %r" % dorinfo)
        return z.read("WENDLE.EXE"), z.read("WENDSET.EXE")


def test_the_release_archive_unpacked_runs_the_local_menu():
    wendle, wendset = check_archive()
    m = demo_machine(name="release")
    with zipfile.ZipFile(io.BytesIO(open(ARCHIVE, "rb").read())) as z:
        for n in z.namelist():
            m.put("WENDLE\\" + n, z.read(n))
    check(wendle == open(os.path.join(BUILD, "dos", "WENDLE.EXE"), "rb").read()
          and wendset == open(os.path.join(BUILD, "dos", "WENDSET.EXE"), "rb").read(),
          "the archive's programs are the built ones")
    door = m.run(Script("C:\\WENDLE\\WENDLE.EXE", "C:\\WENDLE.CFG LOCAL ANSI", limit=60)
                 .wait_text("[Pause]", timeout=30).key(" ")
                 .wait_text(MENU, timeout=20, snap=True).key("Q")
                 .wait_text("Exiting To BBS"))
    yield m
    r = m.result(door).expect_ok()
    check(r.exit_code == 0, "exit %d after Q" % r.exit_code)
    check(r.screens[0].find(MENU), "the menu")


def test_the_sample_dorinfo_is_a_first_test_at_the_keyboard():
    """WENDLE.DOC's first test: the setup's DORINFOx.DEF pointed at the
    archive's sample, the door started as the BBS starts it (no LOCAL)."""
    m = demo_machine(name="sample")
    with zipfile.ZipFile(ARCHIVE) as z:
        m.put("DOORS\\WENDLE\\DORINFO1.DEF", z.read("DORINFO1.DEF"))
    m.put("DOORS\\WENDLE\\WENDLE.EXE", os.path.join(BUILD, "dos", "WENDLE.EXE"))
    point_setup_at(m, "C:\\DOORS\\WENDLE\\DORINFO1.DEF")
    door = m.run(Script("C:\\DOORS\\WENDLE\\WENDLE.EXE", "C:\\WENDLE.CFG", limit=60)
                 .wait_text("[Pause]", timeout=30).key(" ")
                 .wait_text(MENU, timeout=20, snap=True).key("Q")
                 .wait_text("Exiting To BBS"))
    yield m
    r = m.result(door).expect_ok()
    check(r.exit_code == 0, "exit %d after Q" % r.exit_code)
    screen = r.screens[0]
    status = screen.row(24) + "\n" + screen.row(25)
    for word in ("JANE CALLER", "SPRINGFIELD", "LOCAL", "ANSI", "Time Left: 60"):
        check(word in status, "status bar without %r:\n%s" % (word, status))
    check(not screen.find("Carrier Not Found"), "no carrier looked for:\n" + screen.text())


def stated_memory(text, program):
    """The KB that a text says program needs ("WENDLE.EXE needs 80 KB")."""
    found = re.findall(r"`?%s`? needs (?:about )?(\d+) KB" % re.escape(program), text)
    check(len(found) == 1, "%s: the memory it needs, stated %d times" % (program, len(found)))
    return int(found[0])


def test_the_memory_the_texts_state_is_enough():
    """WENDLE.DOC's and the README's figures, given to the programs as all the
    free DOS memory there is: the door through its menu and a list, wendset
    through an edited field and its save."""
    with zipfile.ZipFile(ARCHIVE) as z:
        doc = z.read("WENDLE.DOC").decode("cp437").replace("\r\n", " ").replace("  ", " ")
    with open(os.path.join(bblib.ROOT, "README.md"), encoding="utf-8") as f:
        readme = f.read().replace("\n", " ")
    door, setup = stated_memory(doc, "WENDLE.EXE"), stated_memory(doc, "WENDSET.EXE")
    in_readme = re.findall(r"`WENDSET\.EXE` (\d+) KB while", readme)
    check((door, [str(setup)]) == (stated_memory(readme, "WENDLE.EXE"), in_readme),
          "WENDLE.DOC and README.md differ")
    m = demo_machine(name="memory")
    door_run = m.run(door_to_a_list("C:\\WENDLE.EXE", "C:\\WENDLE.CFG", door * 64)
                     .wait_text("Exiting To BBS"))
    setup_run = m.run(wendset_editing_a_field("C:\\WENDSET.EXE", "C:\\NEW.CFG", setup * 64))
    yield m
    for what, run in (("WENDLE.EXE in %d KB" % door, door_run),
                      ("WENDSET.EXE in %d KB" % setup, setup_run)):
        r = m.result(run).expect_ok()
        check(r.exit_code == 0, "%s: exit %d" % (what, r.exit_code))


if __name__ == "__main__":
    main([test_door_sys_on_com1_over_the_modem, test_a_socket_on_dos_is_refused,
          test_the_release_archive_unpacked_runs_the_local_menu,
          test_the_sample_dorinfo_is_a_first_test_at_the_keyboard,
          test_the_memory_the_texts_state_is_enough])
