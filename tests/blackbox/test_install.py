"""Installing: `cmake --install` into a prefix of the user's, the Debian package
that `cpack -G DEB` makes from the same rules, and the manual pages."""

import glob
import os
import shutil
import subprocess
import tempfile

from bblib import BUILD, ROOT, WENDLE, check, main, run_headless

PROGRAMS = ["wendfeed", "wendle", "wendset"]
# Every file installed under the prefix, and nothing else.
FILES = ["bin/wendle", "bin/wendset", "bin/wendfeed", "share/man/man1/wendle.1.gz",
         "share/man/man1/wendset.1.gz", "share/man/man1/wendfeed.1.gz",
         "share/doc/wendle/README.md"]


def files_under(root):
    found = []
    for base, _, names in os.walk(root):
        for n in names:
            found.append(os.path.relpath(os.path.join(base, n), root))
    return sorted(found)


def version_of(program):
    code, out, _ = run_headless([program, "--version"], timeout=10)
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
    finally:
        shutil.rmtree(prefix, ignore_errors=True)


def test_debian_package():
    work = tempfile.mkdtemp(prefix="wendle-deb-")
    try:
        subprocess.run(["cpack", "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-G", "DEB",
                        "-B", work], check=True, stdout=subprocess.DEVNULL)
        debs = glob.glob(os.path.join(work, "*.deb"))
        check(len(debs) == 1, "packages made: %r" % debs)
        version = version_of(WENDLE).split()[1]
        check(os.path.basename(debs[0]).startswith("wendle_%s_" % version),
              "package name %s" % os.path.basename(debs[0]))
        listing = subprocess.run(["dpkg-deb", "-c", debs[0]], check=True,
                                 stdout=subprocess.PIPE).stdout.decode()
        files = sorted(line.split()[-1][len("./usr/"):] for line in listing.splitlines()
                       if not line.startswith("d"))
        check(files == sorted(FILES), "package files %r" % files)
        fields = subprocess.run(["dpkg-deb", "-f", debs[0], "Package", "Version", "Depends"],
                                check=True, stdout=subprocess.PIPE).stdout.decode()
        check("Package: wendle" in fields and "Version: %s" % version in fields
              and "libc6" in fields, "control fields:\n" + fields)
        tree = os.path.join(work, "root")
        subprocess.run(["dpkg-deb", "-x", debs[0], tree], check=True)
        for p in PROGRAMS:
            check(version_of(os.path.join(tree, "usr", "bin", p)) == "%s %s" % (p, version),
                  "%s from the package" % p)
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
    main([test_install_into_a_prefix, test_debian_package, test_manual_pages_are_clean])
