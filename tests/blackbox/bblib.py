"""Black-box test kit: the built programs run as a sysop and a caller use them.

- Sysop: the program runs in its own tmux server (80 x 25, no status line);
  keys go in with `tmux send-keys`, the screen comes back with colours from
  `capture-pane -e` and is parsed into cells of (character, PC attribute).
- Caller: a real terminal emulator (pyte) on the other end of a TCP line,
  with form feed as clear screen, as BBS terminals do.
- Clock: faketime, so minutes of inactivity pass in seconds.
- Another processor's build (a cross build for arm64 or armhf): with
  WENDLE_TEST_EMULATOR set (e.g. "qemu-aarch64-static"), WENDLE, WENDSET and
  WENDFEED are small scripts that start the programs under that emulator;
  a test that cannot work there raises Skip with the reason.
"""

import os
import re
import select
import shlex
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import uuid

import pyte

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(ROOT, "build")
EMULATOR = os.environ.get("WENDLE_TEST_EMULATOR", "").split()


def built_program(name):
    """The path that starts build/<name>: the program itself, or a script in
    a directory of this run's own that starts it under the emulator."""
    path = os.path.join(BUILD, name)
    if not EMULATOR:
        return path
    global _wrappers
    if not _wrappers:
        _wrappers = tempfile.mkdtemp(prefix="wendle-emu-")
        os.chmod(_wrappers, 0o755)
    wrapper = os.path.join(_wrappers, name)
    with open(wrapper, "w") as f:
        f.write("#!/bin/sh\nexec %s %s \"$@\"\n"
                % (" ".join(shlex.quote(w) for w in EMULATOR), shlex.quote(path)))
    os.chmod(wrapper, 0o755)
    return wrapper


_wrappers = None


def emulated(argv):
    """argv of a built program (one copied or installed elsewhere too), with
    the emulator in front when there is one."""
    return EMULATOR + list(argv)


# The ELF machine (readelf -h) of each Debian architecture's programs.
DEBIAN_MACHINES = {"amd64": "Advanced Micro Devices X86-64", "arm64": "AArch64",
                   "armhf": "ARM", "i386": "Intel 80386"}


def elf_machine(path):
    """The Machine line of readelf -h, and whether the program is static."""
    header = subprocess.run(["readelf", "-h", "-d", path], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True).stdout
    machine = re.search(r"^\s*Machine:\s*(.*?)\s*$", header, re.M)
    return (machine.group(1) if machine else None), "(NEEDED)" not in header


def target_architecture():
    """The Debian architecture the build is for: the emulator's (a cross
    build), this machine's otherwise."""
    if EMULATOR:
        name = os.path.basename(EMULATOR[0])
        for qemu, arch in (("qemu-aarch64", "arm64"), ("qemu-arm", "armhf"),
                           ("qemu-x86_64", "amd64"), ("qemu-i386", "i386")):
            if name.startswith(qemu + "-") or name == qemu:
                return arch
        raise Failure("no Debian architecture known for the emulator %s" % name)
    return subprocess.run(["dpkg", "--print-architecture"], stdout=subprocess.PIPE,
                          text=True, check=True).stdout.strip()
WENDLE = built_program("wendle")
WENDSET = built_program("wendset")
WENDFEED = built_program("wendfeed")
MKDEMO = os.path.join(ROOT, "tools", "mkdemo.py")

# ANSI colour number -> PC colour number (the inverse of the door's "04261537").
ANSI_TO_PC = [0, 4, 2, 6, 1, 5, 3, 7]


class Failure(Exception):
    pass


class Skip(Exception):
    """The test cannot run on this machine; the message says why."""


def check(cond, what):
    if not cond:
        raise Failure(what)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def non_reading_caller(port, rcvbuf=1024, timeout=10):
    """A raw TCP caller with a small receive buffer that never reads."""
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    deadline = time.time() + timeout
    while True:
        try:
            s.connect(("127.0.0.1", port))
            return s
        except OSError:
            if time.time() > deadline:
                raise Failure("could not connect to port %d" % port)
            time.sleep(0.05)


def send_keys(s, keys, gap=0.3):
    """Sends keys on a raw socket one by one, gap seconds apart, until the
    other end closes (a door that gave the caller up); False then."""
    for k in keys:
        try:
            s.sendall(k.encode())
        except (BrokenPipeError, ConnectionResetError):
            return False
        time.sleep(gap)
    return True


