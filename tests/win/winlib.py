"""Test kit for the Windows programs under wine, headless.

- Each test file gets one wine prefix of its own, made once in a private
  temporary directory (the first start in a new prefix takes some seconds)
  and removed with its wine server at the end.
- The sysop's side: the program runs under wine in a tmux pane of 80 x 25,
  whose console wine draws on the pane; keys and screens as in bblib.
- The Linux build runs beside it through the same plan (tests/dos/doslib's
  Plan), and the two screens are compared cell by cell.
- Tests of a file run in parallel; the file exits 77 (skipped) when wine or
  the Windows build is not there.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "blackbox"))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "dos"))

import bblib  # noqa: E402
from bblib import Failure, check  # noqa: E402,F401
import doslib  # noqa: E402
from doslib import Plan, _tmux_key  # noqa: E402,F401

WIN = os.path.join(bblib.BUILD, "win")
WIN_WENDLE = os.path.join(WIN, "wendle.exe")
WIN_WENDSET = os.path.join(WIN, "wendset.exe")
WIN_WENDFEED = os.path.join(WIN, "wendfeed.exe")
TESTBBS = os.path.join(WIN, "testbbs.exe")
SKIPPED = 77
# The PC's blink bit: Windows' console has no blinking cells (the text keeps
# its colours and stands still).
BLINK = 0x80


def winpath(path):
    """A Linux path as wine's programs see it (drive Z: is the root)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Wine:
    """A private wine prefix for one test file."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="wendle-wine-")
        self.prefix = os.path.join(self.dir, "prefix")
        self.env = {"WINEPREFIX": self.prefix, "WINEDEBUG": "-all",
                    # No Mono or Gecko installer dialogs in a new prefix.
                    "WINEDLLOVERRIDES": "mscoree,mshtml=", "DISPLAY": ""}
        self.run([WIN_WENDLE, "--version"], timeout=120)

    def full_env(self):
        env = dict(os.environ)
        env.update(self.env)
        return env

    def argv(self, exe, *args):
        return ["wine", exe, *args]

    def run(self, argv, timeout=60, cwd=None):
        """Runs a Windows program to its end: (exit code, stdout, stderr)."""
        r = subprocess.run(self.argv(*argv), env=self.full_env(), cwd=cwd, timeout=timeout,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        return r.returncode, r.stdout, r.stderr

    def sysop(self, argv, **options):
        """The program in a tmux pane (bblib.Sysop's options: cwd, width,
        height, stderr_to_terminal)."""
        return bblib.Sysop(self.argv(*argv), env=self.env, **options)

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.full_env(), check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(self.dir, ignore_errors=True)


def require():
    missing = [p for p in (WIN_WENDLE, WIN_WENDSET, TESTBBS) if not os.path.exists(p)]
    if missing or shutil.which("wine") is None:
        print("skipped: %s" % ("wine is not installed" if not missing else
                               "not built: " + ", ".join(missing)), flush=True)
        sys.exit(SKIPPED)


def run_plan(sysop, steps, what):
    """Drives a Sysop through a Plan's steps: (screens, exit code). Wine takes
    longer to end a program than Linux does."""
    return doslib.run_plan(sysop, steps, what, exit_timeout=15)


def screen_differences(win, linux, rows=range(1, 26)):
    """Where a Windows screen and a Linux one differ (both tmux cells): texts.
    A blank that tmux left out counts as a blank of any colour; blinking is
    not compared (see BLINK)."""
    out = []
    for r in rows:
        wrow = win[r - 1] if r - 1 < len(win) else []
        lrow = linux[r - 1] if r - 1 < len(linux) else []
        for c in range(80):
            wch, wattr = wrow[c] if c < len(wrow) else (" ", None)
            lch, lattr = lrow[c] if c < len(lrow) else (" ", None)
            if wattr is not None:
                wattr &= ~BLINK
            if lattr is not None:
                lattr &= ~BLINK
            if wch != lch or (wattr is not None and lattr is not None and wattr != lattr and
                              not (wch == " " and wattr & 0x70 == lattr & 0x70)):
                out.append("row %d col %d: Windows %r/%s, Linux %r/%s" % (
                    r, c + 1, wch, "--" if wattr is None else "%02X" % wattr, lch,
                    "--" if lattr is None else "%02X" % lattr))
    return out


def text_of(screen):
    return "\n".join("".join(ch for ch, _ in row).rstrip() for row in screen)


def same_screens(win_screens, linux_screens, what):
    check(len(win_screens) == len(linux_screens), "%s: %d Windows screens, %d Linux screens" % (
        what, len(win_screens), len(linux_screens)))
    for i, (w, lx) in enumerate(zip(win_screens, linux_screens)):
        diff = screen_differences(w, lx)
        check(not diff, "%s, screen %d differs in %d cells: %s\nWindows:\n%s\nLinux:\n%s" % (
            what, i + 1, len(diff), "; ".join(diff[:6]), text_of(w), text_of(lx)))


def main(tests, workers=6):
    """Runs the test functions (each called with the file's Wine) in parallel;
    a line per test; exit 1 on any failure."""
    require()
    only = os.environ.get("BLACKBOX_ONLY")
    tests = [t for t in tests if not only or only in t.__name__]
    start = time.time()
    wine = Wine()
    failed = []
    lock = threading.Lock()

    def one(test):
        try:
            test(wine)
            line = "ok   %s (%.1f s)" % (test.__name__, time.time() - start)
        except bblib.Skip as e:
            line = "skip %s: %s" % (test.__name__, e)
        except Exception as e:  # noqa: BLE001 - every failure is reported
            with lock:
                failed.append(test.__name__)
            line = "FAIL %s: %s" % (test.__name__, e)
        with lock:
            print(line, flush=True)

    try:
        with ThreadPoolExecutor(max_workers=workers) as pool:
            list(pool.map(one, tests))
    finally:
        wine.close()
    sys.exit(1 if failed else 0)
