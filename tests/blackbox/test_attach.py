"""The sysop's side of a door without a terminal: a headless door on a telnet
line offers its screen on a Unix socket, and `wendle --attach` in another
terminal shows it, follows it and is the sysop's keyboard (chat, F5), until
Ctrl-] d detaches. Only the door's own user (and root) may attach; garbage on
the socket does not disturb the door; a killed door's stale socket is
reported and removed."""

import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

from bblib import (WENDLE, Caller, Demo, Failure, ProgramCopy, Skip, Sysop, check, free_port, main,
                   reachable_by_others, run_headless, write_dorinfo)

MENU = "Please Enter Your Choice:"
OTHER_UID = 65534  # nobody


class Place:
    """A private XDG_RUNTIME_DIR, so that only this test's doors are seen."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="wendle-run-")
        os.chmod(self.dir, 0o700)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.dir)
        self.sockets = os.path.join(self.dir, "wendle")

    def names(self):
        try:
            return sorted(os.listdir(self.sockets))
        except FileNotFoundError:
            return []

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def node_setup(demo, node, first):
    """A setup file whose door information file is DORINFO<node>.DEF, and that
    file for a caller named first."""
    path = os.path.join(demo.dir, "WENDLE%d.CFG" % node)
    with open(demo.setup, "rb") as f:
        data = f.read()
    with open(path, "wb") as f:
        f.write(data.replace(b"DORINFO1.DEF", b"DORINFO%d.DEF" % node))
    write_dorinfo(os.path.join(os.path.dirname(demo.dorinfo), "DORINFO%d.DEF" % node),
                  first=first, graphics="1")
    return path


class Door:
    """A headless door on a telnet line, with its caller at the menu."""

    def __init__(self, demo, place, setup=None, extra=()):
        self.port = free_port()
        self.errfile = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(
            [WENDLE, demo.drive, setup or demo.setup, "--headless",
             "--com1=telnet-listen:127.0.0.1:%d" % self.port, *extra],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self.errfile,
            env=place.env, start_new_session=True)
        self.caller = Caller(self.port, telnet=True)
        self.caller.wait_for("[Pause]", timeout=20)
        self.caller.send(" ")
        self.caller.wait_for(MENU)

    def socket_path(self, place):
        for name in place.names():
            if name.endswith("-%d.sock" % self.proc.pid):
                return os.path.join(place.sockets, name)
        raise AssertionError("no socket of pid %d in %s: %s" % (self.proc.pid, place.sockets,
                                                                place.names()))

    def still_answers(self):
        """The caller gets a report and the menu again."""
        c = self.caller
        c.pump(0.2)
        check(MENU in c.text(), "the caller is at the menu:\n" + c.text())
        c.send("r")
        c.wait_for("Today's InterMail Activity")
        for _ in range(10):
            c.pump(0.2)
            if "[Pause]" in c.text():
                c.send(" ")
                c.pump(0.3)
            if MENU in c.text() and "[Pause]" not in c.text():
                return
        raise AssertionError("the menu did not come back:\n" + c.text())

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.caller.hang_up()


def attach(place, *args, width=80, height=25):
    return Sysop([WENDLE, "--attach", *args], env={"XDG_RUNTIME_DIR": place.dir},
                 width=width, height=height)


def settled(compare, timeout=5.0):
    """Runs compare until it passes: the two screens may still be catching up
    with the last change when a test looks (a loaded machine)."""
    deadline = time.time() + timeout
    while True:
        try:
            return compare()
        except Failure:
            if time.time() > deadline:
                raise
            time.sleep(0.2)


def compare_cells(theirs, ours, rows, what):
    """Two tmux panes' cells, character and colour, on the rows given."""
    def once():
        a, b = theirs.cells(), ours.cells()
        for row in rows:
            ra = a[row - 1] + [(" ", 7)] * (80 - len(a[row - 1]))
            rb = b[row - 1] + [(" ", 7)] * (80 - len(b[row - 1]))
            for col in range(80):
                ca, cb = ra[col], rb[col]
                if ca[0] == " " and cb[0] == " " and (ca[1] & 0x70) == (cb[1] & 0x70):
                    continue
                if ca != cb:
                    check(False, "%s: row %d col %d: %r and %r\n%s\n---\n%s"
                          % (what, row, col + 1, ca, cb, theirs.text(), ours.text()))
    settled(once)


