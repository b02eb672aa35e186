"""The README's layout "From install to a caller" run as written, in a scratch
root: its shell blocks with the machine's places (/srv/bbs, /etc,
/var/log/binkd, the install's prefix) moved under the scratch root and
nothing else changed, through a sysop's terminal:

- the install, InterMail's directory of binkd's user, wendfeed on binkd's log,
  the setup file from wendset, a local session that lists binkd's call;
- the timer's part as systemd runs it: the installed service's command with
  the IMDIR that the layout gives /etc/default/wendfeed, as the unit's user;
- the cron line the layout writes, run as cron runs it (cron's PATH);
- the first caller on the door's own telnet line, with the layout's DORINFO1.DEF;
- every cron line of the README names the program by an installed path.

binkd's user is ftn when the test runs as root and ftn exists (Debian's binkd
package); else the test's own user stands in for it."""

import getpass
import grp
import os
import pwd
import re
import shlex
import shutil
import subprocess
import tempfile
import time

from bblib import (BUILD, EMULATOR, ROOT, Caller, Skip, Sysop, check, free_port, main,
                   reachable_by_others, unit_settings)

MENU = "Please Enter Your Choice:"
SECTION = "## From install to a caller: one layout"
CALLER_NODE = "2:5020/77"  # the call binkd logged, as the door lists it


def readme_blocks():
    """The ```sh blocks of the layout's section, in order."""
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        text = f.read()
    check(SECTION + "\n" in text, "README.md has no section %r" % SECTION)
    body = text.split(SECTION + "\n", 1)[1].split("\n## ", 1)[0]
    blocks = re.findall(r"```sh\n(.*?)```", body, re.S)
    check(len(blocks) == 3, "the layout's shell blocks: %d" % len(blocks))
    return blocks


class Root:
    """The scratch root and how the layout's text becomes commands in it."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="wendle-layout-")
        os.chmod(self.dir, 0o755)
        self.as_root = os.geteuid() == 0
        try:
            pwd.getpwnam("ftn")
            grp.getgrnam("ftn")
            has_ftn = True
        except KeyError:
            has_ftn = False
        # ftn itself only where it can be: root, and a scratch root ftn can enter.
        self.ftn = self.as_root and has_ftn and reachable_by_others(self.dir + "/x")
        me = pwd.getpwuid(os.geteuid())
        self.user = "ftn" if self.ftn else me.pw_name
        self.group = "ftn" if self.ftn else grp.getgrgid(os.getegid()).gr_name
        self.port = free_port()
        for d in ("var/log/binkd", "etc/cron.d", "etc/default"):
            os.makedirs(self.path(d))
            os.chmod(self.path(d), 0o755)
        self.systemctl_log = self.path("systemctl.log")

    def path(self, p):
        return os.path.join(self.dir, p.lstrip("/"))

    def script(self, block, required):
        """The block with the machine's places under the root; every text of
        `required` must be in it (the README and this test stay in step)."""
        for r in required:
            check(r in block, "the layout's block no longer has %r:\n%s" % (r, block))
        subs = [("cmake --install build",
                 "cmake --install %s --prefix %s >/dev/null" % (shlex.quote(BUILD),
                                                               self.path("/usr/local"))),
                ("bin=/usr/local/bin", "bin=" + self.path("/usr/local/bin")),
                ("/srv/bbs", self.path("/srv/bbs")),
                ("/var/log/binkd", self.path("/var/log/binkd")),
                ("/etc/", self.path("/etc") + "/"),
                ("127.0.0.1:2323", "127.0.0.1:%d" % self.port)]
        if not self.ftn:
            subs += [("-o ftn -g ftn", "-o %s -g %s" % (self.user, self.group)),
                     ("runuser -u ftn -- ", "runuser -u %s -- " % self.user
                      if self.as_root else "")]
        for old, new in subs:
            block = block.replace(old, new)
        commands = "\n".join(line for line in block.splitlines()
                             if not line.lstrip().startswith("#"))
        commands = re.sub(re.escape(self.dir) + r"\S*", "", commands)
        # The build tree may be anywhere (/var/tmp/..., /usr/src/...).
        commands = commands.replace(shlex.quote(BUILD), "")
        left = [w for w in ("/srv/", "/etc/", "/var/", "/usr/") if w in commands]
        check(not left, "machine places %r left in:\n%s" % (left, block))
        # systemd is the machine's: the test notes what is asked of it and
        # then runs the unit as systemd would.
        return ("set -e\nsystemctl() { echo \"$*\" >> %s; }\n" % shlex.quote(self.systemctl_log)
                + block)

    def write_script(self, name, text):
        path = self.path(name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def run_as_ftn(self, argv, env):
        """argv as binkd's user (or the stand-in), with only env."""
        argv = ["env", "-i"] + ["%s=%s" % kv for kv in env.items()] + argv
        if self.as_root and self.user != pwd.getpwuid(os.geteuid()).pw_name:
            argv = ["runuser", "-u", self.user, "--"] + argv
        return subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def binkd_log(root):
    """binkd's log with one inbound session of 2:5020/77 that ended a minute
    ago, or at midnight when the day is younger: a call of today."""
    now = time.time()
    midnight = time.mktime(time.localtime(now)[:3] + (0, 0, 0, 0, 0, -1))
    t = time.localtime(max(now - 60, midnight + 1))
    stamp = time.strftime("%d %b %H:%M:%S", t)
    lines = ["+ %s [4242] incoming session with 192.0.2.7" % stamp,
             "+ %s [4242] addr: %s@fidonet" % (stamp, CALLER_NODE),
             "+ %s [4242] done (from %s@fidonet, OK, S/R: 0/1 (0/2048 bytes))"
             % (stamp, CALLER_NODE)]
    path = root.path("/var/log/binkd/binkd")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    os.chmod(path, 0o644)


