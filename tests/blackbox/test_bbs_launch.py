"""The door as each Linux BBS package starts it, through the whole door with a
scripted caller: the README's recipe line for that BBS run as written (the
sysop's /srv/bbs paths and the BBS's own codes filled in as the BBS fills
them), the drop file written as that BBS's source writes it and the caller
handed over as it hands it over:

- Synchronet, native, I/O method Socket: DOOR32.SYS of xtrn_sec.cpp's
  xtrndat() (comm type 2, client_socket_dup), the caller's socket on a
  descriptor of its own, standard input and output on /dev/null, standard
  error the BBS's log pipe (xtrn.cpp, external()).
- Synchronet, I/O method Standard: comm type 0 and INVALID_SOCKET (-1), the
  caller on a pty of forkpty() in cooked mode (xtrn.cpp).
- Mystic 1.10: bbs_doors.pas Write_DOOR32(0) on Unix (comm type 2, handle 0,
  LF), the caller on a pty left in cooked mode, the command through /bin/sh.
- ENiGMA½: core/dropfile.js getDoor32Buffer (handle -1, CR LF), the door
  spawned without a shell on a node-pty (core/door.js): io stdio the caller
  on the pty, io socket the pty's output thrown away and the caller on the
  port {srvPort} the door dials.
- WWIV: bbs/dropfile.cpp CreateDoor32SysDropFile (comm type 0, the socket's
  number on line 2, line 9 in seconds), bbs/stuffin.cpp's %E %H %N,
  bbs/exec_unix.cpp's /bin/bash -c: DOOR32 (Socket) with the caller's raw
  telnet socket inherited, STDIO with the caller on a forkpty() pty; and a
  wwivd started in a terminal, whose door must not draw there.

The caller (pyte) checks the start, the menu, a list, the information screen,
that F1, F8 and F9 from the caller do nothing of the sysop's (the time left on
the status bar, seen through `wendle --attach`, stays), Q and the exit code."""

import os
import pty
import re
import shlex
import signal
import socket
import subprocess
import tempfile
import time

from bblib import (IAC, ROOT, SB, SE, WENDLE, Caller, Demo, PtyCaller, Sysop, check, free_port,
                   main, write_dorinfo)

MENU = "Please Enter Your Choice:"
NOP, NAWS = 241, 31
# F1, F8 and F9 as xterm and PuTTY send them: no menu letter in them.
CALLERS_F_KEYS = b"\x1b[11~\x1b[19~\x1b[20~"


def recipe(bbs):
    """The README's command line under the comment line '# <bbs>:'."""
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        lines = f.read().splitlines()
    for i, line in enumerate(lines):
        if line.startswith("# " + bbs + ":"):
            for later in lines[i + 1:]:
                if not later.startswith("#"):
                    return later
    raise AssertionError("no recipe for %s in README.md" % bbs)


def command(bbs, demo, codes):
    """The recipe with the sysop's paths and the BBS's codes filled in."""
    line = recipe(bbs)
    for place, value in (("/usr/local/bin/wendle", WENDLE), ("/srv/bbs/WENDLE.CFG", demo.setup),
                         ("/srv/bbs/C", os.path.join(demo.dir, "C"))):
        line = line.replace(place, value)
    check("/srv/bbs" not in line, "a path of the recipe left over: " + line)
    for code, value in codes.items():
        line = line.replace(code, value)
    return line


def write(path, lines, eol):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write((eol.join(lines) + eol).encode("cp437"))


def synchronet_door32(stdio, socket_dup, node, minutes):
    # xtrn_sec.cpp, xtrndat(), DOOR32.SYS (lines 968-980): comm type 0 and
    # INVALID_SOCKET with XTRN_STDIO, else 2 and client_socket_dup; dte_rate;
    # VERSION_NOTICE and REVISION; useron.number, useron.name, the alias,
    # useron.level, tleft / 60, ANSI, cfg.node_num; LF (lfexpand without
    # XTRN_NATIVE's CR LF).
    return ["0" if stdio else "2", "-1" if stdio else str(socket_dup), "38400",
            "Synchronet BBS for Linux  Version 3.21a", "7", "Jane Doe", "Janey", "50",
            str(minutes), "1", str(node)]