def compare_with_caller(caller, sysop, rows):
    """The caller's terminal and the attached screen, cell by cell."""
    def once():
        caller.pump(0.1)
        local = sysop.cells()
        for row in rows:
            for col in range(1, 81):
                cells = local[row - 1]
                ch, attr = cells[col - 1] if col - 1 < len(cells) else (" ", 7)
                theirs = caller.screen.buffer[row - 1][col - 1].data
                if ch == " " and theirs == " ":
                    continue
                if theirs != ch:
                    check(False, "row %d col %d: caller %r, attached %r\ncaller:\n%s\n"
                          "attached:\n%s" % (row, col, theirs, ch, caller.text(), sysop.text()))
                check(caller.attr_at(col, row) == attr & 0x7F,
                      "row %d col %d (%r): caller attr %02X, attached %02X"
                      % (row, col, ch, caller.attr_at(col, row), attr & 0x7F))
    settled(once)


def bell_flag(sysop):
    return sysop.tmux("display", "-p", "-t", "t", "#{window_bell_flag}", capture=True).strip()


def wait_hint(sysop, needle):
    """Row 26, below the door's 25 rows."""
    row = lambda: (sysop.text().split("\n") + [""] * 26)[25]
    wait_until(lambda: needle in row(), "row 26 never showed %r: %r" % (needle, row()))


def wait_until(cond, what, timeout=10.0):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if cond():
            return
        time.sleep(0.05)
    raise AssertionError(what)


def test_attach_watch_chat_detach_and_end():
    demo, place = Demo("--inbound", "8", "--outbound", "8"), Place()
    door = Door(demo, place)
    sysop = None
    try:
        names = place.names()
        check(names == ["node1-%d.sock" % door.proc.pid], "one socket, by node and pid: %s" % names)
        check(os.stat(place.sockets).st_mode & 0o777 == 0o700, "the directory is 0700")
        check(os.stat(door.socket_path(place)).st_mode & 0o777 == 0o600, "the socket is 0600")

        sysop = attach(place)
        sysop.wait_for(MENU)
        sysop.wait_row(25, "Time Left:")
        compare_with_caller(door.caller, sysop, range(1, 24))
        # The status bar, in its colours: the caller's name on row 24 in
        # yellow on blue, the time left on row 25.
        check(sysop.row(24)[3:14] == "John Caller", "status bar: %r" % sysop.row(24))
        check(sysop.attr_at(4, 24) == 0x1E, "status bar colour %r" % sysop.attr_at(4, 24))
        row25 = sysop.row(25)
        check("REMOTE" in row25 and ("Time Left: 59" in row25 or "Time Left: 60" in row25),
              "status bar row 25: %r" % row25)

        # A report the caller asks for shows up here as it is drawn.
        door.caller.send("i")
        door.caller.wait_for("[Pause]")
        sysop.wait_for("[Pause]")
        compare_with_caller(door.caller, sysop, range(1, 24))
        door.caller.send(" ")
        for _ in range(10):
            door.caller.pump(0.2)
            if "[Pause]" not in door.caller.text():
                break
            door.caller.send(" ")
        door.caller.wait_for(MENU)
        sysop.wait_for(MENU)

        # F10 from here: chat, and the caller sees the sysop's typing.
        sysop.keys("F10")
        door.caller.wait_for("Entering Chat Mode")
        sysop.wait_for("Entering Chat Mode")
        sysop.type("Hello from the sysop")
        door.caller.wait_for("Hello from the sysop")
        door.caller.send("hi")
        sysop.wait_for("Hello from the sysophi")
        col, row = sysop.find("sysophi")
        check(sysop.attr_at(col + 4, row) == 0x0E and sysop.attr_at(col + 5, row) == 0x0B,
              "the sysop's typing in yellow, the caller's in light cyan")
        sysop.keys("F10")
        door.caller.wait_for(MENU)
        sysop.wait_for(MENU)

        # F8 adds five minutes: the attached status bar shows it.
        sysop.keys("F8")
        sysop.wait_row(25, "Time Left: 6")
        check("Time Left: 64" in sysop.row(25) or "Time Left: 65" in sysop.row(25),
              "F8: %r" % sysop.row(25))

        # Detach: the caller stays at the menu and is still answered.
        sysop.keys("C-]", "d")
        check(sysop.wait_exit(5) == 0, "detach ends --attach with 0")
        check("detached from node 1" in sysop.stderr(), "detach line: %r" % sysop.stderr())
        check(door.proc.poll() is None, "the door goes on")
        door.still_answers()
        sysop.close()

        # Attach again; F5 sends the caller back to the BBS: the door ends with 0.
        sysop = attach(place)
        sysop.wait_for(MENU)
        sysop.keys("F5")
        check(door.proc.wait(10) == 0, "F5 ends the door with 0")
        check(sysop.wait_exit(5) == 0, "--attach ends with the door")
        check("has ended (exit code 0)" in sysop.stderr(), "end line: %r" % sysop.stderr())
        check(place.names() == [], "the socket is gone: %s" % place.names())
    finally:
        if sysop:
            sysop.close()
        door.close()
        demo.close()
        place.close()


