"""The command line as a newcomer tries it: --help, -h and --version on both
programs, and an unknown option."""

from bblib import WENDLE, WENDSET, check, main, run_headless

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


if __name__ == "__main__":
    main([test_door_help, test_setup_help, test_version, test_unknown_option])