def mystic_door32(node, minutes):
    # Mystic 1.10 bbs_doors.pas, Write_DOOR32(0) from ExecuteDoor on Unix: "2"
    # (not LocalMode), the handle 0, Baud, 'Mystic ' + mysVersion, UserNum,
    # RealName, Handle, Security, TimeLeft, Graphics, NodeNum; LineTerm (LF).
    return ["2", "0", "38400", "Mystic 1.10", "1", "Jane Doe", "Janey", "20", str(minutes), "1",
            str(node)]


def enigma_door32(node):
    # ENiGMA core/dropfile.js getDoor32Buffer: Telnet (2), '-1', '115200',
    # boardName, userId, the real name, the user name, the security level,
    # '546' minutes, '1', the node; joined by CR LF and ended by one.
    return ["2", "-1", "115200", "ENiGMA Test Board", "1", "Jane Doe", "janey", "10", "546", "1",
            str(node)]


def wwiv_door32(handle, node, minutes):
    # WWIV bbs/dropfile.cpp CreateDoor32SysDropFile (lines 361-372): comm
    # type 0 on Unix (GetDoor32CommType), GetDoorHandle(), modem_speed_,
    # "WWIV " + short_version(), the user number, real_name(), name(), sl(),
    # 60 * GetMinutesRemainingForDropFile(), emulation, instance_number(); LF.
    return ["0", str(handle), "38400", "WWIV 5.9.0.3580", "1", "Jane Doe", "JANEY", "30",
            str(60 * minutes), "1", str(node)]


class Run:
    """A door the BBS started, with a runtime directory of its own for the
    sysop socket (whose name tells the node)."""

    def __init__(self):
        self.runtime = tempfile.mkdtemp(prefix="wendle-rt-")
        os.chmod(self.runtime, 0o700)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime)
        self.proc = None
        self.pid = None  # a door on a pty of the test's own
        self.master = None  # that pty's master side
        self.sysop = None

    def spawn_on_pty(self, argv, cwd, env=None, stderr_fd=None):
        """The door (or the BBS's shell line) on a pty of its own, as the
        BBS forks it; returns the pty's master side."""
        self.pid, self.master = spawn_on_pty(argv, env or self.env, cwd, stderr_fd)
        return self.master

    def socket_nodes(self, timeout=10):
        deadline = time.time() + timeout
        where = os.path.join(self.runtime, "wendle")
        while time.time() < deadline:
            names = os.listdir(where) if os.path.isdir(where) else []
            nodes = [re.match(r"node(\d+)-", n) for n in names]
            if any(nodes):
                return [int(m.group(1)) for m in nodes if m]
            time.sleep(0.05)
        return []

    def attach(self):
        """The sysop's screen of the door, through wendle --attach."""
        self.sysop = Sysop([WENDLE, "--attach"], env={"XDG_RUNTIME_DIR": self.runtime})
        return self.sysop

    def wait(self, timeout=10):
        if self.proc is not None:
            return self.proc.wait(timeout=timeout)
        deadline = time.time() + timeout
        while time.time() < deadline:
            done, status = os.waitpid(self.pid, os.WNOHANG)
            if done:
                self.pid = None
                return os.waitstatus_to_exitcode(status)
            time.sleep(0.05)
        raise AssertionError("the door did not end")

    def close(self):
        if self.sysop is not None:
            self.sysop.close()
        if self.proc is not None and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if self.pid:
            try:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)
            except (ProcessLookupError, ChildProcessError):
                pass
        if self.master is not None:
            os.close(self.master)
            self.master = None
        subprocess.run(["rm", "-rf", self.runtime], check=False)


def on_descriptor(conn, lowest):
    """The connected socket moved to the first free descriptor from lowest on
    (the BBS's choice); returns it."""
    fd = lowest
    while True:
        try:
            os.fstat(fd)
        except OSError:
            break
        fd += 1
    os.dup2(conn.fileno(), fd)
    conn.close()
    return fd


def connected_pair():
    """The caller's end and the BBS's end of a TCP connection."""
    lst = socket.socket()
    lst.bind(("127.0.0.1", 0))
    lst.listen(1)
    client = socket.create_connection(lst.getsockname())
    conn, _ = lst.accept()
    lst.close()
    return client, conn


def spawn_on_pty(argv, env, cwd, stderr_fd=None):
    """forkpty() as the BBSes call it: a new session on a pty in cooked mode
    (the termios defaults), the command run in it. Returns (pid, master)."""
    pid, master = pty.fork()
    if pid == 0:
        try:
            if stderr_fd is not None:
                os.dup2(stderr_fd, 2)
            os.chdir(cwd)
            os.execve(argv[0], argv, env)
        finally:
            os._exit(127)
    return pid, master