def test_the_bell_rings_in_the_attached_pane():
    """A local session without a terminal: the bell of "Entering Chat Mode"
    rings on the sysop's screen, which is the attached pane."""
    demo, place = Demo(), Place()
    proc = subprocess.Popen([WENDLE, demo.drive, demo.setup, "LOCAL", "ANSI", "--headless"],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, env=place.env, start_new_session=True)
    sysop = None
    try:
        wait_until(lambda: place.names(), "no socket from the local door")
        sysop = attach(place)
        sysop.wait_for("[Pause]")
        sysop.keys("Space")
        sysop.wait_for(MENU)
        sysop.keys("F8")
        sysop.wait_row(25, "Time Left: 6")
        time.sleep(0.3)
        check(bell_flag(sysop) == "0", "a bell before the chat")
        sysop.keys("F10")
        sysop.wait_for("Entering Chat Mode")
        wait_until(lambda: bell_flag(sysop) == "1", "the bell did not ring in the attached pane")
        sysop.keys("F10")
        sysop.wait_for(MENU)
        sysop.keys("F5")
        check(proc.wait(10) == 0, "F5 ends the local session with 0")
        check(sysop.wait_exit(5) == 0, "--attach ends with the door")
    finally:
        if sysop:
            sysop.close()
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        demo.close()
        place.close()


def test_attached_screen_is_the_local_screen():
    """A door with a terminal of its own that offers the socket anyway: the
    attached pane shows all 25 rows exactly as the door's own terminal."""
    demo, place = Demo("--inbound", "8", "--outbound", "8"), Place()
    write_dorinfo(demo.dorinfo, graphics="1")
    port = free_port()
    local = Sysop([WENDLE, demo.drive, demo.setup, "--com1=telnet-listen:127.0.0.1:%d" % port,
                   "--sysop-socket=%s/" % place.sockets], env={"XDG_RUNTIME_DIR": place.dir})
    sysop = None
    try:
        caller = Caller(port, telnet=True)
        caller.wait_for("[Pause]", timeout=20)
        sysop = attach(place)
        sysop.wait_for("[Pause]")
        time.sleep(0.3)
        compare_cells(local, sysop, range(1, 26), "start-up")
        caller.send(" ")
        caller.wait_for(MENU)
        sysop.wait_for(MENU)
        time.sleep(0.3)
        compare_cells(local, sysop, range(1, 26), "menu")
        sysop.keys("F1")  # from the attached keyboard: both show the help bar
        local.wait_for("Toggle Chat")
        sysop.wait_for("Toggle Chat")
        time.sleep(0.3)
        compare_cells(local, sysop, range(1, 26), "help bar")
        local.keys("F2")  # and from the door's own keyboard
        sysop.wait_row(25, "Time Left:")
        time.sleep(0.3)
        compare_cells(local, sysop, range(1, 26), "status bar")
        # The cursor is where the door's is.
        cur = lambda p: p.tmux("display", "-p", "-t", "t", "#{cursor_x},#{cursor_y}",
                               capture=True).strip()
        check(cur(local) == cur(sysop), "cursor %s and %s" % (cur(local), cur(sysop)))
        # A taller terminal: drawn again whole, with the hint below the screen.
        sysop.tmux("resize-window", "-t", "t", "-x", "80", "-y", "27")
        wait_hint(sysop, "node 1: your keys are the sysop's keyboard")
        compare_cells(local, sysop, range(1, 26), "after a resize")
        sysop.keys("C-]", "d")
        check(sysop.wait_exit(5) == 0, "detached")
        caller.send("q")
        check(local.wait_exit(10) == 0, "the door ends with Q")
    finally:
        if sysop:
            sysop.close()
        local.close()
        demo.close()
        place.close()


