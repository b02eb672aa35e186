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


def listed(tags, arch="amd64"):
    names = []
    with open(os.path.join(ROOT, "tools", "packages.txt")) as f:
        for line in f:
            words = line.split()
            if not words or words[0].startswith("#"):
                continue
            archs = [w[len("arch:"):].split(",") for w in words[1:] if w.startswith("arch:")]
            tag = [w for w in words[1:] if not w.startswith("arch:")]
            if (not tag or tag[0] in tags) and (not archs or arch in archs[0]):
                names.append(words[0])
    return names


def run(want, installed, uid=0, sudo=True, arch="amd64", foreign=()):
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
        stand_in("dpkg", 'case $1 in --print-architecture) echo %s;; '
                 '--print-foreign-architectures) printf "%s";; '
                 '*) echo "dpkg $*" >> %s;; esac'
                 % (arch, "".join(a + "\\n" for a in foreign), log))
        if sudo:
            stand_in("sudo", 'echo "sudo $1" >> %s\n"$@"' % log)
        # Only the stand-ins and what a shell script needs besides them.
        for tool in ("sh", "dirname", "cat", "tr"):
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


def test_each_machine_installs_its_own_architectures_packages():
    """A Raspberry Pi (arm64, armhf) has no x86-64 wine, and armhf no x86
    cross compiler; the cross builds' packages are the amd64 CI machine's."""
    for arch, wanted, absent in (
            ("amd64", ["g++-i686-linux-gnu", "wine", "qemu-user-static", "zlib1g-dev:arm64"], []),
            ("arm64", ["g++-i686-linux-gnu", "dosbox", "g++-mingw-w64-x86-64-posix"],
             ["wine", "wine64", "qemu-user-static", "zlib1g-dev:arm64", "g++-multilib"]),
            ("armhf", ["dosbox", "nasm", "g++-mingw-w64-x86-64-posix"],
             ["g++-i686-linux-gnu", "wine", "wine64", "g++-aarch64-linux-gnu"])):
        code, err, log = run("ci", [], arch=arch)
        installs = [line for line in log if " install " in line]
        check(code == 0 and len(installs) == 1, "%s: %d %r %r" % (arch, code, err, log))
        names = installs[0].split()
        check(sorted(names[names.index("--no-install-recommends") + 1:])
              == sorted(listed(("test", "ci"), arch)), "%s: %s" % (arch, installs[0]))
        for name in wanted:
            check(name in names, "%s: %s not installed: %s" % (arch, name, installs[0]))
        for name in absent:
            check(name not in names, "%s: %s installed: %s" % (arch, name, installs[0]))


def test_a_library_of_another_architecture_turns_that_architecture_on():
    everything = listed(("test", "ci"))
    have = [p for p in everything if p != "zlib1g-dev:arm64"]
    code, err, log = run("ci", have)
    check(code == 0 and log[0] == "dpkg --add-architecture arm64"
          and log[1].startswith("apt-get update") and log[2].endswith(" zlib1g-dev:arm64"),
          "%d %r %r" % (code, err, log))
    # Once dpkg knows it, only the package is installed.
    code, err, log = run("ci", have, foreign=("i386", "arm64"))
    check(code == 0 and not any(line.startswith("dpkg") for line in log)
          and log[-1].endswith(" zlib1g-dev:arm64"), "%d %r %r" % (code, err, log))
    # Not as root: through sudo.
    code, err, log = run("ci", have, uid=1000)
    check(code == 0 and "sudo dpkg" in log and "dpkg --add-architecture arm64" in log,
          "%d %r %r" % (code, err, log))


if __name__ == "__main__":
    main([test_nothing_happens_when_all_are_there, test_only_the_missing_ones_are_installed,
          test_sudo_when_not_root, test_one_line_when_neither_works,
          test_each_machine_installs_its_own_architectures_packages,
          test_a_library_of_another_architecture_turns_that_architecture_on])
