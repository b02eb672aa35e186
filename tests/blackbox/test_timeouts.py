"""The key wait's clock rules under faketime: the two bells after 120 s, the
inactivity timeout after 180 s, the time limit, and passing midnight; in a
local session every bell rings the sysop's terminal on its own."""

import glob
import os
import time

from bblib import (EMULATOR, WENDLE, Caller, Demo, PaneOutput, Skip, Sysop, check, faketime_prefix,
                   free_port, main, write_dorinfo)

SPEED = 20  # fake seconds per real second


def test_remote_caller_hears_two_bells_then_inactivity_timeout():
    demo = Demo()
    port = free_port()
    write_dorinfo(demo.dorinfo, minutes="60")
    argv = faketime_prefix(speed=SPEED) + [WENDLE, demo.drive, demo.setup,
                                           "--com1=tcp-listen:127.0.0.1:%d" % port]
    sysop = Sysop(argv)
    try:
        caller = Caller(port)
        caller.wait_for("[Pause]", timeout=20)
        caller.send(" ")
        caller.wait_for("Please Enter Your Choice:")
        bells_at_menu = caller.bells
        started = time.time()
        # Nothing for 100 fake seconds: no bell yet.
        caller.pump(100 / SPEED)
        check(caller.bells == bells_at_menu, "no bell before 120 s")
        # Two bells in the 121st second.
        deadline = started + 150 / SPEED
        while time.time() < deadline and caller.bells < bells_at_menu + 2:
            caller.pump(0.05)
        check(caller.bells == bells_at_menu + 2, "two bells after 120 s, got %d"
              % (caller.bells - bells_at_menu))
        caller.wait_for("Inactivity Timeout", timeout=90 / SPEED + 5)
        elapsed = (time.time() - started) * SPEED
        check(elapsed > 170, "timeout came after %.0f fake seconds" % elapsed)
        check(caller.wait_closed(5), "the door gave the line back")
        check(sysop.wait_exit(5) == 0, "exit code 0 after the timeout")
        check("Exiting To BBS" not in caller.text(), "no goodbye after a timeout")
    finally:
        sysop.close()
        demo.close()


def to_the_menu(sysop):
    """From the start-up page to the menu."""
    sysop.wait_for("[Pause]", timeout=15)
    sysop.type(" ")
    sysop.wait_for("Please Enter Your Choice:")


def test_local_warning_and_timeout_ring_five_bells_in_two_groups():
    demo = Demo()
    write_dorinfo(demo.dorinfo, baud="0 BAUD,N,8,1", minutes="60")
    argv = faketime_prefix(speed=SPEED) + [WENDLE, demo.drive, demo.setup]
    sysop = Sysop(argv)
    output = PaneOutput(sysop)
    try:
        to_the_menu(sysop)
        at_menu = output.bells()
        started = time.time()
        # The warning's two bells, each a BEL of its own.
        check(output.wait_bells(at_menu + 2, 150 / SPEED + 5) == at_menu + 2,
              "two bells of the warning, got %d" % (output.bells() - at_menu))
        check((time.time() - started) * SPEED > 110, "the warning came too soon")
        time.sleep(20 / SPEED)
        check(output.bells() == at_menu + 2, "nothing more until the timeout")
        # The timeout's three bells, all rung before the door is gone.
        check(sysop.wait_exit(90 / SPEED + 10) == 0, "exit code 0 after the timeout")
        output.close()
        times = output.bell_times[at_menu:]
        check(len(times) == 5, "five bells in all, got %d" % len(times))
        warning, timeout = times[:2], times[2:]
        # 60 fake seconds lie between the groups; within a group the bells
        # come a fraction of a fake second apart.
        check(timeout[0] - warning[1] > 40 / SPEED, "the groups are apart: %r" % times)
        check(warning[1] - warning[0] < 5 / SPEED and timeout[2] - timeout[0] < 5 / SPEED,
              "each group rings at once: %r" % times)
    finally:
        output.close()
        sysop.close()
        demo.close()