def test_second_attach_takes_the_keyboard():
    demo, place = Demo(), Place()
    door = Door(demo, place)
    first = second = None
    try:
        first = attach(place, height=26)  # a row below the door's screen for the hint
        first.wait_for(MENU)
        wait_hint(first, "node 1: your keys are the sysop's keyboard   Ctrl-] then d detaches")
        second = attach(place)
        second.wait_for(MENU)
        wait_hint(first, "node 1: watching only (another attach has the keyboard)")
        # The first one watches: its keys do not reach the door.
        first.keys("F10")
        door.caller.pump(1.0)
        check("Entering Chat Mode" not in door.caller.text(), "a watcher's F10 opened chat")
        # The second one has the keyboard; the first one sees what it does.
        second.keys("F10")
        door.caller.wait_for("Entering Chat Mode")
        first.wait_for("Entering Chat Mode")
        second.type("typed by the second")
        first.wait_for("typed by the second")
        # The second one detaches: the keyboard goes back to the first.
        second.keys("C-]", "d")
        check(second.wait_exit(5) == 0, "second detached")
        wait_hint(first, "node 1: your keys are the sysop's keyboard")
        first.type(" and the first")
        door.caller.wait_for("and the first")
        first.keys("F10")
        door.caller.wait_for(MENU)
        first.keys("C-]", "d")
        check(first.wait_exit(5) == 0, "first detached")
        door.still_answers()
    finally:
        for s in (first, second):
            if s:
                s.close()
        door.close()
        demo.close()
        place.close()


def test_listing_of_two_doors():
    demo, place = Demo(), Place()
    one = Door(demo, place)
    two = Door(demo, place, setup=node_setup(demo, 2, "Second"))
    try:
        names = place.names()
        check(names == sorted(["node1-%d.sock" % one.proc.pid, "node2-%d.sock" % two.proc.pid]),
              "two sockets: %s" % names)
        code, out, err = run_headless([WENDLE, "--attach"], env=place.env)
        out = out.decode()
        check(code == 0, "listing exit %d: %s" % (code, err))
        lines = out.splitlines()
        check(lines[0].split()[:5] == ["NODE", "PID", "LEFT", "DOING", "CALLER"],
              "heading: %r" % lines[0])
        rows = [line.split() for line in lines[1:]]
        check(len(rows) == 2, "two doors listed:\n" + out)
        check(rows[0][:2] == ["1", str(one.proc.pid)] and rows[0][3:6] == ["menu", "John", "Caller"],
              "node 1: %r" % lines[1])
        check(rows[1][:2] == ["2", str(two.proc.pid)] and rows[1][3:6] == ["menu", "Second", "Caller"],
              "node 2: %r" % lines[2])
        check(rows[0][2] in ("59", "60") and rows[1][2] in ("59", "60"), "minutes left:\n" + out)
        check("attach to one with: wendle --attach NODE" in err, "hint: %r" % err)

        # Node 2 by its number: in chat once F10 came from there.
        sysop = attach(place, "2")
        try:
            sysop.wait_for(MENU)
            sysop.keys("F10")
            two.caller.wait_for("Entering Chat Mode")
            code, out, err = run_headless([WENDLE, "--attach"], env=place.env)
            check([line.split()[3] for line in out.decode().splitlines()[1:]] == ["menu", "chat"],
                  "doing: " + out.decode())
            sysop.keys("F10")
            two.caller.wait_for(MENU)
            sysop.keys("C-]", "d")
            check(sysop.wait_exit(5) == 0, "detached")
        finally:
            sysop.close()
        code, out, err = run_headless([WENDLE, "--attach", "3", "--sysop-socket=" + place.sockets],
                                      env=place.env)
        check(code == 1 and "no door of node 3 is running" in err, "node 3: %d %r" % (code, err))
    finally:
        one.close()
        two.close()
        demo.close()
        place.close()