def status(sysop):
    return sysop.row(24) + "\n" + sysop.row(25)


def tour(caller, run, bbs_id, minutes, name, telnet_noise=False):
    """The caller's tour: start-up, the status bar on the attached sysop
    screen, F-keys of the caller's, a list, the information screen, Q."""
    caller.wait_for("[Pause]", timeout=20)
    check("Time Left" not in caller.text() and "LOCAL" not in caller.text(),
          "the sysop's screen reached the caller:\n" + caller.text())
    sysop = run.attach()
    sysop.wait_for("Time Left: %d" % minutes, timeout=10)
    check(name in status(sysop), "status bar without %r:\n%s" % (name, status(sysop)))
    if telnet_noise:
        # Keepalives and a window 81 columns wide (81 is Q) change nothing.
        caller.send(bytes([IAC, NOP]))
        caller.send(bytes([IAC, SB, NAWS, 0, 81, 0, 25, IAC, SE]))
        time.sleep(0.5)
        caller.pump(0.2)
        check("[Pause]" in caller.text() and not caller.closed,
              "telnet commands acted as keys:\n" + caller.text())
    caller.send(" ")
    caller.wait_for(MENU)
    # The caller's F1, F8 and F9 are the caller's bytes, never the sysop's
    # help, time taken or time given.
    caller.send(CALLERS_F_KEYS)
    time.sleep(1.0)
    caller.pump(0.2)
    check("Time Left: %d" % minutes in status(sysop) and name in status(sysop),
          "the caller's F-keys reached the sysop's status bar:\n" + status(sysop))
    caller.send("i")
    caller.wait_for("From: ")
    for _ in range(30):
        if MENU in caller.text() and "[Pause]" not in caller.text():
            break
        caller.send(" ")
        caller.pump(0.3)
    caller.wait_for(MENU)
    caller.send("\\")
    caller.wait_for("Running On")
    caller.wait_for(bbs_id, timeout=5)
    caller.send(" ")
    caller.wait_for(MENU)
    caller.send("q")
    caller.wait_for("Exiting To BBS")


def test_synchronet_socket():
    demo, run = Demo(), Run()
    try:
        node_dir = os.path.join(demo.dir, "sbbs", "node3")
        drop = os.path.join(node_dir, "door32.sys")
        client, conn = connected_pair()
        fd = on_descriptor(conn, 7)
        write(drop, synchronet_door32(False, fd, 3, 45), "\n")
        argv = shlex.split(command("Synchronet", demo, {"%f": drop}))
        err_r, err_w = os.pipe()
        run.proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=err_w, pass_fds=(fd,), env=run.env, cwd=node_dir,
                                    start_new_session=True)
        os.close(fd)
        os.close(err_w)
        caller = Caller(sock=client)
        caller.wait_for("[Pause]", timeout=20)
        check(run.socket_nodes() == [3], "no sysop socket of node 3 (DOOR32.SYS's line 11)")
        tour(caller, run, "Synchronet BBS for Linux", 45, "Janey")
        code = run.wait()
        check(code == 0, "exit code %r: %s" % (code, os.read(err_r, 4096)))
        os.close(err_r)
    finally:
        run.close()
        demo.close()


def test_synchronet_standard_io():
    # Comm type 0 and -1: the caller is on the pty, not the sysop. The door
    # must not take it for a local logon (the caller's F-keys the sysop's).
    demo, run = Demo(), Run()
    try:
        node_dir = os.path.join(demo.dir, "sbbs", "node2")
        drop = os.path.join(node_dir, "door32.sys")
        write(drop, synchronet_door32(True, 0, 2, 45), "\n")
        argv = shlex.split(command("Synchronet", demo, {"%f": drop}))
        err_r, err_w = os.pipe()
        env = dict(run.env, TERM="ansi-bbs")  # startup->xtrn_term_ansi
        master = run.spawn_on_pty(argv, node_dir, env=env, stderr_fd=err_w)
        os.close(err_w)
        caller = PtyCaller(master)
        tour(caller, run, "Synchronet BBS for Linux", 45, "Janey")
        code = run.wait()
        check(code == 0, "exit code %r" % code)
        os.close(err_r)
    finally:
        run.close()
        demo.close()


