#!/usr/bin/env python3
"""Demo data for wendle: an InterMail directory, a setup file and a DORINFO1.DEF.

    tools/mkdemo.py OUTDIR [--date YYYY-MM-DD] [--inbound N] [--outbound N]
                           [--records N] [--local] [--seed S]

writes

    OUTDIR/WENDLE.CFG             one 426-byte setup record: IntermailPath "C:\\IM",
                                  DoorInfoPath "C:\\BBS\\DORINFO1.DEF", random fill
    OUTDIR/C/IM/INBOUND.HIS       102-byte history records, oldest first
    OUTDIR/C/IM/OUTBOUND.HIS
    OUTDIR/C/IM/LASTCALL.IM       224 bytes InterMail reads, plus a tail of its own
    OUTDIR/C/BBS/DORINFO1.DEF     twelve lines, COM1 at 2400 baud, ANSI, 60 minutes

so that the door runs with `--drive=C:OUTDIR/C OUTDIR/WENDLE.CFG`.

--inbound N / --outbound N: the number of records in each history file (0 gives an
empty file). About half of them are calls of today, a third of yesterday and the
rest of a few earlier days. --date sets "today" (default: the local date).
--records N: a big pair of files for benchmarks, N records in all (half in each
file), a busy hub's years of calls that end with yesterday and today.
--local: DORINFO1.DEF of a local logon (speed "0").

The records are built here from the byte layout alone, with struct, so that the
demo data does not depend on the door's own codec.
"""

import argparse
import calendar
import datetime
import os
import random
import struct
import sys

HISTORY_RECORD_SIZE = 102
LASTCALL_SIZE = 224
SETUP_RECORD_SIZE = 426

# HistoryRecord: six words of date and time, four words of address, the remote
# name (length byte + 30), the remote info (length byte + 38), a word of online
# seconds, two longs of bytes received and sent, a word of cost.
HISTORY = struct.Struct("<10H31s39sHiiH")
assert HISTORY.size == HISTORY_RECORD_SIZE

# LastCallEntry: name (1 + 30), info (1 + 40), four address words, a long time.
LASTCALL_ENTRY = struct.Struct("<31s41s4Hi")
assert LASTCALL_ENTRY.size == 84
# DayCounters: eight words, two words InterMail keeps for itself, two longs.
DAY_COUNTERS = struct.Struct("<8H2Hii")
assert DAY_COUNTERS.size == 28

SYSTEMS = [
    ("Nordlicht Mailbox", 2, 240, 5812), ("The Lighthouse BBS", 1, 261, 1044),
    ("Fido Central Hub", 2, 280, 1027), ("Bitstream Mail Exchange", 2, 2448, 4100),
    ("Owl's Nest", 3, 640, 305), ("Cellar Door BBS", 1, 106, 2000),
    ("Polder Mail Point", 2, 280, 1027), ("Backwoods Echo Hub", 1, 3634, 12),
    ("Aurora Borealis", 2, 203, 111), ("Red Rose BBS", 2, 250, 404),
    ("Harbour Lights", 3, 712, 848), ("Midnight Express BBS", 1, 170, 400),
    ("Zentrale Koeln", 2, 2432, 1200), ("Nautilus", 2, 292, 854),
    ("Transatlantic Mail Gateway", 1, 1, 19), ("Amiga Crossroads", 2, 301, 1),
]
MAILERS = ["FrontDoor 2.12", "InterMail 2.27", "BinkleyTerm 2.60", "D'Bridge 1.58",
           "Portal of Power 0.62", "McMail 1.0", "T-Mail 2.599", "Xenia 1.98"]
PROTOCOLS = ["ZedZap", "Hydra", "Janus", "ZModem", "SEAlink", "DirectZap"]
OUTCOMES = ["", " mail only", " files", " FREQ", " no mail"]


def short_text(text, capacity):
    data = text.encode("cp437")[:capacity]
    return bytes([len(data)]) + data + bytes(capacity - len(data))


def remote_info(rng):
    info = "%s/%s%s" % (rng.choice(MAILERS), rng.choice(PROTOCOLS), rng.choice(OUTCOMES))
    return info[:38]


def make_call(rng, when, outbound):
    """One call as a dict of the history record's fields."""
    name, zone, net, node = rng.choice(SYSTEMS)
    return {
        "when": when, "name": name, "zone": zone, "net": net, "node": node,
        "point": rng.choice([0, 0, 0, 0, 0, 1, 2, 7, 42]),
        "info": remote_info(rng),
        "online": rng.choice([rng.randint(8, 90), rng.randint(90, 900), rng.randint(900, 4000)]),
        "received": rng.randint(0, 60) * rng.choice([1, 512, 2048, 9000]),
        "sent": rng.randint(0, 60) * rng.choice([1, 512, 2048, 9000]),
        "cost": rng.randint(0, 400) if outbound else 0,
    }


