"""DOS test bed: the real DOS programs run in DOSBox, headless, as a sysop and
a caller use them.

- A Machine is one DOSBox run: a fresh folder as C:, a generated dosbox.conf
  and an autoexec of steps that ends with `exit`.
- Programs under test run under HARNESS.COM (tests/dos/harness.asm), which
  feeds a Script's keys into the BIOS keyboard ring, waits for texts on the
  screen and copies the screen; its result file gives the screens as 25 rows
  of 80 (char, attr) cells and the program's exit code.
- The caller: with modem=True, COM1 is DOSBox's modem on a local TCP port;
  BBS.COM answers the call as a BBS does before it starts a door, and
  machine.caller() is a pyte terminal on the other end (bblib.Caller).
- run_parallel runs several machines at a time.

Usage:

    m = Machine()
    m.put("KEYS.COM", program("progs/keys.asm"))
    run = m.run(Script("C:\\\\KEYS.COM", "42").wait_text("KEYS").type("ab")
                .key("F1").key("Esc"))
    m.finish()          # or run_parallel([m, ...])
    r = run.result      # r.exit_code, r.screens[0].row(1), ...
"""

import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "blackbox"))

import bblib  # noqa: E402
from bblib import Caller, Failure, check, free_port  # noqa: E402,F401

BUILD = bblib.BUILD
DOSBOX = shutil.which("dosbox")
NASM = shutil.which("nasm")
TICKS_PER_SECOND = 1193182 / 65536

# --- keys ---------------------------------------------------------------------------------

# Scan codes of the US keyboard for the keys that type a character.
_SCAN_ROWS = [
    (0x02, "1234567890-="), (0x10, "qwertyuiop[]"), (0x1E, "asdfghjkl;'`"),
    (0x2B, "\\zxcvbnm,./"),
]
_SHIFTED = dict(zip("1234567890-=[];'`\\,./", "!@#$%^&*()_+{}:\"~|<>?"))
SCAN = {" ": 0x39}
for _first, _chars in _SCAN_ROWS:
    for _i, _ch in enumerate(_chars):
        SCAN[_ch] = _first + _i
        SCAN[_ch.upper() if _ch.isalpha() else _SHIFTED.get(_ch, _ch)] = _first + _i

# Named keys as the BIOS ring holds them (scan code high, ASCII low).
KEYS = {
    "Enter": 0x1C0D, "Esc": 0x011B, "Backspace": 0x0E08, "Tab": 0x0F09,
    "Up": 0x4800, "Down": 0x5000, "Left": 0x4B00, "Right": 0x4D00, "Home": 0x4700,
    "End": 0x4F00, "PgUp": 0x4900, "PgDn": 0x5100, "Ins": 0x5200, "Del": 0x5300,
}
for _n in range(1, 11):
    KEYS["F%d" % _n] = (0x3A + _n) << 8
    KEYS["Shift-F%d" % _n] = (0x53 + _n) << 8
    KEYS["Ctrl-F%d" % _n] = (0x5D + _n) << 8
    KEYS["Alt-F%d" % _n] = (0x67 + _n) << 8
for _ch in "qwertyuiop":
    KEYS["Alt-" + _ch.upper()] = SCAN[_ch] << 8
for _ch in "asdfghjkl":
    KEYS["Alt-" + _ch.upper()] = SCAN[_ch] << 8
for _ch in "zxcvbnm":
    KEYS["Alt-" + _ch.upper()] = SCAN[_ch] << 8


def key_word(key):
    """The BIOS word of a key: a word, a name of KEYS, or one character (CP437)."""
    if isinstance(key, int):
        return key
    if key in KEYS:
        return KEYS[key]
    if len(key) == 1:
        code = key.encode("cp437")[0]
        if key.isalpha() or key in SCAN:
            return SCAN[key] << 8 | code
        if 1 <= code <= 26:  # Ctrl-letter
            return SCAN[chr(code + 96)] << 8 | code
        return code
    raise ValueError("unknown key %r" % (key,))


# --- scripts -------------------------------------------------------------------------------

