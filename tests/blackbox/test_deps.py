"""tools/deps.sh, which the README's two commands run first on a fresh machine:
only the missing packages of tools/packages.txt are installed, nothing at all
when every one is there, as root or through sudo, and one line naming them when
neither can be used. dpkg-query, apt-get, sudo and id are stand-ins on PATH that
log their calls."""

import os
import shutil
import subprocess
import tempfile

from bblib import ROOT, check, main

DEPS = os.path.join(ROOT, "tools", "deps.sh")


def listed(tags):
    names = []
    with open(os.path.join(ROOT, "tools", "packages.txt")) as f:
        for line in f:
            words = line.split()
            if not words or words[0].startswith("#"):
                continue
            if len(words) == 1 or words[1] in tags:
                names.append(words[0])
    return names


def run(want, installed, uid=0, sudo=True):
    """Runs deps.sh with stand-ins; returns (exit code, stderr, log lines)."""
    bin_dir = tempfile.mkdtemp(prefix="wendle-deps-")
    log = os.path.join(bin_dir, "log")
    try:
        def stand_in(name, body):
            path = os.path.join(bin_dir, name)
            with open(path, "w") as f:
                f.write("#!/bin/sh\n" + body + "\n")
            os.chmod(path, 0o755)

        stand_in("dpkg-query", 'for p; do :; done\ncase " %s " in *" $p "*) '
                 'printf "install ok installed";; *) exit 1;; esac' % " ".join(installed))
        stand_in("apt-get", 'echo "apt-get $*" >> %s' % log)
        stand_in("id", "echo %d" % uid)
        if sudo:
            stand_in("sudo", 'echo "sudo $1" >> %s\n"$@"' % log)
        # Only the stand-ins and what a shell script needs besides them.
        for tool in ("sh", "dirname", "cat"):
            os.symlink(shutil.which(tool), os.path.join(bin_dir, tool))
        r = subprocess.run([DEPS, want], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           env={"PATH": bin_dir}, timeout=30)
        lines = open(log).read().splitlines() if os.path.exists(log) else []
        return r.returncode, r.stderr.decode(), lines
    finally:
        shutil.rmtree(bin_dir, ignore_errors=True)


def test_nothing_happens_when_all_are_there():
    for want, tags in (("demo", ()), ("test", ("test",)), ("ci", ("test", "ci"))):
        code, err, log = run(want, listed(tags))
        check(code == 0 and log == [] and err == "", "%s: %d %r %r" % (want, code, err, log))


def test_only_the_missing_ones_are_installed():
    everything = listed(("test", "ci"))
    check("cmake" in everything and "tmux" in everything and "clang-format" in everything,
          "package list %r" % everything)
    have = [p for p in everything if p not in ("cmake", "tmux")]
    # The demo needs no tmux; the tests need both.
    for want, missing in (("demo", "cmake"), ("test", "cmake tmux")):
        code, err, log = run(want, have)
        installs = [line for line in log if " install " in line]
        check(code == 0 and len(installs) == 1 and installs[0].endswith(" " + missing)
              and installs[0].startswith("apt-get install"),
              "%s: %d %r" % (want, code, log))
        check(any(line.startswith("apt-get update") for line in log), "no apt-get update")
        check(missing in err, "%s: no word of what is installed: %r" % (want, err))


def test_sudo_when_not_root():
    code, err, log = run("test", [], uid=1000)
    check(code == 0 and "sudo apt-get" in log, "%d %r %r" % (code, err, log))


def test_one_line_when_neither_works():
    code, err, log = run("test", ["cmake"], uid=1000, sudo=False)
    lines = err.splitlines()
    check(code == 1 and log == [] and len(lines) == 1, "%d %r %r" % (code, err, log))
    for name in listed(("test",)):
        if name != "cmake":
            check(name in lines[0], "%s not named: %r" % (name, lines[0]))


if __name__ == "__main__":
    main([test_nothing_happens_when_all_are_there, test_only_the_missing_ones_are_installed,
          test_sudo_when_not_root, test_one_line_when_neither_works])