def as_other_user(argv):
    """argv run as another user (root runs setpriv; others need sudo -n)."""
    prefix = ["setpriv", "--reuid=%d" % OTHER_UID, "--regid=%d" % OTHER_UID, "--clear-groups"]
    if os.geteuid() != 0:
        prefix = ["sudo", "-n"] + prefix
    return prefix + argv


def other_user_possible():
    try:
        return subprocess.run(as_other_user(["true"]), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=10).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


def test_another_user_is_refused():
    if not other_user_possible():
        raise Skip("needs root or sudo -n to run as uid %d" % OTHER_UID)
    # The other user runs the door's --attach from a place it can reach.
    copy = ProgramCopy(WENDLE)
    if copy.why_not:
        copy.close()
        raise Skip(copy.why_not)
    demo, place = Demo(), Place()
    # The socket's directory must be reachable for the other user to be
    # turned away by the door itself rather than by the directory.
    os.chmod(place.dir, 0o755)
    door = Door(demo, place)
    try:
        path = door.socket_path(place)
        # The directory (0700) keeps the other user out.
        code, out, err = run_headless(as_other_user([copy.path, "--attach", path]))
        check(code == 1, "exit %d" % code)
        check("Permission denied" in err and "only the door's own user and root may attach" in err,
              "refusal line: %r" % err)
        # With the directory and the socket opened wide, the door's own check
        # of the peer's credentials refuses.
        os.chmod(place.sockets, 0o755)
        os.chmod(path, 0o777)
        code, out, err = run_headless(as_other_user([copy.path, "--attach", path]))
        check(code == 1, "exit %d" % code)
        check("refused: only the door's own user (uid %d) and root may attach, not uid %d"
              % (os.geteuid(), OTHER_UID) in err, "credentials refusal: %r" % err)
        check(err.count("\n") == 1, "one line: %r" % err)
        door.still_answers()
    finally:
        door.close()
        demo.close()
        place.close()
        copy.close()


# A socket of uid OTHER_UID's named as a door's, in dir: it writes the
# number of bytes each connection brings, one line per connection, to its
# standard output.
OTHER_LISTENER = r"""
import os, socket, sys
path = os.path.join(sys.argv[1], "node77-%d.sock" % os.getpid())
s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
s.bind(path)
s.listen(8)
print(path, flush=True)
while True:
    c, _ = s.accept()
    c.settimeout(2)
    try:
        data = c.recv(65536)
    except OSError:
        data = b""
    print(len(data), flush=True)
    c.close()
"""