def make_demo(directory, *args):
    subprocess.run([sys.executable, MKDEMO, directory, *args], check=True,
                   stdout=subprocess.DEVNULL)


def faketime_prefix(start=None, speed=None):
    """A faketime command prefix: start is 'YYYY-MM-DD HH:MM:SS', speed a factor."""
    if not start and not speed:
        return []
    if EMULATOR:
        raise Skip("faketime's preload cannot reach a static program under %s" % EMULATOR[0])
    spec = "@" + start if start else "+0"
    if speed:
        spec += " x%s" % speed
    return ["faketime", "-f", spec]


# --- the sysop's side: tmux -------------------------------------------------------------

SGR = re.compile(r"\x1b\[([0-9;]*)m")


def parse_sgr_line(line, state=None):
    """Turns one line of capture-pane -e output into [(char, attr)]. tmux
    carries the colour from one line to the next: pass the same state list
    for the lines of one capture."""
    cells = []
    # Intensity comes from bold (1) or from a bright colour (90-97); the two are
    # separate in SGR: 30-37 ends a bright colour but not bold.
    if state is None:
        state = [7, 0, False, False, False]
    fg, bg, bold, bright, blink = state
    pos = 0
    while pos < len(line):
        m = SGR.match(line, pos)
        if m:
            params = [int(p) if p else 0 for p in m.group(1).split(";")] if m.group(1) else [0]
            i = 0
            while i < len(params):
                p = params[i]
                if p == 0:
                    fg, bg, bold, bright, blink = 7, 0, False, False, False
                elif p == 1:
                    bold = True
                elif p == 22:
                    bold = False
                elif p == 5:
                    blink = True
                elif p == 25:
                    blink = False
                elif 30 <= p <= 37:
                    fg, bright = ANSI_TO_PC[p - 30], False
                elif p == 39:
                    fg, bright = 7, False
                elif 40 <= p <= 47:
                    bg = ANSI_TO_PC[p - 40]
                elif p == 49:
                    bg = 0
                elif 90 <= p <= 97:
                    fg, bright = ANSI_TO_PC[p - 90], True
                elif 100 <= p <= 107:
                    bg = ANSI_TO_PC[p - 100]
                elif p in (38, 48):
                    # 256-colour forms: 38;5;n
                    if i + 2 < len(params) and params[i + 1] == 5:
                        n = params[i + 2]
                        if p == 38:
                            if n < 8:
                                fg, bright = ANSI_TO_PC[n], False
                            elif n < 16:
                                fg, bright = ANSI_TO_PC[n - 8], True
                        else:
                            if n < 8:
                                bg = ANSI_TO_PC[n]
                        i += 2
                i += 1
            pos = m.end()
            continue
        if line[pos] == "\x1b":
            # some other sequence: skip it
            m2 = re.match(r"\x1b(\[[0-9;?]*[A-Za-z]|\][^\x07]*\x07|.)", line[pos:])
            pos += m2.end() if m2 else 1
            continue
        attr = fg | (8 if bold or bright else 0) | (bg << 4) | (0x80 if blink else 0)
        cells.append((line[pos], attr))
        pos += 1
    state[:] = [fg, bg, bold, bright, blink]
    return cells


