"""Installing: `cmake --install` into a prefix of the user's, the Debian package
that `cpack -G DEB` makes from the same rules, and the manual pages."""

import glob
import gzip
import os
import shutil
import subprocess
import tempfile

from bblib import (BUILD, DEBIAN_MACHINES, EMULATOR, ROOT, check, elf_machine,
                   emulated, main, run_headless, target_architecture, unit_settings)

PROGRAMS = ["wendfeed", "wendle", "wendset"]
# Every file installed under the prefix, and nothing else.
FILES = ["bin/wendle", "bin/wendset", "bin/wendfeed", "share/man/man1/wendle.1.gz",
         "share/man/man1/wendset.1.gz", "share/man/man1/wendfeed.1.gz",
         "share/doc/wendle/README.md", "lib/systemd/system/wendfeed.service",
         "lib/systemd/system/wendfeed.timer"]


def files_under(root):
    found = []
    for base, _, names in os.walk(root):
        for n in names:
            found.append(os.path.relpath(os.path.join(base, n), root))
    return sorted(found)


def version_of(program):
    code, out, _ = run_headless(emulated([program, "--version"]), timeout=10)
    check(code == 0, "%s --version: exit code %d" % (program, code))
    return out.decode().strip()


def test_install_into_a_prefix():
    prefix = tempfile.mkdtemp(prefix="wendle-install-")
    try:
        subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], check=True,
                       stdout=subprocess.DEVNULL)
        got = files_under(prefix)
        check(got == sorted(FILES), "installed files %r" % got)
        for p in PROGRAMS:
            check(version_of(os.path.join(prefix, "bin", p)) == version_of(os.path.join(BUILD, p)),
                  "installed %s is not the one built" % p)
        check(unit_program(os.path.join(prefix, "lib/systemd/system/wendfeed.service")) ==
              os.path.join(prefix, "bin", "wendfeed"), "the service runs the installed wendfeed")
    finally:
        shutil.rmtree(prefix, ignore_errors=True)


def test_debian_package():
    work = tempfile.mkdtemp(prefix="wendle-deb-")
    try:
        subprocess.run(["cpack", "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-G", "DEB",
                        "-B", work], check=True, stdout=subprocess.DEVNULL)
        debs = glob.glob(os.path.join(work, "*.deb"))
        check(len(debs) == 1, "packages made: %r" % debs)
        version = version_of(os.path.join(BUILD, "wendle")).split()[1]
        check(os.path.basename(debs[0]).startswith("wendle_%s_" % version),
              "package name %s" % os.path.basename(debs[0]))
        listing = subprocess.run(["dpkg-deb", "-c", debs[0]], check=True,
                                 stdout=subprocess.PIPE).stdout.decode()
        files = sorted(line.split()[-1][len("./usr/"):] for line in listing.splitlines()
                       if not line.startswith("d"))
        check(files == sorted(FILES), "package files %r" % files)
        arch = target_architecture()
        check(os.path.basename(debs[0]) == "wendle_%s_%s.deb" % (version, arch),
              "package name %s for %s" % (os.path.basename(debs[0]), arch))
        fields = subprocess.run(["dpkg-deb", "-f", debs[0], "Package", "Version", "Architecture",
                                 "Depends"], check=True, stdout=subprocess.PIPE).stdout.decode()
        check("Package: wendle" in fields and "Version: %s" % version in fields
              and "Architecture: %s\n" % arch in fields, "control fields:\n" + fields)
        # A dynamically linked build names the libraries it needs; a static
        # one (a cross build) needs none.
        _, static = elf_machine(os.path.join(BUILD, "wendle"))
        if static:
            check("Depends" not in fields, "a static build with dependencies:\n" + fields)
        else:
            check("libc6" in fields and "zlib1g" in fields, "control fields:\n" + fields)
        # The package enables nothing: no maintainer scripts, no links in
        # the units' .wants folders.
        scripts = subprocess.run(["dpkg-deb", "-I", debs[0]], check=True,
                                 stdout=subprocess.PIPE).stdout.decode()
        check("postinst" not in scripts and ".wants" not in listing,
              "the package turns the timer on:\n" + scripts + listing)
        tree = os.path.join(work, "root")
        subprocess.run(["dpkg-deb", "-x", debs[0], tree], check=True)
        for p in PROGRAMS:
            program = os.path.join(tree, "usr", "bin", p)
            machine, _ = elf_machine(program)
            check(machine == DEBIAN_MACHINES[arch],
                  "%s in the %s package is a program for %s" % (p, arch, machine))
            check(version_of(program) == "%s %s" % (p, version), "%s from the package" % p)
        check(unit_program(os.path.join(tree, "usr/lib/systemd/system/wendfeed.service")) ==
              "/usr/bin/wendfeed", "the package's service runs the package's wendfeed")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def unit_setting(path, key):
    settings = unit_settings(path)
    check(key in settings, "%s has no %s" % (path, key))
    return settings[key].strip()