EV_END, EV_KEY, EV_WAIT, EV_TEXT, EV_SNAP, EV_BURST = 0, 1, 2, 3, 4, 5
TF_SNAP, TF_GONE, TF_TICKS = 1, 2, 4
MAX_SCREENS = 16


def ticks(seconds):
    return max(1, min(0xFFFF, int(round(seconds * TICKS_PER_SECOND))))


class Script:
    """What the harness does with one program: keys, waits and screen copies,
    in order. Methods return the script, so calls chain."""

    def __init__(self, program, tail="", keep_free=None, limit=60.0):
        """program: the DOS path (C:\\X.EXE); tail: its command line; keep_free:
        paragraphs of DOS memory left free when it starts (None: all);
        limit: seconds after which the harness ends the program."""
        self.program = program
        self.tail = tail
        self.keep_free = keep_free
        self.limit = limit
        self.events = []  # (bytes, what) pairs
        self.screens = 0

    def key(self, *keys):
        for k in keys:
            self.events.append((struct.pack("<BH", EV_KEY, key_word(k)), "key %r" % (k,)))
        return self

    def type(self, text):
        return self.key(*text)

    def burst(self, *keys):
        """Keys typed ahead: all in the ring at once (once it is empty)."""
        check(0 < len(keys) <= 15, "the BIOS ring holds 15 keys")
        words = [key_word(k) for k in keys]
        self.events.append((struct.pack("<BB%dH" % len(words), EV_BURST, len(words), *words),
                            "keys %r typed ahead" % (keys,)))
        return self

    def wait(self, seconds):
        self.events.append((struct.pack("<BH", EV_WAIT, ticks(seconds)), "wait %gs" % seconds))
        return self

    def wait_text(self, text, timeout=10.0, snap=False, gone=False, ticks_only=False):
        """Waits until text is on the screen (gone: no longer); snap copies
        the screen then. A wait that runs out ends the program. The harness
        also looks each time the program places the cursor, unless
        ticks_only (a benchmark's wait)."""
        raw = text.encode("cp437")
        check(0 < len(raw) < 256, "text to wait for: 1 to 255 characters")
        flags = (TF_SNAP if snap else 0) | (TF_GONE if gone else 0) | \
            (TF_TICKS if ticks_only else 0)
        self.events.append((struct.pack("<BBHB", EV_TEXT, flags, ticks(timeout), len(raw)) + raw,
                            "wait until %r is %s" % (text, "gone" if gone else "shown")))
        self._count(snap)
        return self

    def snap(self):
        self.events.append((bytes([EV_SNAP]), "screen copy"))
        self._count(True)
        return self

    def _count(self, snap):
        if snap:
            self.screens += 1
            check(self.screens < MAX_SCREENS, "a script keeps at most %d screens" %
                  (MAX_SCREENS - 1))

    def encode(self, result_path):
        tail = self.tail.encode("cp437")
        if tail and not tail.startswith(b" "):
            tail = b" " + tail
        check(len(tail) <= 126, "command tail too long")
        keep = 0xFFFF if self.keep_free is None else self.keep_free
        # One more screen than asked for: the copy a failed wait takes.
        head = b"WS" + struct.pack("<HHH", self.screens + 1, keep, ticks(self.limit))
        body = (self.program.encode("cp437") + b"\0" + bytes([len(tail)]) + tail +
                result_path.encode("cp437") + b"\0")
        events = b"".join(e for e, _ in self.events) + bytes([EV_END])
        data = head + body + events
        check(len(data) <= 8192, "script too long for the harness")
        return data

    def describe(self, index):
        return self.events[index][1] if index < len(self.events) else "the end of the script"


# --- results -------------------------------------------------------------------------------

ST_DONE, ST_TIMEOUT, ST_LIMIT, ST_OVERFLOW, ST_KILLED = 1, 2, 4, 8, 16

# The glyph of each CP437 byte as the Linux build's console draws it.
GLYPHS = ([" "] + [chr(c) for c in (
    0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC,
    0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC)] +
    [chr(c) for c in range(0x20, 0x7F)] + ["\u2302"] +
    [bytes([c]).decode("cp437") for c in range(0x80, 0x100)])