def test_root_talks_to_no_other_users_socket():
    """--attach as root lists, shows and sends keys to no socket that
    another user listens on, in a directory where anybody may make one."""
    if os.geteuid() != 0:
        raise Skip("needs root to listen as uid %d" % OTHER_UID)
    shared = tempfile.mkdtemp(prefix="wendle-shared-")
    os.chmod(shared, 0o1777)
    if not reachable_by_others(os.path.join(shared, "x")):
        shutil.rmtree(shared, ignore_errors=True)
        raise Skip("%s is in a directory that other users cannot enter (set TMPDIR)" % shared)

    def nobody():
        os.setgroups([])
        os.setgid(OTHER_UID)
        os.setuid(OTHER_UID)

    listener = subprocess.Popen([sys.executable, "-c", OTHER_LISTENER, shared],
                                stdout=subprocess.PIPE, text=True, preexec_fn=nobody)
    try:
        path = listener.stdout.readline().strip()
        check(path.startswith(shared) and os.stat(path).st_uid == OTHER_UID,
              "the other user's socket: %r" % path)
        for argv in ([shared], [path], ["77", "--sysop-socket=" + shared]):
            code, out, err = run_headless([WENDLE, "--attach", *argv])
            check(code == 1, "--attach %s: exit %d: %r" % (argv, code, err))
            check("the socket is uid %d's, not a door of this user's" % OTHER_UID in err,
                  "--attach %s: why: %r" % (argv, err))
            check(out == b"", "--attach %s lists nothing: %r" % (argv, out))
    finally:
        listener.kill()
        brought = listener.communicate(timeout=10)[0].split()
        shutil.rmtree(shared, ignore_errors=True)
    # The knocks that look whether somebody listens bring nothing; a hello
    # would have told the other user's program that root looks in.
    check(brought and all(n == "0" for n in brought),
          "bytes each connection brought to the other user's socket: %r" % brought)


def test_a_door_that_ended_while_listed_is_left_out():
    """Doors end at any moment: a socket whose door had gone by the time it
    was asked who it is (the name gone, or nobody listening) is not listed,
    and the listing of the others goes on."""
    demo, place = Demo(), Place()
    one = Door(demo, place)
    two = Door(demo, place, setup=node_setup(demo, 2, "Second"))
    try:
        # As the sockets of a door of this program that still runs: a name
        # that leads nowhere any more, and a socket nobody listens on.
        gone = os.path.join(place.sockets, "node8-%d.sock" % one.proc.pid)
        os.symlink(os.path.join(place.dir, "ended.sock"), gone)
        closed = os.path.join(place.sockets, "node9-%d.sock" % two.proc.pid)
        s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        s.bind(closed)
        s.close()
        code, out, err = run_headless([WENDLE, "--attach"], env=place.env)
        out = out.decode()
        check(code == 0, "listing exit %d: %r" % (code, err))
        rows = [line.split()[:2] for line in out.splitlines()[1:]]
        check(rows == [["1", str(one.proc.pid)], ["2", str(two.proc.pid)]],
              "the two doors that run:\n" + out)
        check("node8" not in err and "node9" not in err, "nothing said of the ended: %r" % err)
    finally:
        one.close()
        two.close()
        demo.close()
        place.close()


def seqpacket(path):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    s.settimeout(5)
    s.connect(path)
    return s


def closed_by_door(s, attached=False):
    """True when the door closes the connection (after what it still sends).
    Before a hello, a picture means the door took it as an attachment."""
    try:
        while True:
            data = s.recv(65536)
            if not data:
                return True
            if data[:1] == b"S" and not attached:
                return False
    except socket.timeout:
        return False
    except ConnectionResetError:
        return True
    finally:
        s.close()


