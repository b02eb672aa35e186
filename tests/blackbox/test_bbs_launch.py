"""The door as each Linux BBS package starts it, through the whole door with a
scripted caller: the README's recipe line for that BBS run as written (the
sysop's /srv/bbs paths and the BBS's own codes filled in as the BBS fills
them), the drop file written the way that BBS writes it.

- Synchronet: native, socket I/O: the caller's socket on a descriptor named only
  on DOOR32.SYS's line 2; standard input and output on /dev/null; LF.
- Mystic: the caller on standard input and output (a socket); comm type 2 with
  handle 0; LF; the drop file found in the node's temp directory.
- ENiGMA½: the caller on a pty (standard input and output); handle -1; CR LF;
  drop/node3/.
- WWIV: comm type 0, the socket inherited and named on the command line (%H);
  lower-case file names."""

import os
import pty
import re
import shlex
import socket
import subprocess
import tempfile
import time

from bblib import ROOT, WENDLE, Caller, Demo, PtyCaller, check, main

MENU = "Please Enter Your Choice:"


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
    for place, value in (("/srv/bbs/wendle", WENDLE), ("/srv/bbs/WENDLE.CFG", demo.setup),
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


def door32(comm, handle, bbs_id, node):
    """DOOR32.SYS's eleven lines for the caller Jane Doe, alias Janey."""
    return [str(comm), str(handle), "38400", bbs_id, "7", "Jane Doe", "Janey", "50", "45", "1",
            str(node)]


def visit(caller, bbs_id):
    """The caller's tour: start-up, menu, information screen (with the BBS's
    name), Q."""
    caller.wait_for("[Pause]", timeout=20)
    caller.send(" ")
    caller.wait_for(MENU)
    caller.send("\\")
    caller.wait_for("Running On")
    caller.wait_for(bbs_id, timeout=5)  # the BBS from the drop file; the line may still be arriving
    caller.send(" ")
    caller.wait_for(MENU)
    caller.send("q")
    caller.wait_for("Exiting To BBS")


class Run:
    """A door the BBS started, with a runtime directory of its own for the
    sysop socket (whose name tells the node)."""

    def __init__(self):
        self.runtime = tempfile.mkdtemp(prefix="wendle-rt-")
        os.chmod(self.runtime, 0o700)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime)
        self.proc = None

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

    def wait(self, timeout=10):
        return self.proc.wait(timeout=timeout)

    def close(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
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


def listener():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    s.listen(1)
    return s


def test_synchronet():
    demo, run = Demo(), Run()
    lst = listener()
    try:
        node_dir = os.path.join(demo.dir, "sbbs", "node3")
        drop = os.path.join(node_dir, "door32.sys")
        client = socket.create_connection(lst.getsockname())
        conn, _ = lst.accept()
        fd = on_descriptor(conn, 7)
        bbs_id = "Synchronet BBS for Linux  Version 3.21a"
        write(drop, door32(2, fd, bbs_id, 3), "\n")
        argv = shlex.split(command("Synchronet", demo, {"%f": drop}))
        run.proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE, pass_fds=(fd,), env=run.env,
                                    cwd=node_dir, start_new_session=True)
        os.close(fd)
        caller = Caller(sock=client)
        caller.wait_for("[Pause]", timeout=20)
        nodes = run.socket_nodes()
        check(nodes == [3], "sysop socket of node 3 (DOOR32.SYS's line 11): %r" % nodes)
        visit(caller, bbs_id)
        code = run.wait()
        check(code == 0, "exit code %r: %s" % (code, run.proc.stderr.read()))
    finally:
        lst.close()
        run.close()
        demo.close()


def test_mystic():
    demo, run = Demo(), Run()
    try:
        temp = os.path.join(demo.dir, "mystic", "temp2") + "/"
        bbs_id = "Mystic BBS v1.12 A48"
        write(os.path.join(temp, "DOOR32.SYS"), door32(2, 0, bbs_id, 2), "\n")
        ours, theirs = socket.socketpair()
        line = command("Mystic", demo, {"%P": temp, "%3": "2"})
        # Mystic runs the command line with /bin/sh, the caller on its
        # standard input and output.
        run.proc = subprocess.Popen(["/bin/sh", "-c", line], stdin=theirs, stdout=theirs,
                                    stderr=subprocess.PIPE, env=run.env, cwd=temp,
                                    start_new_session=True)
        theirs.close()
        caller = Caller(sock=ours)
        caller.wait_for("[Pause]", timeout=20)
        nodes = run.socket_nodes()
        check(nodes == [2], "sysop socket of node 2 (--node=%%3): %r" % nodes)
        visit(caller, bbs_id)
        code = run.wait()
        check(code == 0, "exit code %r: %s" % (code, run.proc.stderr.read()))
    finally:
        run.close()
        demo.close()