def history_record(c):
    w = c["when"]
    return HISTORY.pack(w.year, w.month, w.day, w.hour, w.minute, w.second,
                        c["zone"], c["net"], c["node"], c["point"], short_text(c["name"], 30),
                        short_text(c["info"], 38), c["online"], c["received"], c["sent"],
                        c["cost"])


def times_of_day(rng, day, count, until=86400):
    """count moments of one day before second `until` of it, in order."""
    seconds = sorted(rng.randrange(max(until, 1)) for _ in range(count))
    start = datetime.datetime(day.year, day.month, day.day)
    return [start + datetime.timedelta(seconds=s) for s in seconds]


def demo_calls(rng, today, count, now):
    """Moments of count calls: about half today, a third yesterday, the rest earlier."""
    n_today = (count + 1) // 2
    n_yesterday = (count - n_today) * 2 // 3
    n_earlier = count - n_today - n_yesterday
    moments = []
    for back in (5, 4, 3, 2):  # a few earlier days, a gap before yesterday
        share = n_earlier // 4 + (1 if back - 2 < n_earlier % 4 else 0)
        moments += times_of_day(rng, today - datetime.timedelta(days=back), share)
    moments += times_of_day(rng, today - datetime.timedelta(days=1), n_yesterday)
    moments += times_of_day(rng, today, n_today, now)
    return moments


