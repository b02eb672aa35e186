"""The command line as a newcomer tries it: --help, -h and --version on both
programs, and an unknown option."""

import os
import shutil
import subprocess
import tempfile

from bblib import WENDFEED, WENDLE, WENDSET, Demo, check, free_port, main, run_headless


# What each program's usage must name: its positional arguments, its host
# options, the door's line forms, and the exit codes.
DOOR_USAGE = ["Usage: wendle [SETUPFILE] [LOCAL] [ANSI]", "--drive=X:DIR", "--comN=LINE",
              "--screen-memory=BYTES", "--headless", "--help", "--version",
              "telnet-listen:HOST:PORT", "tcp-listen:HOST:PORT", "tcp-connect:HOST:PORT", "fd:N",
              "stdio", "/dev/", "Exit codes:", "10 ", "20 "]
SETUP_USAGE = ["Usage: wendset [SETUPFILE]", "--drive=X:DIR", "--screen-memory=BYTES",
               "--headless", "--help", "--version", "Exit codes:", "10 "]


def usage_of(program, expected):
    for flag in ("--help", "-h"):
        # Help wins over whatever else is on the line, a bad option included.
        for argv in ([program, flag], [program, "SETUP.CFG", "--bogus", flag]):
            code, out, err = run_headless(argv, timeout=10)
            text = out.decode()
            check(code == 0, "%r: exit code %d" % (argv, code))
            check(err == "", "%r: standard error %r" % (argv, err))
            for word in expected:
                check(word in text, "%r: usage without %r:\n%s" % (argv, word, text))


def test_door_help():
    usage_of(WENDLE, DOOR_USAGE)


def test_setup_help():
    usage_of(WENDSET, SETUP_USAGE)


def test_version():
    for program, name in ((WENDLE, "wendle"), (WENDSET, "wendset")):
        code, out, err = run_headless([program, "--version"], timeout=10)
        check(code == 0, "%s --version: exit code %d" % (name, code))
        lines = out.decode().splitlines()
        check(len(lines) == 1 and lines[0].startswith(name + " ")
              and lines[0].split()[1][0].isdigit(),
              "%s --version printed %r" % (name, out))


def test_unknown_option():
    for program, name in ((WENDLE, "wendle"), (WENDSET, "wendset")):
        for bad in ("--bogus", "--drive=nonsense", "--com1=COM1"):
            code, out, err = run_headless([program, "SETUP.CFG", bad], timeout=10)
            check(code == 1, "%s %s: exit code %d" % (name, bad, code))
            check(out == b"", "%s %s: standard output %r" % (name, bad, out))
            lines = err.splitlines()
            check(len(lines) == 1 and lines[0].startswith(name + ": ")
                  and bad in lines[0] and lines[0].endswith("(try --help)"),
                  "%s %s: standard error %r" % (name, bad, err))


def test_wendfeed_binkd_log_words():
    """--binkd-log takes every word up to the next option; the last word of
    the line is InterMail's directory."""
    work = tempfile.mkdtemp(prefix="wendfeed-args-")
    try:
        im = os.path.join(work, "im")
        logs = [os.path.join(work, n) for n in ("binkd", "binkd.1")]
        bin_log = os.path.join(work, "binkd.sts")
        cases = [
            (["--binkd-log"] + logs + [im], 0, logs),
            ([im, "--binkd-log"] + logs, 0, logs),
            (["--binkd-log=" + logs[0], im], 0, logs[:1]),
            (["--binkd-log", logs[0], "--binlog", bin_log, "--binkd-log", logs[1], im], 0, logs),
            (["--binkd-log", im], 2, None),
            (["--binkd-log"], 2, None),
            (["--binkd-log="], 2, None),
            (["--binkd-log", logs[0], "--bogus", im], 2, None),
        ]
        for argv, code, given in cases:
            shutil.rmtree(im, ignore_errors=True)
            os.makedirs(im)
            for pid, path in enumerate(logs):
                with open(path, "w") as f:
                    f.write("+ 22 Dec 10:00:00 [%d] incoming session with 192.0.2.1\n" % pid)
            r = subprocess.run([WENDFEED] + argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            check(r.returncode == code, "%r: exit %d %s" % (argv, r.returncode, r.stderr))
            if code == 2:
                check(b"usage: wendfeed" in r.stderr, "%r: %s" % (argv, r.stderr))
                continue
            state = open(os.path.join(im, "wendfeed.state")).read()
            named = [l.split(" ", 5)[5] for l in state.splitlines() if l.startswith("binkd-log ")]
            check(sorted(named) == sorted(given), "%r: the state names %r" % (argv, named))
    finally:
        shutil.rmtree(work, ignore_errors=True)


def test_handed_down_line_not_open():
    """A descriptor on the command line that the BBS did not hand down ends
    the door as DOOR32.SYS naming it does (exit 10, what is wrong on standard
    error), and so does a serial device that cannot be opened; a line that
    cannot be reached is no carrier (exit 0)."""
    demo = Demo()
    try:
        # subprocess closes every descriptor above 2 in the child.
        cases = [("fd:9", 10, "--com1=fd:9: descriptor 9 is not open"),
                 ("telnet-fd:9", 10, "--com1=telnet-fd:9: descriptor 9 is not open"),
                 ("/dev/ttyNOSUCH", 10,
                  "--com1=/dev/ttyNOSUCH: cannot open it: No such file or directory"),
                 ("tcp-connect:127.0.0.1:%d" % free_port(), 0, "Carrier Not Found On COM1")]
        for form, code, message in cases:
            argv = [WENDLE, demo.setup, demo.drive, "--com1=" + form, "--headless"]
            got, _, err = run_headless(argv, timeout=20)
            check(got == code, "--com1=%s: exit %d, standard error %r" % (form, got, err))
            check(message in err, "--com1=%s: standard error %r" % (form, err))
    finally:
        demo.close()


if __name__ == "__main__":
    main([test_door_help, test_setup_help, test_version, test_unknown_option,
          test_wendfeed_binkd_log_words, test_handed_down_line_not_open])