class Screen:
    """One copy of the text screen: rows[r][c] = (char, attr), 0-based."""

    def __init__(self, raw, cursor, shape, events_done, tick):
        self.raw = raw
        self.rows = [[(GLYPHS[raw[2 * (80 * r + c)]], raw[2 * (80 * r + c) + 1])
                      for c in range(80)] for r in range(25)]
        self.cursor = ((cursor & 0xFF) + 1, (cursor >> 8) + 1)  # (column, row), 1-based
        self.cursor_shape = (shape >> 8, shape & 0xFF)  # (start line, end line)
        self.events_done = events_done
        self.tick = tick

    def row(self, n):
        """Row n (1-based) as a text of 80 characters."""
        return "".join(c for c, _ in self.rows[n - 1])

    def text(self):
        return "\n".join(self.row(n).rstrip() for n in range(1, 26))

    def attr_at(self, column, row):
        return self.rows[row - 1][column - 1][1]

    def find(self, needle):
        """(column, row) of the first occurrence of needle, or None."""
        for r in range(1, 26):
            i = self.row(r).find(needle)
            if i >= 0:
                return (i + 1, r)
        return None


class Result:
    """What HARNESS.COM wrote about one program's run."""

    def __init__(self, data, script):
        check(len(data) >= 16 and data[:2] == b"WR", "harness result file is damaged")
        (self.exec_error, exit_word, self.status, self.events_done, self.free_after, count,
         self.ticks) = struct.unpack("<7H", data[2:16])
        self.exit_code = exit_word & 0xFF
        self.exit_type = exit_word >> 8  # 0 normal, 1 Ctrl-C, 2 critical error, 3 resident
        self.script = script
        self.screens = []
        table = 16
        base = table + 8 * count
        for i in range(count):
            cursor, shape, done, tick = struct.unpack("<4H", data[table + 8 * i:table + 8 * i + 8])
            raw = data[base + 4000 * i:base + 4000 * (i + 1)]
            check(len(raw) == 4000, "harness result file is cut short")
            self.screens.append(Screen(raw, cursor, shape, done, tick))

    def problem(self):
        """What went wrong, with the screen at that moment, or None."""
        if self.exec_error:
            return "DOS could not start %s: error %d" % (self.script.program, self.exec_error)
        if self.status & ST_TIMEOUT:
            what = "timed out at %s" % self.script.describe(self.events_done)
        elif self.status & ST_LIMIT:
            what = "still running after %g s (at %s)" % (self.script.limit,
                                                         self.script.describe(self.events_done))
        elif not self.status & ST_DONE:
            what = "ended (exit %d) before the script did, at %s" % (
                self.exit_code, self.script.describe(self.events_done))
        else:
            return None
        shown = self.screens[-1].text() if self.screens else "(no screen)"
        return "%s %s; screen:\n%s" % (self.script.program, what, shown)

    def expect_ok(self):
        problem = self.problem()
        check(problem is None, problem)
        return self


class Run:
    """One harness step of a machine; .result once the machine is finished."""

    def __init__(self, script, number):
        self.script = script
        self.number = number
        self.script_name = "S%d.SCR" % number
        self.result_name = "R%d.RES" % number
        self.result = None


# --- building the bed's programs ------------------------------------------------------------

_built = {}
_build_lock = threading.Lock()


def require_tools():
    check(DOSBOX is not None, "dosbox is not installed: the DOS tests cannot run "
          "(apt-get install dosbox)")
    check(NASM is not None, "nasm is not installed: the DOS test bed cannot be built "
          "(apt-get install nasm)")