def unit_program(path):
    """The program the service's ExecStart runs."""
    command = unit_setting(path, "ExecStart")
    words = command[len("/bin/sh -c '"):].split()
    check(command.startswith("/bin/sh -c 'exec ") and len(words) > 1, "ExecStart: " + command)
    return words[1]


def test_the_systemd_service_runs_wendfeed_on_binkds_logs():
    """The installed service's command as systemd runs it, on a folder laid
    out as Debian's binkd leaves /var/log/binkd: the current log and its
    rotated, compressed predecessors; then with no log written yet."""
    prefix = tempfile.mkdtemp(prefix="wendle-unit-prefix-")
    try:
        subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], check=True,
                       stdout=subprocess.DEVNULL)
        run_the_service(os.path.join(prefix, "lib", "systemd", "system"))
    finally:
        shutil.rmtree(prefix, ignore_errors=True)


def run_the_service(units):
    service = os.path.join(units, "wendfeed.service")
    timer = os.path.join(units, "wendfeed.timer")
    check(unit_setting(service, "User") == "ftn" and unit_setting(service, "Group") == "ftn",
          "the service runs as binkd's user")
    check(unit_setting(timer, "WantedBy") == "timers.target", "the timer's [Install]")
    command = unit_setting(service, "ExecStart")
    check(command.startswith("/bin/sh -c '") and command.endswith("'"), "ExecStart: " + command)
    script = command[len("/bin/sh -c '"):-1]
    work = tempfile.mkdtemp(prefix="wendle-unit-")
    try:
        logs, im = os.path.join(work, "log"), os.path.join(work, "im")
        os.makedirs(logs)
        os.makedirs(im)
        # Only binkd's folder is the test's; the program is the one the
        # install put where the unit says (through the emulator, when the
        # programs are another machine's).
        if EMULATOR:
            installed = unit_program(service)
            script = script.replace(installed, " ".join(emulated([installed])))
        script = script.replace("/var/log/binkd/", logs + "/")
        check(script != command, "the command names Debian's paths")
        env = dict(os.environ, IMDIR=im)
        r = subprocess.run(["/bin/sh", "-c", script], env=env, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE)
        check(r.returncode == 0 and r.stderr == b"",
              "before binkd wrote its log: %d %s" % (r.returncode, r.stderr.decode()))
        line = ("+ 22 Dec 10:00:0%d [%d] incoming session with 192.0.2.1\n"
                "+ 22 Dec 10:00:0%d [%d] addr: 2:5020/%d@fidonet\n"
                "+ 22 Dec 10:00:0%d [%d] done (from 2:5020/%d@fidonet, OK, S/R: 0/0 (0/0 bytes))\n")
        with gzip.open(os.path.join(logs, "binkd.2.gz"), "wt") as f:
            f.write(line % (1, 11, 1, 11, 1, 1, 11, 1))
        with open(os.path.join(logs, "binkd.1"), "w") as f:
            f.write(line % (2, 12, 2, 12, 2, 2, 12, 2))
        with open(os.path.join(logs, "binkd"), "w") as f:
            f.write(line % (3, 13, 3, 13, 3, 3, 13, 3))
        for age, name in ((300, "binkd.2.gz"), (200, "binkd.1"), (100, "binkd")):
            t = 1797940800 - age  # 2026-12-22
            os.utime(os.path.join(logs, name), (t, t))
        r = subprocess.run(["/bin/sh", "-c", script], env=env, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE)
        check(r.returncode == 0 and r.stderr == b"", "wendfeed: %s" % r.stderr.decode())
        history = open(os.path.join(im, "INBOUND.HIS"), "rb").read()
        check(len(history) == 4 * 102, "three calls from the three logs")
        nodes = [int.from_bytes(history[at + 16:at + 18], "little") for at in (102, 204, 306)]
        check(nodes == [1, 2, 3], "oldest first: %r" % nodes)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def test_manual_pages_are_clean():
    pages = sorted(glob.glob(os.path.join(ROOT, "man", "*.1")))
    names = [os.path.basename(p)[:-2] for p in pages]
    check(names == sorted(PROGRAMS), "manual pages %r" % names)
    for page in pages:
        name = os.path.basename(page)[:-2]
        r = subprocess.run(["groff", "-ww", "-man", "-Tutf8", "-z", page],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        check(r.returncode == 0 and r.stderr == b"",
              "groff on %s: %s" % (page, r.stderr.decode()))
        with open(page) as f:
            th = next(line for line in f if line.startswith(".TH"))
        # The page's header carries the version the program reports.
        check('"%s"' % version_of(os.path.join(BUILD, name)) in th, "%s: %s" % (page, th))
        text = subprocess.run(["groff", "-man", "-Tutf8", "-P-cbou", page],
                              stdout=subprocess.PIPE, check=True).stdout.decode()
        for section in ("NAME", "SYNOPSIS", "OPTIONS", "FILES", "EXIT STATUS", "EXAMPLES"):
            check("\n" + section + "\n" in text, "%s without %s" % (page, section))


if __name__ == "__main__":
    main([test_install_into_a_prefix, test_debian_package,
          test_the_systemd_service_runs_wendfeed_on_binkds_logs, test_manual_pages_are_clean])
