"""What the door reads at start-up is files: a door information file that is
a FIFO or a device is refused at once with the door's failure report (the
exit code of a missing door information file) instead of a door waiting for
ever on it, or reading /dev/zero for ever; a FIFO as the setup file or one of
InterMail's files is a run-time error, never a hang. A --dropfile path longer
than the door can hold is reported as too long, not cut to another name."""

import os
import shutil

from bblib import WENDLE, Demo, Sysop, check, main, write_dorinfo

NOT_A_FILE = "Error!  Door Information File is not a regular file -- "
TOO_LONG = "Error!  Door Information File path is longer than 255 characters"


def run(demo, *extra):
    """The door on the sysop's terminal; its screen's text and exit code."""
    sysop = Sysop([WENDLE, demo.drive, demo.setup, *extra])
    try:
        code = sysop.wait_exit(20)
        return code, sysop.text(), sysop.stderr()
    finally:
        sysop.close()


def test_a_door_information_file_that_is_no_file_is_refused():
    demo = Demo()
    try:
        fifo = os.path.join(demo.dir, "door32.sys")
        os.mkfifo(fifo)
        # The FIFO, /dev/zero, and a link to a device, named with --dropfile;
        # then the setup file's own DORINFO1.DEF as a FIFO.
        link = os.path.join(demo.dir, "DOOR.SYS")
        os.symlink("/dev/zero", link)
        for extra, shown in ((["--dropfile=" + fifo], '"%s"' % fifo),
                             (["--dropfile=/dev/zero"], '"/dev/zero"'),
                             (["--dropfile=" + link], '"%s"' % link),
                             ([], "DORINFO1.DEF\"")):
            if not extra:
                os.remove(demo.dorinfo)
                os.mkfifo(demo.dorinfo)
            code, screen, _ = run(demo, *extra)
            check(code == 10, "%s: exit code %r:\n%s" % (extra, code, screen))
            flat = screen.replace("\n", "")
            at = flat.find(NOT_A_FILE)
            check(at >= 0 and shown in flat[at:], "%s: the report:\n%s" % (extra, screen))
    finally:
        demo.close()


def test_a_fifo_for_the_setup_file_or_intermails_files_is_no_hang():
    demo = Demo()
    try:
        inbound = os.path.join(demo.im, "INBOUND.HIS")
        os.remove(inbound)
        os.mkfifo(inbound)
        code, screen, err = run(demo)
        check(code == 5 and "Runtime error 5 at" in screen, "INBOUND.HIS: %r:\n%s" % (code, screen))
        check("(file access denied)" in err, "INBOUND.HIS, standard error: %r" % err)
        os.remove(demo.setup)
        os.mkfifo(demo.setup)
        code, screen, err = run(demo, "LOCAL")
        check(code == 5 and "Runtime error 5 at" in err and "(file access denied)" in err,
              "setup file: %r: %r" % (code, err))
    finally:
        demo.close()


def test_a_dropfile_path_too_long_is_said_to_be_too_long():
    demo = Demo()
    try:
        # A door information file 300 characters deep, and a directory of
        # 250 whose DORINFO1.DEF makes 263.
        deep = demo.dir
        while len(deep) < 300 - len("/DORINFO1.DEF"):
            deep = os.path.join(deep, "n" * 40)
        os.makedirs(deep)
        long_file = os.path.join(deep, "DORINFO1.DEF")
        write_dorinfo(long_file)
        nearly = demo.dir
        while len(nearly) < 250:
            nearly = os.path.join(nearly, "d" * min(40, 249 - len(nearly)))
        os.makedirs(nearly)
        shutil.copyfile(demo.dorinfo, os.path.join(nearly, "DORINFO1.DEF"))
        check(len(nearly) < 255 < len(os.path.join(nearly, "DORINFO1.DEF")), nearly)
        for given in (long_file, nearly):
            code, screen, _ = run(demo, "--dropfile=" + given)
            check(code == 10, "%d characters: exit code %r:\n%s" % (len(given), code, screen))
            check(TOO_LONG in screen, "%d characters: the report:\n%s" % (len(given), screen))
            check("Cannot find" not in screen, "not a missing file:\n" + screen)
    finally:
        demo.close()


if __name__ == "__main__":
    main([test_a_door_information_file_that_is_no_file_is_refused,
          test_a_fifo_for_the_setup_file_or_intermails_files_is_no_hang,
          test_a_dropfile_path_too_long_is_said_to_be_too_long])
