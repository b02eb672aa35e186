"""Every way out puts the sysop's terminal back: SIGTERM, SIGINT and, with no
caller on the line, SIGHUP end the program with 128 + the signal and leave
the terminal in its cooked mode."""

import os
import signal
import time

from bblib import WENDLE, Demo, Sysop, check, main


def ended_by(sig):
    demo = Demo()
    pidfile = os.path.join(demo.dir, "pid")
    sttyfile = os.path.join(demo.dir, "stty")
    before = os.path.join(demo.dir, "stty.before")
    # The shell's terminal settings before and after the door, which takes the
    # shell's pid by exec so the test can signal it.
    script = ('stty -g > %s; sh -c \'echo $$ > %s; exec "$@"\' sh %s %s %s LOCAL ANSI; '
              'echo $? > %s.code; stty -g > %s' % (before, pidfile, WENDLE, demo.drive,
                                                     demo.setup, sttyfile, sttyfile))
    sysop = Sysop(["sh", "-c", script])
    try:
        sysop.wait_for("[Pause]", timeout=15)
        with open(pidfile) as f:
            pid = int(f.read())
        os.kill(pid, sig)
        deadline = time.time() + 5
        while time.time() < deadline and not os.path.exists(sttyfile):
            time.sleep(0.05)
        time.sleep(0.2)
        with open(sttyfile + ".code") as f:
            code = int(f.read())
        check(code == 128 + sig, "exit code %d after signal %d" % (code, sig))
        with open(before) as f, open(sttyfile) as g:
            check(f.read() == g.read(), "terminal settings restored after signal %d" % sig)
    finally:
        sysop.close()
        demo.close()


def test_sigterm_restores_the_terminal():
    ended_by(signal.SIGTERM)


def test_sigint_restores_the_terminal():
    ended_by(signal.SIGINT)


def test_sighup_without_a_caller_restores_the_terminal():
    ended_by(signal.SIGHUP)


if __name__ == "__main__":
    main([test_sigterm_restores_the_terminal, test_sigint_restores_the_terminal,
          test_sighup_without_a_caller_restores_the_terminal])