def program(source):
    """Assembles tests/dos/<source> (a .COM) once per test run; returns its bytes."""
    require_tools()
    with _build_lock:
        if source not in _built:
            out_dir = os.path.join(BUILD, "dosbed")
            os.makedirs(out_dir, exist_ok=True)
            out = os.path.join(out_dir, os.path.basename(source).replace(".asm", ".com"))
            includes = os.path.join(HERE, "progs") + "/"  # the programs' shared pieces
            r = subprocess.run([NASM, "-f", "bin", "-i", includes, "-o", out,
                                os.path.join(HERE, source)],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            check(r.returncode == 0, "nasm %s: %s" % (source, r.stdout))
            with open(out, "rb") as f:
                _built[source] = f.read()
        return _built[source]


# --- DOSBox --------------------------------------------------------------------------------

CONF = """\
[sdl]
fullscreen=false
output=surface
[dosbox]
machine={machine}
memsize=16
captures={dir}/capture
[render]
frameskip=10
[cpu]
core=normal
cputype=auto
cycles=fixed 20000
[mixer]
nosound=true
[midi]
mpu401=none
[sblaster]
sbtype=none
[gus]
gus=false
[speaker]
pcspeaker=false
tandy=off
disney=false
[joystick]
joysticktype=none
[serial]
serial1={serial1}
serial2=disabled
serial3=disabled
serial4=disabled
[dos]
xms=true
ems=true
umb=true
keyboardlayout=auto
[ipx]
ipx=false
[autoexec]
"""


class Machine:
    """One DOSBox run with a fresh C: drive. Add files and steps, then
    finish() (or run_parallel); the runs' results are then filled in."""

    def __init__(self, modem=False, name="dos", video="svga_s3"):
        """video: DOSBox's machine type (hercules: a monochrome adapter, mode 7)."""
        require_tools()
        self.video = video
        self.dir = tempfile.mkdtemp(prefix="wendle-%s-" % name)
        self.c = os.path.join(self.dir, "C")
        os.makedirs(self.c)
        self.modem_port = free_port() if modem else None
        self.steps = []
        self.runs = []
        self.commands = []
        self.proc = None
        self.log = os.path.join(self.dir, "dosbox.log")
        self.put("HARNESS.COM", program("harness.asm"))
        if modem:
            self.put("BBS.COM", program("bbs.asm"))

    def path(self, dos_name):
        """The host path of a file on C: (C:\\IM\\X.HIS or IM\\X.HIS)."""
        name = dos_name[2:] if dos_name[1:2] == ":" else dos_name
        return os.path.join(self.c, *[p for p in name.split("\\") if p])

    def put(self, dos_name, data):
        """Writes a file onto C:; data is bytes or a host path to copy."""
        target = self.path(dos_name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        if isinstance(data, (bytes, bytearray)):
            with open(target, "wb") as f:
                f.write(data)
        else:
            shutil.copyfile(data, target)
        return target

    def read(self, dos_name):
        with open(self.path(dos_name), "rb") as f:
            return f.read()

    def run(self, script):
        """A step: the program of the script under the harness, on a clear screen."""
        r = Run(script, len(self.runs) + 1)
        self.put(r.script_name, script.encode(r.result_name))
        self.runs.append(r)
        self.steps += ["cls", "HARNESS.COM %s" % r.script_name]
        return r

    def command(self, line, stop_unless_zero=False):
        """A step: a plain DOS command. Returns its index for exit_status();
        stop_unless_zero skips the steps after it when it fails."""
        n = len(self.commands) + 1
        self.commands.append(line)
        label = "c%d" % n
        # The shell opens a redirection before it tests an IF: branch first.
        self.steps += [line, "if errorlevel 1 goto %s_bad" % label,
                       "echo 0 >C%d.RC" % n, "goto %s_end" % label,
                       ":%s_bad" % label, "echo 1 >C%d.RC" % n]
        if stop_unless_zero:
            self.steps.append("goto end")
        self.steps.append(":%s_end" % label)
        return n

    def exit_status(self, n):
        """0 or 1 (errorlevel 1 or more) of command n, None if it never ran."""
        try:
            return int(self.read("C%d.RC" % n).strip() or b"-1")
        except FileNotFoundError:
            return None

    def answer_call(self, seconds=30):
        """A step: BBS.COM answers the caller's call (waiting at most seconds
        for it); the steps after it run only with the carrier up."""
        check(self.modem_port is not None, "answer_call needs Machine(modem=True)")
        return self.command("BBS.COM %d" % seconds, stop_unless_zero=True)

    def conf(self):
        serial1 = ("modem listenport:%d" % self.modem_port) if self.modem_port else "dummy"
        lines = ["@echo off", "mount c %s >NUL" % self.c, "c:", "cls"] + self.steps + \
                [":end", "exit"]
        return CONF.format(dir=self.dir, serial1=serial1, machine=self.video) + "\n".join(lines) + "\n"

    def start(self):
        conf = os.path.join(self.dir, "dosbox.conf")
        with open(conf, "w") as f:
            f.write(self.conf())
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy",
                   HOME=self.dir)
        self.logfile = open(self.log, "wb")
        self.proc = subprocess.Popen([DOSBOX, "-conf", conf], cwd=self.dir, env=env,
                                     stdin=subprocess.DEVNULL, stdout=self.logfile,
                                     stderr=subprocess.STDOUT, start_new_session=True)
        self.started = time.time()

    def caller(self, timeout=15.0):
        """The caller's terminal on the modem line (connects as soon as DOSBox listens)."""
        check(self.modem_port is not None, "no modem line")
        return Caller(self.modem_port, timeout=timeout)

    def finish(self, timeout=None):
        """Waits for DOSBox to end (SIGTERM after timeout seconds) and reads
        the results. Fails when DOSBox had to be stopped."""
        if self.proc is None:
            self.start()
        if timeout is None:
            timeout = 15.0 + sum(r.script.limit for r in self.runs) + \
                (35.0 if self.modem_port else 0)
        stopped = False
        try:
            self.proc.wait(max(1.0, timeout - (time.time() - self.started)))
        except subprocess.TimeoutExpired:
            stopped = True
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.logfile.close()
        for r in self.runs:
            try:
                with open(self.path(r.result_name), "rb") as f:
                    r.result = Result(f.read(), r.script)
            except FileNotFoundError:
                r.result = None
        check(not stopped, "DOSBox still ran after %.0f s and was stopped; log:\n%s" %
              (timeout, self.log_text()))
        return self

    def result(self, run):
        """The result of a run, failing when the harness wrote none."""
        check(run.result is not None,
              "no result from %s (the step did not run, or the harness failed); log:\n%s"
              % (run.script.program, self.log_text()))
        return run.result

    def log_text(self):
        try:
            with open(self.log, "rb") as f:
                return f.read().decode("latin-1")[-2000:]
        except FileNotFoundError:
            return ""

    def stop(self):
        """Ends DOSBox now (SIGTERM: it still writes what it has)."""
        if self.proc is not None and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def close(self):
        self.stop()
        shutil.rmtree(self.dir, ignore_errors=True)


def jobs():
    return max(1, int(os.environ.get("DOSBED_JOBS", "6")))


def run_parallel(work, parallel=None):
    """Runs machines at most `parallel` at a time. work: machines, or
    (machine, during) pairs where during(machine) runs while DOSBox does (the
    caller's side). Returns the exceptions in the order of work (None: fine)."""
    items = [w if isinstance(w, tuple) else (w, None) for w in work]
    errors = [None] * len(items)
    gate = threading.Semaphore(parallel or jobs())

    def one(i, machine, during):
        with gate:
            try:
                machine.start()
                if during:
                    try:
                        during(machine)
                    except BaseException:
                        machine.stop()
                        try:
                            machine.finish()
                        except Failure:
                            pass
                        raise
                machine.finish()
            except Exception as e:  # noqa: BLE001 - reported by the caller
                errors[i] = e

    threads = [threading.Thread(target=one, args=(i, m, d)) for i, (m, d) in enumerate(items)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return errors


def main(tests):
    """Runs test generators: each yields a Machine, a (machine, during) pair
    or a list of them; the bed runs the machines of all tests in parallel and
    resumes each test to check its results (a failed run is raised at its
    yield); a test may yield again for another round. Prints a line per test;
    exit 1 on any failure, and when DOSBox or nasm is missing."""
    try:
        require_tools()
    except Failure as e:
        print("FAIL %s" % e, flush=True)
        sys.exit(1)
    only = os.environ.get("BLACKBOX_ONLY")
    start = time.time()
    pending = []  # (test, generator, its machines so far, the work it yielded)
    failed = 0

    def advance(test, gen, machines, error=None):
        nonlocal failed
        try:
            work = gen.throw(error) if error else next(gen)
        except StopIteration:
            print("ok   %s (%.1f s)" % (test.__name__, time.time() - start), flush=True)
        except Exception as e:  # noqa: BLE001 - every failure is reported
            failed += 1
            print("FAIL %s: %s" % (test.__name__, e), flush=True)
        else:
            pending.append((test, gen, machines, work if isinstance(work, list) else [work]))
            return
        for m in machines:
            m.close()

    for t in tests:
        if only and only not in t.__name__:
            continue
        advance(t, t(), [])
    while pending:
        round_, pending[:] = list(pending), []
        works = [w for _, _, _, ws in round_ for w in ws]
        errors = iter(run_parallel(works))
        for test, gen, machines, ws in round_:
            mine = [next(errors) for _ in ws]
            error = next((e for e in mine if e is not None), None)
            ran = [w[0] if isinstance(w, tuple) else w for w in ws]
            advance(test, gen, machines + ran, error)
    sys.exit(1 if failed else 0)


# --- the programs under test, and the Linux build beside them ------------------------------

DOS_WENDLE = os.path.join(BUILD, "dos", "WENDLE.EXE")
DOS_WENDSET = os.path.join(BUILD, "dos", "WENDSET.EXE")


def demo_machine(*mkdemo_args, modem=False, name="dos", video="svga_s3"):
    """A machine with the demo data (tools/mkdemo.py) on C:, the setup file as
    C:\\WENDLE.CFG and both programs in C:\\."""
    for exe in (DOS_WENDLE, DOS_WENDSET):
        check(os.path.exists(exe), "%s is not built (the DOS build needs nasm)" % exe)
    m = Machine(modem=modem, name=name, video=video)
    bblib.make_demo(m.dir, *mkdemo_args)
    shutil.move(os.path.join(m.dir, "WENDLE.CFG"), m.path("WENDLE.CFG"))
    m.put("WENDLE.EXE", DOS_WENDLE)
    m.put("WENDSET.EXE", DOS_WENDSET)
    return m


def door_to_a_list(program, setup, keep_free, limit=40):
    """The door to its menu, a list of three pages and back, then Q (the
    memory test's script, and the bench's)."""
    script = (Script(program, setup + " LOCAL ANSI", keep_free=keep_free, limit=limit)
              .wait_text("[Pause]", timeout=20).key(" ").wait_text("Choice", timeout=10)
              .key("I"))
    for _ in range(3):
        script.wait(0.5).key(" ")
    return script.wait_text("Choice", timeout=10).key("Q")


def wendset_editing_a_field(program, setup, keep_free, limit=30):
    """wendset's Setup menu, the Pathnames/Files box and a field edited,
    saved as setup."""
    return (Script(program, setup, keep_free=keep_free, limit=limit)
            .wait_text("Write setup file", timeout=10).key("Right", "Enter")
            .wait_text("Pathnames/Files Setup", timeout=10).key("Enter").type("D:\\IM\\")
            .key("Enter").wait_text("D:\\IM\\ ", timeout=10)
            .key("Esc", "Esc").wait_text("Save changes (Y,N)", timeout=10).key("y"))


def linux_argv(machine, program, tail):
    """The Linux build's command line for the same program, files and arguments."""
    args = [a for a in tail.split() if a]
    return [program, "--drive=C:" + machine.c] + args


# tmux's names for the keys that are not characters.
_TMUX_KEYS = {"Enter": "Enter", "Esc": "Escape", "Backspace": "BSpace", "Tab": "Tab",
              "Up": "Up", "Down": "Down", "Left": "Left", "Right": "Right", "Home": "Home",
              "End": "End", "PgUp": "PPage", "PgDn": "NPage", "Ins": "IC", "Del": "DC"}
for _n in range(1, 11):
    _TMUX_KEYS["F%d" % _n] = "F%d" % _n
    _TMUX_KEYS["Shift-F%d" % _n] = "S-F%d" % _n
    _TMUX_KEYS["Ctrl-F%d" % _n] = "C-F%d" % _n
    _TMUX_KEYS["Alt-F%d" % _n] = "M-F%d" % _n


def _tmux_key(key):
    if isinstance(key, str) and key in _TMUX_KEYS:
        return _TMUX_KEYS[key], False
    if isinstance(key, str) and key.startswith("Alt-") and len(key) == 5:
        return "M-" + key[4].lower(), False
    if isinstance(key, str) and len(key) == 1:
        return key, True
    raise Failure("no tmux name for key %r" % (key,))


def run_plan(sysop, steps, what, exit_timeout=10):
    """Drives a Sysop (tmux) through a Plan's steps: returns (screens as lists
    of rows of (char, attr), exit code). `what` names the program in failures."""
    screens = []
    try:
        for op, arg in steps:
            if op == "key":
                name, literal = _tmux_key(arg)
                if literal:
                    sysop.type(name)
                else:
                    sysop.keys(name)
            elif op == "burst":
                sysop.type(arg)
            elif op == "wait":
                time.sleep(arg)
            elif op == "text":
                text, timeout, gone = arg
                deadline = time.time() + timeout
                while (text in sysop.text()) == gone:
                    check(time.time() < deadline, "%s: never %s %r; screen:\n%s" % (
                        what, "lost" if gone else "showed", text, sysop.text()))
                    time.sleep(0.05)
            elif op == "snap":
                screens.append(sysop.cells())
        return screens, sysop.wait_exit(exit_timeout)
    finally:
        sysop.close()


def linux_run(script_keys, argv, cwd=None):
    """Runs the Linux build in tmux through the same plan as a Script built by
    plan(): returns (screens as lists of rows of (char, attr), exit code)."""
    return run_plan(bblib.Sysop(argv, cwd=cwd), script_keys,
                    "Linux " + os.path.basename(argv[0]))


class Plan:
    """Keys, waits and screen copies for both builds: .script() for the DOS
    harness, .steps for linux_run. Snap after a wait: DOSBox's ticks are
    emulated time, so a wait of the DOS side is as many instructions on every
    machine."""

    def __init__(self):
        self.steps = []

    def key(self, *keys):
        self.steps += [("key", k) for k in keys]
        return self

    def type(self, text):
        return self.key(*text)

    def burst(self, text):
        """Characters typed ahead, all at once."""
        self.steps.append(("burst", text))
        return self

    def wait(self, seconds):
        self.steps.append(("wait", seconds))
        return self

    def wait_text(self, text, timeout=10.0, gone=False):
        self.steps.append(("text", (text, timeout, gone)))
        return self

    def snap(self, settle=0.8):
        """The screen once it has settled."""
        self.steps += [("wait", settle), ("snap", None)]
        return self

    def script(self, program, tail="", **kwargs):
        s = Script(program, tail, **kwargs)
        for op, arg in self.steps:
            if op == "key":
                s.key(arg)
            elif op == "burst":
                s.burst(*arg)
            elif op == "wait":
                s.wait(arg)
            elif op == "text":
                s.wait_text(arg[0], timeout=arg[1], gone=arg[2])
            elif op == "snap":
                s.snap()
        return s


def screen_differences(dos, linux, rows=range(1, 26)):
    """Where a DOS screen and a Linux one (tmux cells) differ: a list of texts.
    A blank that tmux left out counts as a blank of any colour."""
    out = []
    for r in rows:
        lrow = linux[r - 1] if r - 1 < len(linux) else []
        for c in range(1, 81):
            dch, dattr = dos.rows[r - 1][c - 1]
            lch, lattr = lrow[c - 1] if c - 1 < len(lrow) else (" ", None)
            if dch == "\xa0":
                dch = " "
            if dch != lch or (lattr is not None and dattr != lattr and
                              not (dch == " " and dattr & 0x70 == lattr & 0x70)):
                out.append("row %d col %d: DOS %r/%02X, Linux %r/%s" % (
                    r, c, dch, dattr, lch, "--" if lattr is None else "%02X" % lattr))
    return out


def same_screens(dos_screens, linux_screens, what, rows=range(1, 26)):
    check(len(dos_screens) == len(linux_screens), "%s: %d DOS screens, %d Linux screens" % (
        what, len(dos_screens), len(linux_screens)))
    for i, (d, lx) in enumerate(zip(dos_screens, linux_screens)):
        diff = screen_differences(d, lx, rows)
        check(not diff, "%s, screen %d differs in %d cells: %s\nDOS:\n%s" % (
            what, i + 1, len(diff), "; ".join(diff[:6]), d.text()))