def test_mystic():
    demo, run = Demo(), Run()
    try:
        temp = os.path.join(demo.dir, "mystic", "temp2") + "/"
        write(os.path.join(temp, "door32.sys"), mystic_door32(2, 60), "\n")
        line = command("Mystic", demo, {"%P": temp, "%3": "2"})
        master = run.spawn_on_pty(["/bin/sh", "-c", line], temp)
        caller = PtyCaller(master)
        caller.wait_for("[Pause]", timeout=20)
        check(run.socket_nodes() == [2], "no sysop socket of node 2 (--node=%3)")
        tour(caller, run, "Mystic 1.10", 60, "Janey")
        code = run.wait()
        check(code == 0, "exit code %r" % code)
    finally:
        run.close()
        demo.close()


def test_enigma_io_stdio():
    demo, run = Demo(), Run()
    try:
        drop = os.path.join(demo.dir, "enigma", "drop", "node3", "DOOR32.SYS")
        write(drop, enigma_door32(3), "\r\n")
        argv = shlex.split(command("ENiGMA½", demo, {"{dropFilePath}": drop, "{node}": "3"}))
        master = run.spawn_on_pty(argv, os.path.dirname(WENDLE))
        caller = PtyCaller(master)
        caller.wait_for("[Pause]", timeout=20)
        check(run.socket_nodes() == [3], "no sysop socket of node 3")
        tour(caller, run, "ENiGMA Test Board", 546, "janey")
        code = run.wait()
        check(code == 0, "exit code %r" % code)
    finally:
        run.close()
        demo.close()


def test_enigma_io_socket():
    # core/door.js: a server on 127.0.0.1 and a port of its own; the door on
    # a pty whose output goes nowhere; the first connection is the caller's.
    demo, run = Demo(), Run()
    server = socket.socket()
    try:
        server.bind(("127.0.0.1", 0))
        server.listen(1)
        port = server.getsockname()[1]
        drop = os.path.join(demo.dir, "enigma", "drop", "node4", "DOOR32.SYS")
        write(drop, enigma_door32(4), "\r\n")
        argv = shlex.split(command("ENiGMA½ io socket", demo,
                                   {"{dropFilePath}": drop, "{node}": "4",
                                    "{srvPort}": str(port)}))
        run.spawn_on_pty(argv, os.path.dirname(WENDLE))
        server.settimeout(10)
        conn, _ = server.accept()
        caller = Caller(sock=conn)
        caller.wait_for("[Pause]", timeout=20)
        check(run.socket_nodes() == [4], "no sysop socket of node 4")
        tour(caller, run, "ENiGMA Test Board", 546, "janey")
        code = run.wait()
        check(code == 0, "exit code %r" % code)
    finally:
        server.close()
        run.close()
        demo.close()


def wwiv_socket(demo, run):
    """WWIV's DOOR32 (Socket) chain: the caller's socket (telnet negotiated
    by WWIV already) inherited, the command through /bin/bash -c."""
    temp = os.path.join(demo.dir, "wwiv", "e", "4", "temp")
    drop = os.path.join(temp, "door32.sys")
    client, conn = connected_pair()
    fd = on_descriptor(conn, 5)
    write(drop, wwiv_door32(fd, 4, 44), "\n")
    line = command("WWIV", demo, {"%E": drop, "%H": str(fd), "%N": "4"})
    run.proc = subprocess.Popen(["/bin/bash", "-c", line], stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                pass_fds=(fd,), env=run.env, cwd=temp)
    os.close(fd)
    # The caller's telnet client: WWIV asked for what it wanted when the
    # caller connected.
    return Caller(sock=client, telnet=True)


def test_wwiv_door32_socket():
    demo, run = Demo(), Run()
    try:
        caller = wwiv_socket(demo, run)
        caller.wait_for("[Pause]", timeout=20)
        check(run.socket_nodes() == [4], "no sysop socket of node 4")
        # 2640 seconds on line 9: 44 minutes, not a day.
        tour(caller, run, "WWIV 5.9.0", 44, "JANEY", telnet_noise=True)
        code = run.wait()
        check(code == 0, "exit code %r: %s" % (code, run.proc.stderr.read()))
    finally:
        run.close()
        demo.close()


