"""The key wait's clock rules under faketime: the two bells after 120 s, the
inactivity timeout after 180 s, the time limit, and passing midnight."""

import time

from bblib import (WENDLE, Caller, Demo, Sysop, check, faketime_prefix, free_port, main,
                   write_dorinfo)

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
        sysop.wait_for("[Pause]", timeout=15)
        sysop.type(" ")
        sysop.wait_for("Please Enter Your Choice:")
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
          test_session_over_midnight_ends_at_its_time])