class Sysop:
    """A program running in a private tmux server, seen and driven as the sysop."""

    def __init__(self, argv, cwd=None, env=None, width=80, height=25, stderr_to_terminal=False):
        self.name = "wb" + uuid.uuid4().hex[:10]
        self.dir = tempfile.mkdtemp(prefix="tmux-" + self.name)
        self.exitfile = os.path.join(self.dir, "exit")
        conf = os.path.join(self.dir, "tmux.conf")
        with open(conf, "w") as f:
            f.write("set -g status off\nset -g default-terminal screen\n"
                    "set -g escape-time 0\nset -g remain-on-exit off\n")
        quoted = " ".join(shlex_quote(a) for a in argv)
        errfile = os.path.join(self.dir, "stderr")
        self.errfile = errfile
        # Standard error goes to a file, as a BBS keeps it in its log, or to
        # the terminal, as when the sysop runs the program by hand.
        redirect = "" if stderr_to_terminal else " 2>" + shlex_quote(errfile)
        shell = "%s%s; echo $? > %s; sleep 600" % (quoted, redirect, shlex_quote(self.exitfile))
        full_env = dict(os.environ)
        full_env.pop("TMUX", None)
        if env:
            full_env.update(env)
        subprocess.run(["tmux", "-L", self.name, "-f", conf, "new-session", "-d", "-x",
                        str(width), "-y", str(height), "-s", "t", "-c", cwd or ROOT, shell],
                       check=True, env=full_env)

    def tmux(self, *args, capture=False):
        r = subprocess.run(["tmux", "-L", self.name, *args], check=True,
                           stdout=subprocess.PIPE if capture else None, text=True)
        return r.stdout if capture else None

    def keys(self, *keys):
        """tmux key names (F1, Enter, Escape, Up ...) or literal text with lit=..."""
        self.tmux("send-keys", "-t", "t", *keys)

    def type(self, text):
        self.tmux("send-keys", "-t", "t", "-l", text)

    def cells(self):
        out = self.tmux("capture-pane", "-t", "t", "-p", "-e", "-N", capture=True)
        state = [7, 0, False, False, False]
        rows = [parse_sgr_line(line, state) for line in out.split("\n")[:25]]
        while len(rows) < 25:
            rows.append([])
        return rows

    def text(self):
        out = self.tmux("capture-pane", "-t", "t", "-p", capture=True)
        return out

    def row(self, n):
        """Row n (1-based) as text of 80 characters."""
        cells = self.cells()[n - 1]
        return "".join(c for c, _ in cells).ljust(80)

    def attr_at(self, column, row):
        cells = self.cells()[row - 1]
        return cells[column - 1][1] if column - 1 < len(cells) else None

    def find(self, needle):
        """(column, row) of the first occurrence of needle on screen, or None."""
        for r, cells in enumerate(self.cells(), 1):
            line = "".join(c for c, _ in cells)
            i = line.find(needle)
            if i >= 0:
                return (i + 1, r)
        return None

    def wait_for(self, needle, timeout=10.0):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if needle in self.text():
                return True
            if self.exited() is not None and needle not in self.text():
                break
            time.sleep(0.05)
        raise Failure("sysop screen never showed %r; screen:\n%s" % (needle, self.text()))

    def wait_row(self, row, needle, timeout=5.0):
        """Waits until row (1-based) holds needle."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            if needle in self.row(row):
                return
            time.sleep(0.05)
        raise Failure("row %d never showed %r: %r" % (row, needle, self.row(row)))

    def cursor(self):
        """The terminal's cursor as (column, row), 1-based."""
        out = self.tmux("display-message", "-p", "-t", "t", "#{cursor_x} #{cursor_y}",
                        capture=True)
        x, y = out.split()
        return int(x) + 1, int(y) + 1

    def exited(self):
        try:
            with open(self.exitfile) as f:
                s = f.read().strip()
                return int(s) if s else None
        except FileNotFoundError:
            return None

    def wait_exit(self, timeout=10.0):
        deadline = time.time() + timeout
        while time.time() < deadline:
            code = self.exited()
            if code is not None:
                return code
            time.sleep(0.05)
        raise Failure("program did not end within %.1f s; screen:\n%s" % (timeout, self.text()))

    def stderr(self):
        try:
            with open(self.errfile) as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def close(self):
        subprocess.run(["tmux", "-L", self.name, "kill-server"], stderr=subprocess.DEVNULL)
        shutil.rmtree(self.dir, ignore_errors=True)


class PaneOutput:
    """Every byte the program writes to the sysop's terminal (tmux pipe-pane),
    with the real time at which each BEL arrived."""

    def __init__(self, sysop):
        self.path = os.path.join(sysop.dir, "pane-output")
        open(self.path, "wb").close()
        sysop.tmux("pipe-pane", "-o", "-t", "t", "cat >> " + shlex_quote(self.path))
        self.data = bytearray()
        self.bell_times = []
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._watch, daemon=True)
        self._thread.start()

    def _watch(self):
        with open(self.path, "rb") as f:
            while not self._stop.is_set():
                chunk = f.read()
                if chunk:
                    now = time.time()
                    self.data += chunk
                    self.bell_times += [now] * chunk.count(7)
                else:
                    time.sleep(0.002)

    def bells(self):
        return len(self.bell_times)

    def wait_bells(self, count, timeout):
        deadline = time.time() + timeout
        while time.time() < deadline and self.bells() < count:
            time.sleep(0.01)
        return self.bells()

    def close(self):
        self._stop.set()
        self._thread.join(1)


def shlex_quote(s):
    import shlex
    return shlex.quote(s)