def test_wwiv_stdio():
    # The STDIO chain: forkpty() with the TTYDEF settings, /bin/bash -c; the
    # caller's socket stays open in the BBS (and so in the door), but the
    # caller is the pty's.
    demo, run = Demo(), Run()
    try:
        temp = os.path.join(demo.dir, "wwiv", "e", "2", "temp")
        drop = os.path.join(temp, "door32.sys")
        client, conn = connected_pair()
        fd = on_descriptor(conn, 5)
        os.set_inheritable(fd, True)
        write(drop, wwiv_door32(fd, 2, 30), "\n")
        line = command("WWIV STDIO", demo, {"%E": drop, "%N": "2"})
        master = run.spawn_on_pty(["/bin/bash", "-c", line], temp)
        os.close(fd)
        caller = PtyCaller(master)
        tour(caller, run, "WWIV 5.9.0", 30, "JANEY")
        code = run.wait()
        check(code == 0, "exit code %r" % code)
        client.setblocking(False)
        try:
            got = client.recv(100)
        except BlockingIOError:
            got = b""
        check(got == b"", "the door wrote onto WWIV's socket: %r" % got)
        client.close()
    finally:
        run.close()
        demo.close()


def test_wwiv_door_of_a_wwivd_started_in_a_terminal():
    # wwivd in the sysop's terminal: the door it starts inherits that
    # terminal as standard input and output. It must not draw its sysop
    # screen there (two doors would share it); --attach shows it instead.
    demo, run = Demo(), Run()
    wwivd = None
    try:
        temp = os.path.join(demo.dir, "wwiv", "e", "4", "temp")
        drop = os.path.join(temp, "door32.sys")
        port = free_port()
        write(drop, wwiv_door32(5, 4, 44), "\n")
        line = command("WWIV", demo, {"%E": drop, "%H": "5", "%N": "4"})
        # The daemon: takes the call, puts it on descriptor 5, runs the chain.
        daemon = ("import os, socket, subprocess, sys; l = socket.socket(); "
                  "l.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1); "
                  "l.bind(('127.0.0.1', %d)); l.listen(1); c, _ = l.accept(); "
                  "os.dup2(c.fileno(), 5); "
                  "sys.exit(subprocess.call(['/bin/bash', '-c', sys.argv[1]], pass_fds=(5,)))"
                  % port)
        wwivd = Sysop([os.environ.get("PYTHON", "python3"), "-c", daemon, line], env=run.env,
                      cwd=temp)
        caller = Caller(port, telnet=True, timeout=10)
        caller.wait_for("[Pause]", timeout=20)
        check(run.socket_nodes() == [4], "no sysop socket of node 4")
        check("Time Left" not in wwivd.text() and "Wendle" not in wwivd.text(),
              "the door drew on wwivd's terminal:\n" + wwivd.text())
        tour(caller, run, "WWIV 5.9.0", 44, "JANEY")
        code = wwivd.wait_exit(10)
        check(code == 0, "exit code %r" % code)
    finally:
        if wwivd is not None:
            wwivd.close()
        run.close()
        demo.close()


def dorinfo_lookup(files, node, want):
    """--dropfile=DIR --node=N among DORINFO files of several nodes: the board
    of node N's file, or exit 10 naming the file that is missing."""
    demo, run = Demo(), Run()
    try:
        drop = os.path.join(demo.dir, "nodes")
        os.makedirs(drop)
        for name, board in files:
            write_dorinfo(os.path.join(drop, name), lines=[
                board, "Sam", "Sysop", "COM1", "38400 BAUD,N,8,1", "0", "Jane", "Doe",
                "Portland", "1", "50", "45"])
        client, conn = connected_pair()
        fd = on_descriptor(conn, 5)
        argv = [WENDLE, "--drive=C:" + os.path.join(demo.dir, "C"), demo.setup,
                "--dropfile=" + drop, "--node=%d" % node, "--com1=fd:%d" % fd, "--headless"]
        run.proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE, pass_fds=(fd,), env=run.env)
        os.close(fd)
        if want.startswith("DORINFO"):
            code = run.wait(timeout=20)
            err = run.proc.stderr.read().decode()
            check(code == 10, "node %d: exit code %r" % (node, code))
            check(want in err and err.count("\n") == 1,
                  "node %d: standard error does not name %s: %r" % (node, want, err))
            return
        caller = Caller(sock=client)
        caller.wait_for("[Pause]", timeout=20)
        caller.send(" ")
        caller.wait_for(MENU)
        caller.send("\\")
        caller.wait_for("Running On")
        caller.wait_for(want, timeout=5)
        caller.send(" ")
        caller.wait_for(MENU)
        caller.send("q")
        check(run.wait() == 0, "node %d: exit code" % node)
    finally:
        run.close()
        demo.close()