def test_three_bells_at_the_end_of_time_ring_apart():
    # In real time: F6 with five minutes left ends the caller's time at
    # once, with the message's three bells. A terminal hears a bell only
    # some 200 ms after the last one.
    demo = Demo()
    write_dorinfo(demo.dorinfo, baud="0 BAUD,N,8,1", minutes="5")
    sysop = Sysop([WENDLE, demo.drive, demo.setup])
    output = PaneOutput(sysop)
    try:
        to_the_menu(sysop)
        at_menu = output.bells()
        sysop.keys("F6")
        check(sysop.wait_exit(10) == 0, "exit code 0 at the end of time")
        output.close()
        times = output.bell_times[at_menu:]
        check(len(times) == 3, "three bells, got %d" % len(times))
        gaps = [b - a for a, b in zip(times, times[1:])]
        check(min(gaps) > 0.15, "bells too close for a terminal to ring each: %r" % gaps)
    finally:
        output.close()
        sysop.close()
        demo.close()


# faketime's library, which the faketime command preloads (Debian's place).
LIBFAKETIME = (glob.glob("/usr/lib/*/faketime/libfaketime.so.1") + [None])[0]


def test_the_warnings_two_bells_ring_a_quarter_of_a_second_apart():
    # The wall clock jumps 125 s ahead at the menu (a timestamp file that
    # libfaketime reads on every call), the monotonic clock the bells are
    # spaced by stays real: the warning's bells come a quarter of a second
    # apart in real time, not held to the clock's next second.
    if LIBFAKETIME is None:
        raise Skip("no libfaketime.so.1 in /usr/lib/*/faketime")
    if EMULATOR:
        raise Skip("faketime's preload cannot reach a static program under %s" % EMULATOR[0])
    demo = Demo()
    write_dorinfo(demo.dorinfo, baud="0 BAUD,N,8,1", minutes="60")
    stamp = os.path.join(demo.dir, "faketime")
    with open(stamp, "w") as f:
        f.write("+0\n")
    argv = ["env", "LD_PRELOAD=" + LIBFAKETIME, "FAKETIME_TIMESTAMP_FILE=" + stamp,
            "FAKETIME_NO_CACHE=1", "FAKETIME_DONT_FAKE_MONOTONIC=1",
            WENDLE, demo.drive, demo.setup]
    sysop = Sysop(argv)
    output = PaneOutput(sysop)
    try:
        to_the_menu(sysop)
        at_menu = output.bells()
        with open(stamp + ".new", "w") as f:
            f.write("+125\n")
        os.rename(stamp + ".new", stamp)
        check(output.wait_bells(at_menu + 2, 10) == at_menu + 2,
              "two bells of the warning, got %d" % (output.bells() - at_menu))
        first, second = output.bell_times[at_menu:at_menu + 2]
        check(0.15 < second - first < 0.6,
              "the second bell %.3f s after the first, not a quarter of a second"
              % (second - first))
        sysop.keys("q")
        check(sysop.wait_exit(15) == 0, "exit code 0 after Q")
    finally:
        output.close()
        sysop.close()
        demo.close()


def test_session_over_midnight_ends_at_its_time():
    demo = Demo()
    # Local session from the door information file ("0 BAUD"), ten minutes left,
    # started at 23:55: it must end at 00:05:01, not at once and not never.
    write_dorinfo(demo.dorinfo, baud="0 BAUD,N,8,1", minutes="10")
    speed = 30
    argv = faketime_prefix(start="2026-12-22 23:55:00", speed=speed) + [
        WENDLE, demo.drive, demo.setup]
    sysop = Sysop(argv)
    try:
        started = time.time()
        to_the_menu(sysop)
        # Keep the session active with ignored keys every 60 fake seconds.
        ended_at = None
        while time.time() - started < 15 * 60 / speed:
            if "allocated time has expired" in sysop.text():
                ended_at = (time.time() - started) * speed
                break
            sysop.type("x")
            time.sleep(60 / speed / 4)
        check(ended_at is not None, "the session never ended:\n" + sysop.text())
        check(540 < ended_at < 700, "ended after %.0f fake seconds, not about 600" % ended_at)
        check(sysop.wait_exit(10) == 0, "exit code 0 at the end of time")
    finally:
        sysop.close()
        demo.close()


if __name__ == "__main__":
    main([test_remote_caller_hears_two_bells_then_inactivity_timeout,
          test_local_warning_and_timeout_ring_five_bells_in_two_groups,
          test_three_bells_at_the_end_of_time_ring_apart,
          test_the_warnings_two_bells_ring_a_quarter_of_a_second_apart,
          test_session_over_midnight_ends_at_its_time])