def see_the_call(sysop):
    """Start-up page, menu, today's inbound calls with binkd's call, Q."""
    sysop.wait_for("[Pause]", timeout=20)
    sysop.keys("Space")
    sysop.wait_for(MENU)
    sysop.type("i")
    sysop.wait_for(CALLER_NODE)
    sysop.keys("Space")
    sysop.wait_for(MENU)
    sysop.type("q")


def test_the_layout_as_written():
    if EMULATOR:
        # The layout runs the installed programs as the machine would, by
        # their paths; under qemu-user they are another machine's. The
        # native build runs it.
        raise Skip("the installed programs are %s's, not this machine's" % EMULATOR[0])
    layout, cron, first_caller = readme_blocks()
    root = Root()
    sysop = None
    try:
        binkd_log(root)
        script = root.write_script("layout.sh", root.script(layout, [
            "cmake --install build", "bin=/usr/local/bin", "-o ftn -g ftn", "runuser -u ftn --",
            "/etc/default/wendfeed", "systemctl enable --now wendfeed.timer"]))
        sysop = Sysop(["/bin/sh", script], cwd=ROOT)
        sysop.wait_for("Write setup file", timeout=30)
        sysop.keys("Escape")
        see_the_call(sysop)
        code = sysop.wait_exit(timeout=15)
        check(code == 0, "the layout's commands: exit %d\n%s\n%s" % (code, sysop.stderr(),
                                                                    sysop.text()))
        im = root.path("/srv/bbs/C/IM")
        owner = pwd.getpwuid(os.stat(im).st_uid).pw_name
        check(owner == root.user and os.stat(im).st_mode & 0o777 == 0o755,
              "IMDIR %s: %s, %o" % (im, owner, os.stat(im).st_mode & 0o777))
        for name in ("INBOUND.HIS", "OUTBOUND.HIS", "LASTCALL.IM"):
            st = os.stat(os.path.join(im, name))
            check(pwd.getpwuid(st.st_uid).pw_name == root.user and st.st_mode & 0o004,
                  "%s: binkd's user's, and others read it" % name)

        # The timer's service, as systemd starts it: its user, its
        # environment file, its command; binkd's log the only place moved.
        with open(root.systemctl_log) as f:
            asked = f.read()
        check(asked == "daemon-reload\nenable --now wendfeed.timer\n",
              "what systemctl was asked: %r" % asked)
        unit = unit_settings(root.path("/usr/local/lib/systemd/system/wendfeed.service"))
        check(unit["User"] == "ftn" and unit["EnvironmentFile"] == "-/etc/default/wendfeed",
              "the service: %r" % unit)
        env = unit_settings(root.path("/etc/default/wendfeed"))
        check(env == {"IMDIR": root.path("/srv/bbs/C/IM")}, "/etc/default/wendfeed: %r" % env)
        command = unit["ExecStart"].replace("/var/log/binkd/", root.path("/var/log/binkd") + "/")
        check(command.startswith("/bin/sh -c '") and command.endswith("'"), command)
        r = root.run_as_ftn(["/bin/sh", "-c", command[len("/bin/sh -c '"):-1]],
                            dict(env, PATH="/usr/bin:/bin"))
        check(r.returncode == 0 and r.stderr == b"",
              "the service's command: %d %s" % (r.returncode, r.stderr.decode()))

        # Cron instead of the timer: the line the layout writes, run with
        # cron's PATH by the user the line names.
        sh = root.write_script("cron.sh", "bin=%s\n" % root.path("/usr/local/bin") +
                               root.script(cron, ["$bin/wendfeed", "/etc/cron.d/wendfeed"]))
        r = subprocess.run(["/bin/sh", sh], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        check(r.returncode == 0, "the cron block: %s" % r.stderr.decode())
        with open(root.path("/etc/cron.d/wendfeed")) as f:
            entries = [line.split(None, 6) for line in f if line.strip()]
        check(len(entries) == 1 and entries[0][:6] == ["*/5", "*", "*", "*", "*", "ftn"],
              "/etc/cron.d/wendfeed: %r" % entries)
        r = root.run_as_ftn(["/bin/sh", "-c", entries[0][6]], {"PATH": "/usr/bin:/bin"})
        check(r.returncode == 0 and r.stderr == b"",
              "the cron line's command: %d %s" % (r.returncode, r.stderr.decode()))
        sysop.close()

        # The first caller, on the door's own telnet line.
        sh = root.write_script("caller.sh", "bin=%s\n" % root.path("/usr/local/bin") +
                               root.script(first_caller, ["/srv/bbs/C/BBS/DORINFO1.DEF",
                                                          "127.0.0.1:2323"]))
        sysop = Sysop(["/bin/sh", sh], cwd=ROOT)
        caller = Caller(root.port, telnet=True, timeout=20)
        caller.wait_for("[Pause]", timeout=20)
        caller.send(" ")
        caller.wait_for(MENU)
        check("Jane Caller" in sysop.text(), "the sysop's status bar:\n" + sysop.text())
        caller.send("i")
        caller.wait_for(CALLER_NODE)
        caller.send(" ")
        caller.wait_for(MENU)
        caller.send("q")
        caller.wait_for("Exiting To BBS")
        code = sysop.wait_exit(timeout=15)
        check(code == 0, "the first caller's door: exit %d %s" % (code, sysop.stderr()))
    finally:
        if sysop is not None:
            sysop.close()
        root.close()


def test_every_cron_line_names_an_installed_program():
    """cron looks in /usr/bin:/bin only: a line names wendfeed where cmake
    --install or the package put it."""
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        lines = [line for line in f if re.match(r"^(echo \")?\*/5 \* \* \* \* ", line)]
    check(len(lines) >= 3, "cron lines in README.md: %r" % lines)
    for line in lines:
        program = line.split()[6] if not line.startswith("echo") else line.split()[7]
        check(program in ("/usr/local/bin/wendfeed", "/usr/bin/wendfeed", "$bin/wendfeed"),
              "a cron line that relies on cron's PATH: " + line)


if __name__ == "__main__":
    main([test_the_layout_as_written, test_every_cron_line_names_an_installed_program])
