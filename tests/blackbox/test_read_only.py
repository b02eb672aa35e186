"""InterMail's files as a careful sysop leaves them to the door: mode 444 in a
read-only directory. The door only ever reads them: a caller walks every
report and the door ends with exit 0, the files unchanged. Run as root, the
door runs as nobody so that the modes really hold."""

import hashlib
import os
import stat
import subprocess

from bblib import WENDLE, Caller, Demo, ProgramCopy, Skip, check, free_port, main, write_dorinfo
from test_remote_session import MENU, page_through

REPORTS = (("i", "From: "), ("o", "To  : "), ("m", "To  : "), ("r", "Today's InterMail Activity"),
           ("a", "From: "), ("b", "To  : "), ("c", "Yesterday's InterMail Activity"),
           ("\\", "Running On"))


def snapshot(directory):
    out = {}
    for name in sorted(os.listdir(directory)):
        path = os.path.join(directory, name)
        st = os.stat(path)
        with open(path, "rb") as f:
            out[name] = (hashlib.sha256(f.read()).hexdigest(), st.st_mtime_ns, st.st_mode)
    return out


def test_read_only_intermail_files():
    door = WENDLE
    copy = None
    if os.geteuid() == 0:
        # nobody runs the door: from a place nobody can reach.
        copy = ProgramCopy(WENDLE)
        door = copy.path
        if copy.why_not:
            copy.close()
            raise Skip(copy.why_not)
    demo = Demo()
    write_dorinfo(demo.dorinfo, graphics="1")
    files = ("INBOUND.HIS", "OUTBOUND.HIS", "LASTCALL.IM")
    for name in files:
        os.chmod(os.path.join(demo.im, name), 0o444)
    os.chmod(demo.im, 0o555)
    # Everything else the door reads must be reachable by the user it runs as.
    os.chmod(demo.dir, 0o755)
    before = snapshot(demo.im)
    port = free_port()
    argv = [door, "--headless", demo.drive, demo.setup, "--com1=tcp-listen:127.0.0.1:%d" % port]
    if os.geteuid() == 0:
        argv = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + argv
    proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, start_new_session=True)
    try:
        caller = Caller(port)
        caller.wait_for("[Pause]", timeout=20)
        caller.send(" ")
        caller.wait_for(MENU)
        for key, expect in REPORTS:
            caller.send(key)
            caller.wait_for(expect)
            page_through(caller)
        caller.send("q")
        code = proc.wait(10)
        err = proc.stderr.read().decode("utf-8", "replace")
        check(code == 0, "exit %d, stderr %r" % (code, err))
        check(snapshot(demo.im) == before, "InterMail's files unchanged")
        for name in files:
            mode = stat.S_IMODE(os.stat(os.path.join(demo.im, name)).st_mode)
            check(mode == 0o444, "%s still mode %o" % (name, mode))
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        os.chmod(demo.im, 0o755)
        demo.close()
        if copy:
            copy.close()


if __name__ == "__main__":
    main([test_read_only_intermail_files])
