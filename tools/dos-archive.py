#!/usr/bin/env python3
"""Builds the DOS release archive WENDLE.ZIP: the two programs and the texts of
dist/dos, the texts turned into what a DOS sysop's tools read (code page 437,
CR LF line ends). Refuses a text that breaks the rules of the archive: names
8.3 in upper case, lines of at most 79 columns, FILE_ID.DIZ at most 10 lines
of at most 45 characters beginning "WENDLE v<version> - ".

Usage: dos-archive.py OUT.ZIP VERSION EXEDIR TEXTDIR"""

import os
import re
import sys
import zipfile

PROGRAMS = ["WENDLE.EXE", "WENDSET.EXE"]
TEXTS = ["WENDLE.DOC", "FILE_ID.DIZ", "WENDLE.BAT", "DORINFO1.DEF"]
NAME_8_3 = re.compile(r"^[A-Z0-9_]{1,8}(\.[A-Z0-9_]{1,3})?$")
MOST_COLUMNS = 79
DIZ_LINES, DIZ_COLUMNS = 10, 45
# A fixed time for every member: the same sources give the same archive.
STAMP = (2026, 1, 1, 0, 0, 0)


def dos_text(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return lines, ("\r\n".join(lines) + "\r\n").encode("cp437")


def check_text(name, lines, version):
    errors = []
    for n, line in enumerate(lines, 1):
        if len(line) > MOST_COLUMNS:
            errors.append("%s line %d: %d columns" % (name, n, len(line)))
        if "\t" in line:
            errors.append("%s line %d: a tab" % (name, n))
    if name == "FILE_ID.DIZ":
        if len(lines) > DIZ_LINES:
            errors.append("FILE_ID.DIZ: %d lines" % len(lines))
        for n, line in enumerate(lines, 1):
            if len(line) > DIZ_COLUMNS:
                errors.append("FILE_ID.DIZ line %d: %d characters" % (n, len(line)))
        if not lines or not lines[0].startswith("WENDLE v%s - " % version):
            errors.append("FILE_ID.DIZ: the first line is not 'WENDLE v%s - ...'" % version)
    return errors


def main(argv):
    if len(argv) != 5:
        sys.exit(__doc__)
    out, version, exe_dir, text_dir = argv[1:]
    members, errors = [], []
    for name in PROGRAMS:
        with open(os.path.join(exe_dir, name), "rb") as f:
            members.append((name, f.read()))
    for name in TEXTS:
        lines, data = dos_text(os.path.join(text_dir, name))
        errors += check_text(name, lines, version)
        members.append((name, data))
    for name, _ in members:
        if not NAME_8_3.match(name):
            errors.append("%s: not an upper-case 8.3 name" % name)
    if errors:
        sys.exit("dos-archive: " + "; ".join(errors))
    partial = out + ".part"
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in members:
            info = zipfile.ZipInfo(name, STAMP)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 0  # MS-DOS
            info.external_attr = 0x20  # the archive bit, as DOS sets it
            z.writestr(info, data)
    os.replace(partial, out)


if __name__ == "__main__":
    main(sys.argv)
