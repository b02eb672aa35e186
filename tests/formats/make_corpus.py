#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpus (corpus/NAME/ beside each target: here
for the file formats, tests/platform/corpus for the key decoder and telnet) from the files'
layouts: ordinary files as a BBS and InterMail leave them, and a few with
hostile texts. Run it again after a layout changes."""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
# The targets whose source is in tests/platform, beside the tests of the
# key decoder and telnet, not beside the formats' tests.
IN_PLATFORM = {"telnet", "keys"}
HOSTILE = b"N\x1b]0;X\x07\x1b[2J\x1bc\x01015\x0c"


def text(s, room):
    s = s[:room]
    return bytes([len(s)]) + s + b"\0" * (room - len(s))


def history(y, m, d, name, info, hour=10):
    r = struct.pack("<10H", y, m, d, hour, 5, 9, 2, 280, 1027, 0)
    r += text(name, 30) + text(info, 38)
    r += struct.pack("<HiiH", 60, 1000, 2000, 12)
    assert len(r) == 102
    return r


def entry(name, info, time):
    e = text(name, 30) + text(info, 40) + struct.pack("<4Hi", 2, 280, 1027, 5, time)
    assert len(e) == 84
    return e


def counters(*words):
    c = struct.pack("<8H", *words) + struct.pack("<2H", 0xDEAD, 0xBEEF)
    c += struct.pack("<ii", 123456, -5)
    assert len(c) == 28
    return c


def dorinfo(lines):
    return b"\r\n".join(lines) + b"\r\n"


def main():
    seeds = {
        "dorinfo": {
            "remote": dorinfo([b"Fuzz BBS", b"Sam", b"Sysop", b"COM1", b"2400 BAUD,N,8,1", b"0",
                               b"Carl", b"Caller", b"Springfield", b"1", b"100", b"60"]),
            "local": dorinfo([b"Fuzz BBS", b"Sam", b"Sysop", b"COM0", b"0 BAUD,N,8,1", b"0",
                              b"Carl", b"Caller", b"Springfield", b"3", b"10", b"5"]),
            "short": dorinfo([b"Fuzz BBS", b"Sam", b"Sysop", b"COM1", b"300,N,8,1"]),
            "hostile": dorinfo([HOSTILE, HOSTILE, HOSTILE, b"COM1", HOSTILE + b" BAUD,N,8,1",
                                b"0", HOSTILE, HOSTILE, HOSTILE, b"1", HOSTILE, b"60"]),
            "lf-and-ctrl-z": b"Fuzz BBS\nSam\nSysop\nCOM1\n19200 BAUD,N,8,1\n0\nJo\x07hn\n"
                             b"Doe\nHere\n1\n100\n60\n\x1a",
        },
        "dropfile": {
            # the first byte: odd DOOR32.SYS, even DOOR.SYS
            "door32-telnet": b"\x01" + b"\n".join([b"2", b"5", b"38400", b"Fuzz BBS", b"1",
                                                    b"Carl Caller", b"Carl", b"100", b"60",
                                                    b"1", b"1"]) + b"\n",
            "door32-local-crlf": b"\x01" + b"\r\n".join([b"0", b"-1", b"0", b"Fuzz BBS", b"1",
                                                         b"Carl", b"", b"10", b"32767", b"0",
                                                         b"3"]) + b"\r\n",
            "door32-hostile": b"\x01" + b"\n".join([b"2", HOSTILE, HOSTILE, HOSTILE, HOSTILE,
                                                     HOSTILE, HOSTILE, HOSTILE, b"-99999999",
                                                     HOSTILE, HOSTILE]),
            "doorsys-52": b"\x00" + b"\r\n".join(
                [b"COM1:", b"38400", b"8", b"3", b"38400", b"Y", b"Y", b"Y", b"Y", b"Carl Caller",
                 b"Springfield", b"555", b"555", b"", b"100", b"1", b"12/20/26", b"3600", b"60",
                 b"GR"] + [b"0"] * 14 + [b"Sam Sysop", b"Carl"] + [b"0"] * 16) + b"\r\n",
            "doorsys-socket": b"\x00" + b"\n".join(
                [b"COM0:SOCKET7", b"0", b"8", b"1", b"0", b"Y", b"Y", b"Y", b"Y", b"Carl",
                 b"Here", b"", b"", b"", b"10", b"1", b"", b"15360", b"256", b"NG"]) + b"\n",
            "doorway": b"\x00Carl Caller\r\nSpringfield\r\n100\r\n",
        },
        "history": {
            "today-and-yesterday": b"".join(
                [history(2026, 12, 21, b"Yesterday's Hub", b"InterMail 2.27", h) for h in (1, 9)]
                + [history(2026, 12, 22, b"Fido Central Hub", b"InterMail 2.27/ZedZap", h)
                   for h in (2, 3, 4, 5, 6, 7)]),
            "hostile": history(2026, 12, 22, HOSTILE, HOSTILE) * 3,
            "long-lengths": history(2026, 12, 22, b"x" * 30, b"y" * 38)[:20] + b"\xff" + b"n" * 30
                            + b"\xff" + b"i" * 38 + b"\0" * 12,
            "with-a-rest": history(2026, 12, 22, b"A", b"B") * 2 + b"\1\2\3",
        },
        "lastcall": {
            "ordinary": entry(b"Harbour Lights", b"BinkleyTerm 2.60/Hydra", 826034829)
                        + entry(b"Fido Central Hub", b"InterMail", 949395907)
                        + counters(1, 2, 3, 4, 5, 6, 7, 8) + counters(9, 8, 7, 6, 5, 4, 3, 65535),
            "hostile": entry(HOSTILE, HOSTILE, -1) + entry(HOSTILE, HOSTILE, 0)
                       + counters(*[65535] * 8) + counters(*[0] * 8) + b"tail",
            "short": entry(b"Short", b"file", 0)[:60],
        },
        "setupfile": {
            "one-record": b"\0" * 136 + text(b"C:\\IM\\", 40) + b"\0" * 6 + text(b"C:\\BBS\\", 40)
                          + b"\0" * (426 - 136 - 41 - 6 - 41),
            "two-records": b"\x01" * 426 + b"\xff" * 426,
            "partial": b"\0" * 500,
        },
        "telnet": {
            "negotiation": b"\x03\xff\xfd\x01\xff\xfb\x03\xff\xfd\x18\xff\xfa\x18\x00xterm\xff\xf0"
                           b"hello\r\n\xff\xff\r\0q",
            "forgotten-se": b"\x01\xff\xfa\x1f\x00\x50\xff\xfb\x00data\xff\xf1",
        },
        "keys": {
            "xterm": b"\x1b[11~\x1bOP\x1b[A\x1b[1;5D\x1b[3~\xf5a\x1b",
            "utf8": "ä€ü\u2591".encode() + b"\xc3",
            "rxvt-linux": b"\x1b[[A\x1b[11^\x1b[2$\x1b[Z\x00\x7f\x08\r",
        },
        # Besides this, loglevel-4 and loglevel-6 in corpus/binkdlog are
        # logs that Debian's binkd 1.1a wrote.
        "binkdlog": {
            "interleaved-new-year": (
                b'+ 31 Dec 23:59:58 [8] incoming session with 192.0.2.1\n'
                b'+ 31 Dec 23:59:58 [9] outgoing session with 192.0.2.9:24554\n'
                b'- 31 Dec 23:59:58 [8] SYS X\n'
                b'+ 31 Dec 23:59:58 [9] addr: 2:5020/9.1@fidonet (n/a or busy)\n'
                b'+ 31 Dec 23:59:59 [8] addr: 2:5020/8@fidonet\n'
                b'\x00+ 01 Jan 00:00:03 [8] done (from 2:5020/8@fidonet, OK, S/R: 1/2 (3/4 bytes))\n'
                b'+ 01 Jan 00:00:04 [9] done (to 2:5020/9@fidonet, failed, S/R: 0/0 (0/0 bytes))\n'
                b'+ 01 Jan 00:00:05 [4294967295] done (?, failed, S/R: 0/0 (0/0 bytes))\n'
            ),
        },
    }
    for target, files in seeds.items():
        d = os.path.join(os.path.join(ROOT, "tests", "platform") if target in IN_PLATFORM else HERE,
                         "corpus", target)
        os.makedirs(d, exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(d, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