def bench_calls(rng, today, count):
    """count calls of a busy hub, about 400 a day, that end with yesterday and today."""
    per_day = 400
    days = max(1, (count + per_day - 1) // per_day)
    moments = []
    left = count
    for back in range(days - 1, -1, -1):
        n = min(per_day, left)
        left -= n
        day = today - datetime.timedelta(days=back)
        start = datetime.datetime(day.year, day.month, day.day)
        step = 86400 // max(n, 1)
        moments += [start + datetime.timedelta(seconds=i * step) for i in range(n)]
    return moments


def write_history(path, rng, moments, outbound):
    """Writes a call for every moment; returns the last call (or None)."""
    last = None
    with open(path, "wb") as f:
        chunk = []
        for when in moments:
            last = make_call(rng, when, outbound)
            chunk.append(history_record(last))
            if len(chunk) == 4096:
                f.write(b"".join(chunk))
                chunk = []
        f.write(b"".join(chunk))
    return last


def epoch_seconds(when):
    """Seconds since 1970-01-01 of a local moment, without any time zone shift."""
    return calendar.timegm(when.timetuple())


def last_call_entry(call):
    """The entry of LASTCALL.IM for the last call of a history file."""
    if call is None:
        return LASTCALL_ENTRY.pack(short_text("", 30), short_text("", 40), 0, 0, 0, 0, 0)
    return LASTCALL_ENTRY.pack(short_text(call["name"], 30), short_text(call["info"], 40),
                               call["zone"], call["net"], call["node"], call["point"],
                               epoch_seconds(call["when"]))


BYTES_MAX = 2**31 - 1  # the byte counters are signed 32-bit fields


def day_counters(rng, inbound, outbound):
    failed = rng.randint(0, (inbound + outbound) // 5 + 1) if inbound + outbound else 0
    completed = max(0, inbound + outbound - failed)
    files_in = rng.randint(0, inbound * 3 + 2)
    files_out = rng.randint(0, outbound * 3 + 2)
    return DAY_COUNTERS.pack(inbound, outbound, rng.randint(3, 40), files_in, files_out,
                             completed, failed, rng.randint(0, 6), rng.randint(0, 9), 0,
                             min(BYTES_MAX, files_in * rng.randint(2000, 90000)),
                             min(BYTES_MAX, files_out * rng.randint(2000, 90000)))


def write_lastcall(path, rng, today, inbound_moments, outbound_moments, last_in, last_out):
    yesterday = today - datetime.timedelta(days=1)

    def on(day, moments):
        return sum(1 for m in moments if m.date() == day)

    data = (last_call_entry(last_in) + last_call_entry(last_out)
            + day_counters(rng, on(today, inbound_moments), on(today, outbound_moments))
            + day_counters(rng, on(yesterday, inbound_moments),
                           on(yesterday, outbound_moments)))
    assert len(data) == LASTCALL_SIZE
    # InterMail's file goes on past what the door reads.
    with open(path, "wb") as f:
        f.write(data + bytes(32))


def fill(rng, capacity):
    """A random fill field: length byte = capacity, random bytes."""
    return bytes([capacity]) + bytes(rng.randrange(256) for _ in range(capacity))


def setup_record(rng):
    # Field by field, in the record's order, as (offset, bytes).
    fields = [
        (0, fill(rng, 50)),
        (51, struct.pack("<i", 0x1AB)),
        (55, fill(rng, 5)),
        (61, b"+"),
        (62, fill(rng, 5)),
        (68, short_text("FieldNotDefinedInSetup", 30)),
        (99, short_text("FieldNotDefinedInSetup", 30)),
        (130, fill(rng, 5)),
        (136, short_text("C:\\IM", 40)),
        (177, fill(rng, 5)),
        (183, short_text("C:\\BBS\\DORINFO1.DEF", 40)),
        (224, b"\x01"),
        (225, fill(rng, 4)),
        (230, short_text("NotDefined", 30)),
        (261, fill(rng, 5)),
        (267, short_text("0:0/0", 20)),
        (288, fill(rng, 5)),
        (294, short_text("0:0/0", 20)),
        (315, fill(rng, 5)),
        (321, short_text("0:0/0", 20)),
        (342, fill(rng, 8)),
        (351, short_text("0:0/0", 20)),
        (372, fill(rng, 5)),
        (378, fill(rng, 6)),
        (385, fill(rng, 40)),
    ]
    record = b""
    for offset, data in fields:
        assert len(record) == offset, (offset, len(record))
        record += data
    assert len(record) == SETUP_RECORD_SIZE
    return record


def write_dorinfo(path, local):
    lines = ["Demo Board BBS", "Sam", "Sysop", "COM1", "0" if local else "2400 BAUD,N,8,1",
             "0", "John", "Caller", "Springfield, OR", "1", "100", "60"]
    with open(path, "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("cp437"))


def main(argv):
    p = argparse.ArgumentParser(description="Demo data for wendle.")
    p.add_argument("outdir")
    p.add_argument("--date", help="today, as YYYY-MM-DD (default: the local date)")
    p.add_argument("--inbound", type=int, default=24, help="records in INBOUND.HIS")
    p.add_argument("--outbound", type=int, default=16, help="records in OUTBOUND.HIS")
    p.add_argument("--records", type=int, help="benchmark files: N records in all")
    p.add_argument("--local", action="store_true", help="DORINFO1.DEF of a local logon")
    p.add_argument("--seed", type=int, default=1027)
    args = p.parse_args(argv)
    if min(args.inbound, args.outbound) < 0 or (args.records is not None and args.records < 0):
        p.error("record counts are not negative")

    today = (datetime.date.fromisoformat(args.date) if args.date else datetime.date.today())
    rng = random.Random(args.seed)

    im = os.path.join(args.outdir, "C", "IM")
    bbs = os.path.join(args.outdir, "C", "BBS")
    os.makedirs(im, exist_ok=True)
    os.makedirs(bbs, exist_ok=True)

    if args.records is not None:
        inbound = bench_calls(rng, today, args.records - args.records // 2)
        outbound = bench_calls(rng, today, args.records // 2)
    else:
        # Today's calls have happened before now when today is the real date.
        clock = datetime.datetime.now()
        now = (clock.hour * 3600 + clock.minute * 60 + clock.second
               if today == clock.date() else 86400)
        inbound = demo_calls(rng, today, args.inbound, now)
        outbound = demo_calls(rng, today, args.outbound, now)
    last_in = write_history(os.path.join(im, "INBOUND.HIS"), rng, inbound, False)
    last_out = write_history(os.path.join(im, "OUTBOUND.HIS"), rng, outbound, True)
    write_lastcall(os.path.join(im, "LASTCALL.IM"), rng, today, inbound, outbound, last_in,
                   last_out)

    with open(os.path.join(args.outdir, "WENDLE.CFG"), "wb") as f:
        f.write(setup_record(rng))
    write_dorinfo(os.path.join(bbs, "DORINFO1.DEF"), args.local)

    print("demo data for %s in %s: %d inbound and %d outbound records"
          % (today.isoformat(), args.outdir, len(inbound), len(outbound)))
    print("run: wendle --drive=C:%s %s LOCAL ANSI"
          % (os.path.join(args.outdir, "C"), os.path.join(args.outdir, "WENDLE.CFG")))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