# --- the caller's side: pyte over TCP ---------------------------------------------------

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240


class Caller:
    """A BBS caller's terminal: pyte fed from a TCP connection (raw or telnet)."""

    def __init__(self, port=None, telnet=False, host="127.0.0.1", timeout=10.0, sock=None):
        deadline = time.time() + timeout
        while sock is None:
            try:
                sock = socket.create_connection((host, port), timeout=1.0)
            except OSError:
                if time.time() > deadline:
                    raise Failure("could not connect to the door on port %d" % port)
                time.sleep(0.05)
        self.sock = sock
        self.sock.setblocking(False)
        self.telnet = telnet
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.Stream(self.screen)
        self.raw = bytearray()  # every byte the door sent (telnet commands removed)
        self.negotiation = bytearray()
        self.bells = 0
        self.closed = False
        self._iac = bytearray()

    def _filter_telnet(self, data):
        out = bytearray()
        for b in data:
            if self._iac:
                self._iac.append(b)
                seq = self._iac
                if len(seq) == 2 and seq[1] == IAC:
                    out.append(IAC)
                    self._iac = bytearray()
                elif len(seq) == 2 and seq[1] in (DO, DONT, WILL, WONT, SB):
                    continue
                elif len(seq) == 3 and seq[1] in (DO, DONT, WILL, WONT):
                    self.negotiation += seq
                    if seq[1] == WILL:
                        self.sock.sendall(bytes([IAC, DO, seq[2]]))
                    elif seq[1] == DO:
                        self.sock.sendall(bytes([IAC, WONT, seq[2]]))
                    self._iac = bytearray()
                elif len(seq) >= 2 and seq[1] == SB:
                    if len(seq) >= 4 and seq[-2] == IAC and seq[-1] == SE:
                        self._iac = bytearray()
                elif len(seq) == 2:
                    self._iac = bytearray()
            elif b == IAC:
                self._iac = bytearray([IAC])
            else:
                out.append(b)
        return bytes(out)

    def _feed(self, data):
        if self.telnet:
            data = self._filter_telnet(data)
        self.raw += data
        self.bells += data.count(7)
        parts = data.split(b"\x0c")
        for i, part in enumerate(parts):
            if i > 0:  # form feed: clear the screen, cursor home
                self.screen.erase_in_display(2)
                self.screen.cursor_position(1, 1)
            if part:
                self.stream.feed(part.replace(b"\x07", b"").decode("cp437"))

    def pump(self, seconds=0.05):
        deadline = time.time() + seconds
        while True:
            try:
                data = self.sock.recv(65536)
                if not data:
                    self.closed = True
                    return
                self._feed(data)
                continue
            except BlockingIOError:
                pass
            except OSError:
                self.closed = True
                return
            if time.time() >= deadline:
                return
            time.sleep(0.01)

    def send(self, data):
        if isinstance(data, str):
            data = data.encode("cp437")
        self.sock.sendall(data)

    def text(self):
        return "\n".join(self.screen.display)

    def wait_for(self, needle, timeout=10.0):
        deadline = time.time() + timeout
        while time.time() < deadline:
            self.pump(0.05)
            if needle in self.text():
                return True
            if self.closed:
                break
        raise Failure("caller never saw %r; caller's screen:\n%s" % (needle, self.text()))

    def wait_raw(self, needle, timeout=10.0):
        deadline = time.time() + timeout
        while time.time() < deadline:
            self.pump(0.05)
            if needle in self.raw:
                return True
            if self.closed:
                break
        raise Failure("caller never got bytes %r" % (needle,))

    def wait_closed(self, timeout=10.0):
        deadline = time.time() + timeout
        while time.time() < deadline and not self.closed:
            self.pump(0.05)
        return self.closed

    def attr_at(self, column, row):
        """PC attribute of a cell of the caller's screen."""
        ch = self.screen.buffer[row - 1][column - 1]
        names = ["black", "blue", "green", "cyan", "red", "magenta", "brown", "white"]
        ansi = ["black", "red", "green", "brown", "blue", "magenta", "cyan", "white"]
        def colour(name, default):
            if name == "default":
                return default
            if name in ansi:
                return ANSI_TO_PC[ansi.index(name)]
            return default
        fg = colour(ch.fg, 7)
        bg = colour(ch.bg, 0)
        del names
        return fg | (8 if ch.bold else 0) | (bg << 4) | (0x80 if getattr(ch, "blink", False) else 0)

    def hang_up(self):
        try:
            self.sock.close()
        except OSError:
            pass
        self.closed = True


