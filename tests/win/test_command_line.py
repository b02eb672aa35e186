"""The Windows programs' command lines under wine: --version and --help as on
Linux (the Windows forms of the lines in the door's help), a bad option in
one line with exit code 1, and the Linux-only host options and line forms
saying so in one line."""

import os
import shutil
import subprocess
import tempfile

from winlib import bblib  # noqa: I100 - winlib puts bblib on the path
from winlib import WIN_WENDFEED, WIN_WENDLE, WIN_WENDSET, check, main, winpath


def linux(argv):
    r = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
    return r.returncode, r.stdout.decode(), r.stderr.decode()


def windows(wine, argv):
    code, out, err = wine.run(argv)
    return code, out.decode().replace("\r\n", "\n"), err.decode().replace("\r\n", "\n")


def test_version_as_on_linux(wine):
    for exe, program in ((WIN_WENDLE, bblib.WENDLE), (WIN_WENDSET, bblib.WENDSET)):
        got = windows(wine, [exe, "--version"])
        check(got == linux([program, "--version"]), "%s --version: %r" % (exe, got))


def test_help(wine):
    code, out, err = windows(wine, [WIN_WENDLE, "--help"])
    check(code == 0 and err == "", "wendle.exe --help: exit %d %r" % (code, err))
    for text in ("Usage: wendle [SETUPFILE] [LOCAL] [ANSI] [host options]", "socket:HANDLE",
                 "telnet-listen:HOST:PORT", "\\\\.\\COMn", "--dropfile=PATH", "DOOR32.SYS",
                 "Exit codes:"):
        check(text in out, "wendle.exe --help without %r:\n%s" % (text, out))
    check("fd:N" not in out and "/dev/" not in out and "--sysop-socket" not in out,
          "no Linux-only forms in the help:\n" + out)
    code, out, _ = windows(wine, [WIN_WENDSET, "--help"])
    check(code == 0 and out.startswith("Usage: wendset [SETUPFILE] [host options]"),
          "wendset.exe --help:\n" + out)
    code, out, _ = windows(wine, [WIN_WENDFEED, "--help"])
    _, linux_out, _ = linux([bblib.BUILD + "/wendfeed", "--help"])
    check(code == 0 and out == linux_out, "wendfeed.exe --help as on Linux:\n" + out)


# (arguments, a text of the one line)
BAD_CASES = [(["--bogus"], "unknown option --bogus"),
             (["--sysop-socket=x"], "--sysop-socket is not on Windows"),
             (["--attach"], "--attach is not on Windows"),
             (["--com1=fd:3"], "not on Windows"),
             (["--com1=stdio"], "not on Windows"),
             (["--com1=socket:x"], "bad handle"),
             (["--com2=COM0"], "unknown line")]


def make_bad_test(args, text):
    def test(wine):
        code, out, err = windows(wine, [WIN_WENDLE, *args])
        check(code == 1 and out == "" and err.count("\n") == 1 and text in err and
              err.startswith("wendle: ") and err.endswith("(try --help)\n"),
              "%s: exit %d, %r" % (args, code, err))
    test.__name__ = "test_one_line_for_" + args[0].strip("-").replace("=", "_").replace(":", "_")
    return test


def test_a_handle_that_is_no_socket_is_a_missing_line(wine):
    # A socket handle on the command line that is none, and a COM port that
    # cannot be opened (the prefix has no COM7): as when DOOR32.SYS names a
    # line that is none, exit 10 with a word of why, not a session without
    # carrier.
    d = tempfile.mkdtemp(prefix="wendle-winhandle-")
    try:
        bblib.make_demo(d)
        for line, why in (("socket:12345", "no connected socket"),
                          ("\\\\.\\COM7", "cannot open it: ")):
            code, out, err = windows(wine, [WIN_WENDLE,
                                            "--drive=C:" + winpath(os.path.join(d, "C")),
                                            winpath(os.path.join(d, "WENDLE.CFG")),
                                            "--headless", "--com1=" + line])
            check(code == 10 and err.count("\n") == 1 and
                  err.startswith("wendle: --com1=%s: %s" % (line, why)),
                  "--com1=%s: exit %d, %r" % (line, code, err))
    finally:
        shutil.rmtree(d, ignore_errors=True)


if __name__ == "__main__":
    main([test_version_as_on_linux, test_help, test_a_handle_that_is_no_socket_is_a_missing_line] +
         [make_bad_test(*c) for c in BAD_CASES])