def test_enigma():
    demo, run = Demo(), Run()
    pid = None
    master = None
    try:
        drop = os.path.join(demo.dir, "enigma", "drop", "node3", "DOOR32.SYS")
        bbs_id = "ENiGMA Test Board"
        write(drop, door32(2, -1, bbs_id, 3), "\r\n")
        # ENiGMA spawns cmd with its args (no shell) on a pty.
        argv = shlex.split(command("ENiGMA½", demo, {"{dropFilePath}": drop, "{node}": "3"}))
        pid, master = pty.fork()
        if pid == 0:
            os.environ.update(run.env)
            os.environ["TERM"] = "ansi-bbs"
            os.execv(argv[0], argv)
        caller = PtyCaller(master)
        caller.wait_for("[Pause]", timeout=20)
        nodes = run.socket_nodes()
        check(nodes == [3], "sysop socket of node 3: %r" % nodes)
        check("Wendle Initiating" not in caller.text(),
              "the sysop's screen reached the caller:\n" + caller.text())
        visit(caller, bbs_id)
        code = None
        deadline = time.time() + 10
        while time.time() < deadline and code is None:
            done, status = os.waitpid(pid, os.WNOHANG)
            if done:
                code = os.waitstatus_to_exitcode(status)
                pid = None
            else:
                time.sleep(0.05)
        check(code == 0, "exit code %r" % code)
    finally:
        if pid:
            try:
                os.kill(pid, 9)
                os.waitpid(pid, 0)
            except (ProcessLookupError, ChildProcessError):
                pass
        if master is not None:
            os.close(master)
        run.close()
        demo.close()


def test_wwiv():
    demo, run = Demo(), Run()
    lst = listener()
    try:
        temp = os.path.join(demo.dir, "wwiv", "e", "4", "temp")
        drop = os.path.join(temp, "door32.sys")
        write(drop, door32(0, 0, "WWIV 5.9.0", 4), "\n")
        client = socket.create_connection(lst.getsockname())
        conn, _ = lst.accept()
        fd = on_descriptor(conn, 5)
        argv = shlex.split(command("WWIV", demo, {"%E": drop, "%H": str(fd), "%N": "4"}))
        run.proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE, pass_fds=(fd,), env=run.env,
                                    cwd=temp, start_new_session=True)
        os.close(fd)
        caller = Caller(sock=client)
        caller.wait_for("[Pause]", timeout=20)
        nodes = run.socket_nodes()
        check(nodes == [4], "sysop socket of node 4: %r" % nodes)
        visit(caller, "WWIV 5.9.0")
        code = run.wait()
        check(code == 0, "exit code %r: %s" % (code, run.proc.stderr.read()))
    finally:
        lst.close()
        run.close()
        demo.close()


def test_a_dropfile_directory_with_dorinfo_files_of_several_nodes():
    # --dropfile=DIR --node=3: DORINFO3.DEF of the three (names in any case),
    # the caller's socket given with --com1.
    demo, run = Demo(), Run()
    lst = listener()
    try:
        drop = os.path.join(demo.dir, "nodes")
        for node in (1, 3, 5):
            write(os.path.join(drop, ("dorinfo%d.def" if node != 3 else "DorInfo%d.Def") % node),
                  ["Board of node %d" % node, "Sam", "Sysop", "COM1", "38400 BAUD,N,8,1", "0",
                   "Jane", "Doe", "Portland", "1", "50", "45"], "\n")
        client = socket.create_connection(lst.getsockname())
        conn, _ = lst.accept()
        fd = on_descriptor(conn, 5)
        argv = [WENDLE, "--drive=C:" + os.path.join(demo.dir, "C"), demo.setup,
                "--dropfile=" + drop, "--node=3", "--com1=fd:%d" % fd]
        run.proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE, pass_fds=(fd,), env=run.env,
                                    start_new_session=True)
        os.close(fd)
        visit(Caller(sock=client), "Board of node 3")
        code = run.wait()
        check(code == 0, "exit code %r: %s" % (code, run.proc.stderr.read()))
    finally:
        lst.close()
        run.close()
        demo.close()


def test_a_socket_that_is_gone():
    # DOOR32.SYS names descriptor 9, which the BBS did not hand down, and
    # standard input is /dev/null: the door says so and ends with 10.
    demo, run = Demo(), Run()
    try:
        drop = os.path.join(demo.dir, "sbbs", "node1", "door32.sys")
        write(drop, door32(2, 9, "Synchronet", 1), "\n")
        argv = shlex.split(command("Synchronet", demo, {"%f": drop}))
        run.proc = subprocess.Popen(argv + ["--headless"], stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                    env=run.env, start_new_session=True)
        code = run.wait(timeout=20)
        check(code == 10, "exit code %r" % code)
    finally:
        run.close()
        demo.close()


if __name__ == "__main__":
    main([test_synchronet, test_mystic, test_enigma, test_wwiv,
          test_a_dropfile_directory_with_dorinfo_files_of_several_nodes,
          test_a_socket_that_is_gone])
