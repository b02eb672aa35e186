"""wendfeed where things go wrong, run as a sysop runs it: a clock that was
ahead (faketime), a full disk (a small tmpfs), another user who shares
InterMail's directory and plants links (setpriv), a state file that was lost,
a FIFO as a source and a read-only LASTCALL.IM.

binkd's FrontDoor-style records are made here; the zone is UTC, so that the
records' local times are the clock's. A part that needs root (mount, another
user) says "skip" with its reason where it cannot run."""

import datetime
import os
import shutil
import stat
import struct
import subprocess
import tempfile

from bblib import ProgramCopy, Skip, WENDFEED, check, faketime_prefix, main

ENV = dict(os.environ, TZ="UTC")
OTHER = 65534  # nobody
FD_RECORD = 116
HIS_RECORD = 102
# LASTCALL.IM: the last inbound call's time, today's and yesterday's inbound calls.
LAST_INBOUND_TIME, TODAY_INBOUND, YESTERDAY_INBOUND = 80, 168, 196

DEC22 = 1797897600  # 2026-12-22 00:00:00 UTC
HOUR, DAY = 3600, 86400


def fd_record(start, name="Beta Station", node=2):
    return struct.pack("<HHHH16sII32s40sIII", 2, 5020, node, 0, b"fidonet", start,
                       min(start + 30, 0xFFFFFFFF), name.encode(), b"Beta City", 1000, 2000, 0)


def at(seconds):
    """The faketime prefix for a run at seconds since 1970 (UTC)."""
    moment = datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc)
    return faketime_prefix(moment.strftime("%Y-%m-%d %H:%M:%S"))


def run(args, prefix=(), timeout=30, program=WENDFEED):
    r = subprocess.run(list(prefix) + [program] + args, env=ENV, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    return r.returncode, r.stderr.decode(errors="replace")


def as_other(argv):
    return ["setpriv", "--reuid=%d" % OTHER, "--regid=%d" % OTHER, "--clear-groups"] + argv


def can_be_other():
    if os.geteuid() != 0:
        return False
    try:
        return subprocess.run(as_other(["true"]), timeout=10).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


def files(directory):
    out = {}
    for name in sorted(os.listdir(directory)):
        with open(os.path.join(directory, name), "rb") as f:
            out[name] = f.read()
    return out


def word(data, offset):
    return struct.unpack_from("<H", data, offset)[0]


class Node:
    """binkd's fdinhist and InterMail's directory in a temporary folder."""

    def __init__(self, im=None):
        self.root = tempfile.mkdtemp(prefix="wendfeed-faults-")
        os.chmod(self.root, 0o755)
        self.his = os.path.join(self.root, "in.his")
        self.im = im or os.path.join(self.root, "im")
        os.makedirs(self.im, exist_ok=True)

    def calls(self, *starts):
        with open(self.his, "ab") as f:
            for s in starts:
                f.write(fd_record(s))

    def feed(self, *extra, prefix=(), timeout=30, program=WENDFEED):
        return run(["--fdinhist", self.his, *extra, self.im], prefix, timeout, program)

    def lastcall(self):
        with open(os.path.join(self.im, "LASTCALL.IM"), "rb") as f:
            return f.read()

    def inbound_calls(self):
        return os.path.getsize(os.path.join(self.im, "INBOUND.HIS")) // HIS_RECORD - 1

    def state_day(self):
        with open(os.path.join(self.im, "wendfeed.state")) as f:
            for line in f:
                if line.startswith("counters-day "):
                    return int(line.split()[1])
        raise AssertionError("no counters-day in the state")

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)


