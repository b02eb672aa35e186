"""WENDSET.EXE in DOSBox: a fresh setup file of 426 bytes with the defaults,
an edit of both paths and the save prompt, cell by cell and byte for byte as
the Linux wendset gives them for the same keys; the fatal error when DOS has
too little memory for the screen kit's saved screens."""

import os
import shutil
import struct
import tempfile

from doslib import DOS_WENDSET, Machine, Plan, Script, check, linux_run, main, same_screens
import bblib

RECORD = 426
# The record's filler texts: random bytes seeded by the clock, so they are the
# one part of a record that differs from run to run. (offset, size)
FILLERS = [(0, 51), (55, 6), (62, 6), (130, 6), (177, 6), (225, 5), (261, 6), (288, 6),
           (315, 6), (342, 9), (372, 6), (378, 7), (385, 41)]
RANDOM = {r * RECORD + o + i for r in range(4) for o, n in FILLERS for i in range(n)}
SETUP = "C:\\DOOR.CFG"


def wendset_machine(name):
    check(os.path.exists(DOS_WENDSET), "%s is not built" % DOS_WENDSET)
    m = Machine(name=name)
    m.put("WENDSET.EXE", DOS_WENDSET)
    return m


EDIT = (Plan().wait_text("Write setup file").snap()
        .key("Right", "Enter").wait_text("Pathnames/Files Setup").snap()
        .key("Enter").type("D:\\FIDO\\IM\\").key("Enter").wait_text("D:\\FIDO\\IM\\ ")
        .key("Down").wait_text("DORINFO file you want to use")
        .key("Enter", "End", *["Backspace"] * 5).type("2.DEF").key("Enter")
        .wait_text("DORINFO2.DEF").snap()
        .key("Esc", "Esc").wait_text("Save changes (Y,N)").snap().key("y"))

FRESH = Plan().wait_text("Write setup file").snap().key("Esc")


def test_fresh_file_and_an_edit_saved_at_the_prompt_as_on_linux():
    # (plan, records in the file afterwards, what)
    cases = [(FRESH, 1, "a fresh file, left at once"),
             (EDIT, 2, "both paths edited and saved at the prompt")]
    machines = []
    for plan, _, _ in cases:
        m = wendset_machine("wendset")
        machines.append((m, m.run(plan.script("C:\\WENDSET.EXE", SETUP, limit=40))))
    linux = {}

    def beside(i, plan):
        def run(machine):
            drive = tempfile.mkdtemp(prefix="wendset-linux-")
            try:
                screens, code = linux_run(plan.steps, [bblib.WENDSET, "--drive=C:" + drive,
                                                       SETUP])
                with open(os.path.join(drive, "DOOR.CFG"), "rb") as f:
                    linux[i] = (screens, code, f.read())
            finally:
                shutil.rmtree(drive, ignore_errors=True)
        return run

    yield [(m, beside(i, plan)) for i, ((m, _), (plan, _, _)) in enumerate(zip(machines, cases))]
    for i, ((m, run), (plan, records, what)) in enumerate(zip(machines, cases)):
        r = m.result(run).expect_ok()
        screens, code, linux_file = linux[i]
        check(r.exit_code == 0 and code == 0, "%s: exit %d on DOS, %d on Linux" % (
            what, r.exit_code, code))
        same_screens(r.screens, screens, what)
        dos_file = m.read(SETUP)
        check(len(dos_file) == records * RECORD, "%s: %d bytes" % (what, len(dos_file)))
        diff = [i for i in range(min(len(dos_file), len(linux_file)))
                if dos_file[i] != linux_file[i] and i not in RANDOM]
        check(len(dos_file) == len(linux_file) and not diff,
              "%s: the setup file differs from Linux's at %s" % (what, diff[:10]))
        fill = bytes(dos_file[i] for i in sorted(RANDOM) if i < RECORD)
        check(len(set(fill)) > 16, "%s: the filler is random bytes: %r" % (what, fill[:16]))


def test_fatal_error_when_dos_has_too_little_memory():
    # The program loads (its image and its least memory from the .EXE
    # header, a PSP and the environment) but has nothing left for a screen.
    with open(DOS_WENDSET, "rb") as f:
        (last, pages, _, header, least) = struct.unpack("<5H", f.read(12)[2:12])
    image = ((pages - 1) * 512 + (last or 512)) // 16 - header
    m = wendset_machine("memory")
    run = m.run(Script("C:\\WENDSET.EXE", SETUP, keep_free=0x10 + image + least + 0x40)
                .wait_text("Fatal Error!", snap=True))
    yield m
    r = m.result(run).expect_ok()
    check(r.exit_code == 10, "exit %d, not 10" % r.exit_code)
    check(r.screens[-1].find("!  Fatal Error!  EC:32767"),
          "the fatal error:\n" + r.screens[-1].text())


if __name__ == "__main__":
    main([test_fresh_file_and_an_edit_saved_at_the_prompt_as_on_linux,
          test_fatal_error_when_dos_has_too_little_memory])