class PtyCaller(Caller):
    """The caller at the master side of the pty the BBS runs the door on."""

    class _Master:
        def __init__(self, fd):
            self.fd = fd

        def setblocking(self, _):
            pass

        def recv(self, size):
            if not select.select([self.fd], [], [], 0)[0]:
                raise BlockingIOError()
            return os.read(self.fd, size)

        def sendall(self, data):
            os.write(self.fd, data)

        def close(self):
            os.close(self.fd)

    def __init__(self, fd):
        super().__init__(sock=PtyCaller._Master(fd))


def run_headless(argv, timeout=30, env=None, stdin=None):
    """Runs a program without a terminal; returns (exit code, stdout, stderr)."""
    full_env = dict(os.environ)
    if env:
        full_env.update(env)
    r = subprocess.run(argv, stdin=stdin if stdin is not None else subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout,
                       env=full_env)
    return r.returncode, r.stdout, r.stderr.decode("utf-8", "replace")


def main(tests):
    """Runs the test functions given; prints a line per test; exit 1 on failure."""
    failed = 0
    only = os.environ.get("BLACKBOX_ONLY")
    for t in tests:
        if only and only not in t.__name__:
            continue
        start = time.time()
        try:
            t()
            print("ok   %s (%.1f s)" % (t.__name__, time.time() - start), flush=True)
        except Skip as e:
            print("skip %s: %s" % (t.__name__, e), flush=True)
        except Exception as e:  # noqa: BLE001 - every failure is reported
            failed += 1
            print("FAIL %s: %s" % (t.__name__, e), flush=True)
    sys.exit(1 if failed else 0)


def write_dorinfo(path, com="COM1", baud="2400 BAUD,N,8,1", first="John", last="Caller",
                  location="Springfield, OR", graphics="1", security="100", minutes="60",
                  lines=None):
    """Writes a DORINFO1.DEF as a BBS would (CR LF line ends)."""
    content = lines if lines is not None else [
        "DEMO BBS", "Sysop", "Person", com, baud, "0", first, last, location, graphics,
        security, minutes]
    with open(path, "wb") as f:
        f.write(("\r\n".join(content) + "\r\n").encode("cp437"))


def unit_settings(path):
    """The KEY=VALUE lines of a systemd unit or an environment file (the
    first of each key)."""
    settings = {}
    with open(path) as f:
        for line in f:
            if "=" in line and not line.startswith("#"):
                key, value = line.rstrip("\n").split("=", 1)
                settings.setdefault(key, value)
    return settings


def reachable_by_others(path):
    """True when a user who is neither the owner nor in the group can reach
    path: every directory above it lets others search it."""
    d = os.path.dirname(os.path.abspath(path))
    while True:
        if not os.stat(d).st_mode & 0o001:
            return False
        parent = os.path.dirname(d)
        if parent == d:
            return True
        d = parent


class ProgramCopy:
    """A copy of a built program that another user can run. The build tree
    may lie in a home that other users cannot enter (root's /root), so a
    test that drops its rights runs the program from here. The copy is in a
    fresh directory of its own (mkdtemp), which only this user can write.
    `why_not` says why another user cannot reach it (TMPDIR unreachable)."""

    def __init__(self, program):
        self.dir = tempfile.mkdtemp(prefix="wendle-prog-")
        os.chmod(self.dir, 0o755)
        self.path = os.path.join(self.dir, os.path.basename(program))
        shutil.copyfile(program, self.path)
        os.chmod(self.path, 0o755)
        self.why_not = None
        if not reachable_by_others(self.path):
            self.why_not = ("%s is in a directory that other users cannot enter (set TMPDIR)"
                            % self.dir)

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)


class Demo:
    """Demo data in a temporary directory: C: is <dir>/C."""

    def __init__(self, *mkdemo_args):
        self.dir = tempfile.mkdtemp(prefix="wendle-bb-")
        make_demo(self.dir, *mkdemo_args)
        self.setup = os.path.join(self.dir, "WENDLE.CFG")
        self.drive = "--drive=C:" + os.path.join(self.dir, "C")
        self.dorinfo = os.path.join(self.dir, "C", "BBS", "DORINFO1.DEF")
        self.im = os.path.join(self.dir, "C", "IM")

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)