def test_the_counters_follow_the_clock_and_not_a_record_from_the_future():
    node = Node()
    try:
        def fed(when, what):
            code, err = node.feed(prefix=at(when))
            check(code == 0, "%s: exit %d, %s" % (what, code, err))
            return err

        node.calls(DEC22 + 9 * HOUR, DEC22 + 10 * HOUR)
        fed(DEC22 + 11 * HOUR, "the first run")
        check(word(node.lastcall(), TODAY_INBOUND) == 2, "today in=2 at 11:00")
        # One call months ahead (binkd's clock), then the clock right again.
        node.calls(DEC22 + 100 * DAY, DEC22 + 12 * HOUR, DEC22 + 13 * HOUR, DEC22 + 14 * HOUR)
        err = fed(DEC22 + 14 * HOUR + 300, "the run at 14:05")
        lc = node.lastcall()
        check(word(lc, TODAY_INBOUND) == 5, "today in=%d, not 5" % word(lc, TODAY_INBOUND))
        last = struct.unpack_from("<i", lc, LAST_INBOUND_TIME)[0]
        check(last == DEC22 + 14 * HOUR, "the last inbound call is 14:00's, not %d" % last)
        check(node.inbound_calls() == 6, "the future call is kept in the history")
        check(node.state_day() == DEC22 // DAY, "the state holds today")
        check("dated after today" in err, "the sysop is told of the future call: %r" % err)
        # The next day's call counts on the next day.
        node.calls(DEC22 + DAY + 9 * HOUR)
        fed(DEC22 + DAY + 10 * HOUR, "the next day")
        lc = node.lastcall()
        check((word(lc, TODAY_INBOUND), word(lc, YESTERDAY_INBOUND)) == (1, 5),
              "the next day: today %d, yesterday %d" % (word(lc, TODAY_INBOUND),
                                                         word(lc, YESTERDAY_INBOUND)))
        # A run with the clock ten days ahead, then right again.
        fed(DEC22 + 11 * DAY + 10 * HOUR, "the clock ten days ahead")
        node.calls(DEC22 + DAY + 11 * HOUR)
        err = fed(DEC22 + DAY + 12 * HOUR, "the clock right again")
        check("the clock was ahead" in err, "the sysop is told: %r" % err)
        check(node.state_day() == DEC22 // DAY + 1, "the state holds today again")
        check(word(node.lastcall(), TODAY_INBOUND) == 1, "today's call counts")
        # A record starting at 0xFFFFFFFF.
        node.calls(0xFFFFFFFF, DEC22 + DAY + 13 * HOUR)
        fed(DEC22 + DAY + 14 * HOUR, "after the record of 2106")
        check(node.state_day() == DEC22 // DAY + 1, "no day of 2106 in the state")
        check(word(node.lastcall(), TODAY_INBOUND) == 2, "today's calls count on")
    finally:
        node.close()


def mount_tmpfs(path, size):
    r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d,mode=0755" % size, "tmpfs", path],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return r.returncode == 0, r.stdout.decode(errors="replace").strip()


def fill(directory, leave):
    """Fills the file system of directory up to leave bytes."""
    filler = os.path.join(directory, "filler")
    with open(filler, "wb", buffering=0) as f:
        try:
            while True:
                f.write(b"\0" * 4096)
        except OSError:
            pass
    st = os.statvfs(directory)
    size = os.path.getsize(filler) + st.f_bavail * st.f_frsize - leave
    os.truncate(filler, max(size, 0))
    return filler


def test_a_full_disk_leaves_the_files_as_they_were():
    if os.geteuid() != 0:
        raise Skip("mounting a small tmpfs needs root")
    # Room for the journal but not for it and the records too; then less
    # room than the journal needs.
    for leave in (60 * 1024, 16 * 1024):
        mnt = tempfile.mkdtemp(prefix="wendfeed-disk-")
        ok, why = mount_tmpfs(mnt, 512 * 1024)
        if not ok:
            os.rmdir(mnt)
            raise Skip("cannot mount a tmpfs (%s)" % why)
        node = Node(os.path.join(mnt, "im"))
        clean = Node()
        try:
            node.calls(*(DEC22 + 60 * i for i in range(3)))
            code, err = node.feed(prefix=at(DEC22 + 12 * HOUR))
            check(code == 0, "the first run: %d %s" % (code, err))
            before = files(node.im)
            filler = fill(mnt, leave)
            node.calls(*(DEC22 + 60 * i for i in range(3, 403)))
            code, err = node.feed(prefix=at(DEC22 + 12 * HOUR))
            check(code == 1, "a full disk with %d bytes left: exit %d" % (leave, code))
            check("No space left on device" in err and "as they were" in err,
                  "the message says what happened: %r" % err)
            check(files(node.im) == before,
                  "the files as they were, nothing left behind: %s" % sorted(files(node.im)))
            # With room again the run goes through, as a run that never failed.
            os.remove(filler)
            code, err = node.feed(prefix=at(DEC22 + 12 * HOUR))
            check(code == 0 and err == "", "with room again: %d %r" % (code, err))
            check(node.inbound_calls() == 403, "all 403 calls")
            shutil.copy(node.his, clean.his)
            code, err = clean.feed(prefix=at(DEC22 + 12 * HOUR))
            mine, theirs = files(node.im), files(clean.im)
            for f in (mine, theirs):
                f.pop("wendfeed.state")  # it names the source's own path
            check(mine == theirs, "the same files as a run that never failed")
        finally:
            subprocess.run(["umount", mnt])
            os.rmdir(mnt)
            node.close()
            clean.close()


def test_another_user_who_shares_the_directory_cannot_plant_links():
    if not can_be_other():
        raise Skip("needs root and setpriv to act as uid %d" % OTHER)
    node = Node()
    try:
        os.chmod(node.im, 0o777)  # a BBS and a mailer that share it, without the sticky bit
        victim = os.path.join(node.root, "victim")
        with open(victim, "w") as f:
            f.write("precious\n")
        node.calls(DEC22 + HOUR)
        code, err = node.feed(prefix=at(DEC22 + 12 * HOUR))
        check(code == 0, "the first run: %d %s" % (code, err))

        def plant(name):
            path = os.path.join(node.im, name)
            r = subprocess.run(as_other(["sh", "-c", 'rm -f "$1" && ln -s "$2" "$1"', "-", path,
                                         victim]))
            check(r.returncode == 0, "uid %d plants %s" % (OTHER, name))

        for name in ("wendfeed-lastcall.tmp", "wendfeed.journal.tmp", "wendfeed.state.tmp"):
            plant(name)
        node.calls(DEC22 + 2 * HOUR)
        code, err = node.feed(prefix=at(DEC22 + 12 * HOUR))
        check(code == 0, "a run among planted temporary names: %d %s" % (code, err))
        check(open(victim).read() == "precious\n", "the victim untouched")
        check(stat.S_ISREG(os.lstat(os.path.join(node.im, "LASTCALL.IM")).st_mode),
              "LASTCALL.IM a regular file")
        check(node.inbound_calls() == 2, "the run did its work")
        for name in ("LASTCALL.IM", "INBOUND.HIS", "wendfeed.state"):
            saved = files(node.im)
            plant(name)
            node.calls(DEC22 + 3 * HOUR)
            code, err = node.feed(prefix=at(DEC22 + 12 * HOUR))
            check(code == 1 and "%s is a symbolic link" % name in err,
                  "%s a link: exit %d, %r" % (name, code, err))
            check(open(victim).read() == "precious\n", "the victim untouched")
            check(os.path.islink(os.path.join(node.im, name)), "the link left as it is")
            os.remove(os.path.join(node.im, name))
            with open(os.path.join(node.im, name), "wb") as f:
                f.write(saved[name])
    finally:
        node.close()


def test_a_read_only_lastcall_is_refused_as_a_read_only_history_file():
    if not can_be_other():
        raise Skip("needs root and setpriv to run as uid %d (root may write any file)" % OTHER)
    # uid OTHER runs wendfeed from a place it can reach (the build tree may not be).
    copy = ProgramCopy(WENDFEED)
    if copy.why_not:
        copy.close()
        raise Skip(copy.why_not)
    node = Node()
    try:
        os.chown(node.im, OTHER, OTHER)
        node.calls(DEC22 + HOUR)
        code, err = node.feed(prefix=as_other(at(DEC22 + 12 * HOUR)), program=copy.path)
        check(code == 0, "the first run as uid %d: %d %s" % (OTHER, code, err))
        node.calls(DEC22 + 2 * HOUR)
        for name in ("INBOUND.HIS", "LASTCALL.IM"):
            path = os.path.join(node.im, name)
            os.chmod(path, 0o444)
            before = files(node.im)
            code, err = node.feed(prefix=as_other(at(DEC22 + 12 * HOUR)), program=copy.path)
            check(code == 1 and ("cannot write %s" % path) in err,
                  "%s of mode 444: exit %d, %r" % (name, code, err))
            check(files(node.im) == before, "nothing written")
            check(stat.S_IMODE(os.stat(path).st_mode) == 0o444, "its mode kept")
            os.chmod(path, 0o644)
    finally:
        node.close()
        copy.close()


def test_a_lost_state_a_fifo_and_the_options_that_say_where_to_start():
    node = Node()
    try:
        node.calls(*(DEC22 + HOUR * i for i in range(1, 12)))
        code, err = node.feed(prefix=at(DEC22 + 12 * HOUR))
        check(code == 0 and node.inbound_calls() == 11, "the first run: %d %s" % (code, err))
        state = os.path.join(node.im, "wendfeed.state")
        for how in ("deleted", "emptied"):
            if os.path.exists(state):
                os.remove(state)
            if how == "emptied":
                open(state, "w").close()
            before = files(node.im)
            code, err = node.feed(prefix=at(DEC22 + 12 * HOUR))
            check(code == 1 and "--from-now" in err and "--rebuild" in err,
                  "the state %s: exit %d, %r" % (how, code, err))
            check(files(node.im) == before and node.inbound_calls() == 11,
                  "no session added again")
        code, err = node.feed("--from-now", "--rebuild")
        check(code == 2, "both at once is a wrong command line: %d" % code)
        code, err = node.feed("--from-now", prefix=at(DEC22 + 12 * HOUR))
        check(code == 0 and "11 sessions" in err, "--from-now: %d %r" % (code, err))
        check(node.inbound_calls() == 11, "--from-now adds nothing that was there")
        node.calls(DEC22 + 12 * HOUR + 60)
        code, err = node.feed(prefix=at(DEC22 + 13 * HOUR))
        check(code == 0 and node.inbound_calls() == 12, "the call after it is added")
        os.remove(state)
        code, err = node.feed("--rebuild", prefix=at(DEC22 + 13 * HOUR))
        check(code == 0 and node.inbound_calls() == 12, "--rebuild: %d %r, %d calls"
              % (code, err, node.inbound_calls()))
        check(word(node.lastcall(), TODAY_INBOUND) == 12, "today's calls counted anew")

        # A FIFO as the source: refused at once, the lock not held for ever.
        fifo = os.path.join(node.root, "fifo.his")
        os.mkfifo(fifo)
        try:
            r = run(["--fdinhist", fifo, node.im], timeout=10)
        except subprocess.TimeoutExpired:
            r = (None, "still waiting after 10 s")
        check(r[0] == 1 and "not a regular file" in r[1], "a FIFO source: %r" % (r,))
        code, err = node.feed(prefix=at(DEC22 + 13 * HOUR))
        check(code == 0, "the lock is free: %d %s" % (code, err))
    finally:
        node.close()


if __name__ == "__main__":
    main([test_the_counters_follow_the_clock_and_not_a_record_from_the_future,
          test_a_full_disk_leaves_the_files_as_they_were,
          test_another_user_who_shares_the_directory_cannot_plant_links,
          test_a_read_only_lastcall_is_refused_as_a_read_only_history_file,
          test_a_lost_state_a_fifo_and_the_options_that_say_where_to_start])