def test_dorinfo_of_the_node_by_every_bbs_naming():
    for files, node, want in (
            # none of node 3: no other node's file
            ([("DORINFO1.DEF", "Board one"), ("dorinfo5.def", "Board five")], 3, "DORINFO3.DEF"),
            ([("DORINFO1.DEF", "Board one"), ("DorInfo3.Def", "Board three")], 3, "Board three"),
            # the door's own letter: A is node 10
            ([("DORINFO1.DEF", "Board one"), ("DORINFOA.DEF", "Board ten")], 10, "Board ten"),
            # Synchronet, DORINFO%X: node 16 writes DORINFO10.DEF
            ([("DORINFO10.DEF", "Board sixteen")], 16, "Board sixteen"),
            # ENiGMA: 0 for node 10, a for node 11
            ([("DORINFO0.DEF", "Board ten")], 10, "Board ten"),
            ([("DORINFOa.DEF", "Board eleven")], 11, "Board eleven")):
        dorinfo_lookup(files, node, want)


def test_telnet_and_com1_failures_name_their_cause_on_standard_error():
    # A socket DOOR32.SYS names that the BBS did not hand down, and a DOOR.SYS
    # with COM1 for a telnet caller (no /dev/ttyS0 to speak of): one line on
    # standard error each, with the file or what to do.
    demo, run = Demo(), Run()
    try:
        drop = os.path.join(demo.dir, "sbbs", "node1", "door32.sys")
        write(drop, synchronet_door32(False, 9, 1, 45), "\n")
        argv = shlex.split(command("Synchronet", demo, {"%f": drop}))
        run.proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE, env=run.env, start_new_session=True)
        code = run.wait(timeout=20)
        err = run.proc.stderr.read().decode()
        check(code == 10, "exit code %r" % code)
        check(err.count("\n") == 1 and "(handle 9)" in err and drop in err,
              "standard error: %r" % err)
        # WWIV's DOOR.SYS (bbs/dropfile.cpp CreateDoorSysDropFile: "COM%d"
        # and the primary port) for a telnet caller, and no --com1.
        gap = os.path.join(demo.dir, "wwiv", "e", "1", "temp", "door.sys")
        write(gap, ["COM1", "38400", "8", "1", "38400", "Y", "N", "N", "N", "Jane Doe",
                    "Portland, OR", "503-555-1212", "Jane Doe", "X", "30", "12", "12/20/26",
                    "2640", "44", "GR", "24", "N", "1,2,3", "0", "12/31/99", "1", "Y", "0", "3",
                    "0", "0"], "\n")
        # COM1 is /dev/ttyS0; what is there differs from machine to machine,
        # so the door gets a mount namespace with no serial port at that name.
        door = [WENDLE, "--drive=C:" + os.path.join(demo.dir, "C"), demo.setup,
                "--dropfile=" + gap, "--headless", "--sysop-socket=none"]
        ns = ["unshare", "--user", "--map-root-user", "--mount", "sh", "-c",
              'mount --bind /dev/null /dev/ttyS0 && exec "$@"', "sh"]
        if subprocess.run(ns + ["true"], stderr=subprocess.DEVNULL).returncode != 0:
            print("note: no user namespaces here; the COM1 case is not run")
            return
        run.proc = subprocess.Popen(ns + door, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                    env=run.env, start_new_session=True)
        code = run.wait(timeout=30)
        err = run.proc.stderr.read().decode()
        check(code == 0, "exit code %r: %r" % (code, err))
        check(err.count("\n") == 1 and "Carrier Not Found On COM1" in err and
              "--com1=stdio" in err and "--com1=telnet-fd:N" in err, "standard error: %r" % err)
    finally:
        run.close()
        demo.close()


if __name__ == "__main__":
    main([test_synchronet_socket, test_synchronet_standard_io, test_mystic, test_enigma_io_stdio,
          test_enigma_io_socket, test_wwiv_door32_socket, test_wwiv_stdio,
          test_wwiv_door_of_a_wwivd_started_in_a_terminal,
          test_dorinfo_of_the_node_by_every_bbs_naming,
          test_telnet_and_com1_failures_name_their_cause_on_standard_error])