def test_garbage_on_the_socket_does_not_disturb_the_door():
    demo, place = Demo(), Place()
    door = Door(demo, place)
    try:
        path = door.socket_path(place)
        garbage = [
            b"\x00" * 10,                   # no such message
            b"K" + b"q",                    # keys before hello
            b"H\x01",                       # a hello too short
            b"H\x01X",                      # a hello of no mode
            b"H\x01A" + b"x" * 5000,        # oversized
            b"K" + b"Z" * 65,               # more keys than a message holds
            bytes(range(256)) * 40,         # a lot of anything
        ]
        for g in garbage:
            s = seqpacket(path)
            s.send(g)
            check(closed_by_door(s), "the door kept a connection that sent %r" % g[:12])
        # After a proper hello, keys that are not whole keys close it too,
        # and what came before them in other messages counts.
        s = seqpacket(path)
        s.send(b"H\x01A")
        check(s.recv(65536)[:1] == b"I", "info after hello")
        s.send(b"K\x00")  # an extended key without its scan code
        check(closed_by_door(s, attached=True), "a lone 0 was taken")
        # A connection that says nothing is closed after a while.
        s = seqpacket(path)
        s.settimeout(10)
        check(closed_by_door(s), "a silent connection was kept")
        # A stream socket cannot even connect.
        t = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            t.connect(path)
            check(False, "a stream connection was taken")
        except OSError:
            pass
        finally:
            t.close()
        check(door.proc.poll() is None, "the door is still there")
        door.still_answers()
        # An attach still works, and the door's screen was not touched.
        sysop = attach(place)
        try:
            sysop.wait_for(MENU)
            compare_with_caller(door.caller, sysop, range(1, 24))
            sysop.keys("C-]", "d")
            check(sysop.wait_exit(5) == 0, "detached")
        finally:
            sysop.close()
    finally:
        door.close()
        demo.close()
        place.close()


def test_a_killed_doors_socket_is_removed_by_the_next_attach():
    demo, place = Demo(), Place()
    door = Door(demo, place)
    try:
        path = door.socket_path(place)
        os.kill(door.proc.pid, signal.SIGKILL)
        door.proc.wait()
        check(os.path.exists(path), "SIGKILL leaves the socket behind")
        # By its directory: with none of its doors in XDG_RUNTIME_DIR, a bare
        # --attach looks in /tmp/wendle-UID too, where other tests' doors may be.
        code, out, err = run_headless([WENDLE, "--attach", place.sockets], env=place.env)
        check(code == 1, "exit %d" % code)
        check("removed the stale socket of a door that has ended (node 1): %s" % path in err,
              "stale report: %r" % err)
        check("no door is running" in err, "nothing else: %r" % err)
        check(not os.path.exists(path), "the stale socket is gone")
        door.close()
        # Killed again: the next door of node 1 removes it when it starts.
        door = Door(demo, place)
        path = door.socket_path(place)
        os.kill(door.proc.pid, signal.SIGKILL)
        door.proc.wait()
        door.close()
        door = Door(demo, place)
        check(place.names() == ["node1-%d.sock" % door.proc.pid],
              "the next door's socket only: %s" % place.names())
    finally:
        door.close()
        demo.close()
        place.close()


def test_a_stopped_door_hangs_neither_attach_nor_the_next_door_of_its_node():
    """A door that takes no connections (SIGSTOP, or stuck): every --attach
    says so within a few seconds, and a second door of its node comes up for
    its caller beside it, leaving the stopped door's socket alone."""
    demo, place = Demo(), Place()
    door = Door(demo, place)
    second = None
    attaches = []
    try:
        path = door.socket_path(place)
        os.kill(door.proc.pid, signal.SIGSTOP)
        started = time.time()
        attaches = [attach(place) for _ in range(3)]
        for a in attaches:
            check(a.wait_exit(10) == 1, "--attach ends with 1: %r" % a.stderr())
            check("the door did not answer" in a.stderr(), "why: %r" % a.stderr())
        check(time.time() - started < 10, "the three ended in %.1f s" % (time.time() - started))
        second = Door(demo, place)
        check(os.path.exists(path), "the stopped door's socket stays")
        check(len(place.names()) == 2, "both doors' sockets: %s" % place.names())
        second.still_answers()
        os.kill(door.proc.pid, signal.SIGCONT)
        door.still_answers()
    finally:
        os.kill(door.proc.pid, signal.SIGCONT)
        for a in attaches:
            a.close()
        if second:
            second.close()
        door.close()
        demo.close()
        place.close()


def pane_tty_settings(sysop):
    tty = sysop.tmux("display", "-p", "-t", "t", "#{pane_tty}", capture=True).strip()
    return subprocess.run(["stty", "-F", tty, "-a"], stdout=subprocess.PIPE, text=True,
                          check=True).stdout


def test_detach_from_a_door_that_takes_no_keys():
    """A paste of 24 KB into a stopped door: Ctrl-] d still detaches and puts
    the terminal back; the door, running again, goes on."""
    demo, place = Demo(), Place()
    door = Door(demo, place)
    sysop = None
    try:
        sysop = attach(place, height=26)
        wait_hint(sysop, "node 1: your keys are the sysop's keyboard")
        before = pane_tty_settings(sysop)
        check("-icanon" in before and "-echo " in before, "raw while attached: %s" % before)
        os.kill(door.proc.pid, signal.SIGSTOP)
        for _ in range(6):
            sysop.type("x" * 4000)
        # More than the door's socket and --attach hold for it: the rest is dropped.
        wait_hint(sysop, "node 1: the door takes no keys now; keys are dropped")
        sysop.keys("C-]", "d")
        check(sysop.wait_exit(5) == 0, "detached: %r" % sysop.stderr())
        check("detached from node 1" in sysop.stderr(), "detach line: %r" % sysop.stderr())
        check("key codes were dropped" in sysop.stderr(), "the dropped keys are told: %r"
              % sysop.stderr())
        after = pane_tty_settings(sysop)
        check(" icanon" in after and " echo " in after, "the terminal is back: %s" % after)
        check(sysop.tmux("display", "-p", "-t", "t", "#{alternate_on}", capture=True).strip()
              == "0", "the alternate screen is left")
        os.kill(door.proc.pid, signal.SIGCONT)
        door.still_answers()
    finally:
        os.kill(door.proc.pid, signal.SIGCONT)
        if sysop:
            sysop.close()
        door.close()
        demo.close()
        place.close()


def test_signals_and_none():
    demo, place = Demo(), Place()
    try:
        # SIGTERM and SIGHUP (with no caller left) take the socket away.
        for sig in (signal.SIGTERM, signal.SIGHUP):
            door = Door(demo, place)
            path = door.socket_path(place)
            if sig == signal.SIGHUP:
                door.caller.hang_up()
            os.kill(door.proc.pid, sig)
            door.proc.wait(10)
            check(not os.path.exists(path), "socket left after signal %d" % sig)
            door.close()
        # --sysop-socket=none offers nothing; a path of its own is used as given.
        door = Door(demo, place, extra=["--sysop-socket=none"])
        check(place.names() == [], "none: %s" % place.names())
        door.close()
        own = os.path.join(place.dir, "my.sock")
        door = Door(demo, place, extra=["--sysop-socket=" + own])
        try:
            check(os.path.exists(own), "the socket at its own path")
            sysop = attach(place, own)
            try:
                sysop.wait_for(MENU)
                sysop.keys("C-]", "d")
                check(sysop.wait_exit(5) == 0, "detached")
            finally:
                sysop.close()
            door.caller.send("q")
            check(door.proc.wait(10) == 0, "Q ends the door with 0")
            check(not os.path.exists(own), "its own path is removed at the end")
        finally:
            door.close()
    finally:
        demo.close()
        place.close()


def test_help_names_the_detach_key():
    code, out, err = run_headless([WENDLE, "--attach", "--help"])
    out = out.decode()
    check(code == 0, "exit %d" % code)
    for needle in ("--attach [N|PATH]", "--sysop-socket=PATH", "Ctrl-] then d detaches",
                   "takes\n                         the keyboard over"):
        check(needle in out, "%r not in:\n%s" % (needle, out))


if __name__ == "__main__":
    main([test_attach_watch_chat_detach_and_end, test_the_bell_rings_in_the_attached_pane,
          test_attached_screen_is_the_local_screen,
          test_second_attach_takes_the_keyboard, test_listing_of_two_doors,
          test_another_user_is_refused, test_root_talks_to_no_other_users_socket,
          test_a_door_that_ended_while_listed_is_left_out, test_garbage_on_the_socket_does_not_disturb_the_door,
          test_a_killed_doors_socket_is_removed_by_the_next_attach,
          test_a_stopped_door_hangs_neither_attach_nor_the_next_door_of_its_node,
          test_detach_from_a_door_that_takes_no_keys, test_signals_and_none,
          test_help_names_the_detach_key])
