#!/usr/bin/env python3
"""The DOS programs in DOSBox: their sizes, the door's start-up scan of a big
pair of history files, and what DOSBox costs the host while the door waits
at its menu, with and without the time slice given back.

    python3 bench/dos.py [BUILD]      (after cmake --build BUILD --target dos_bench)

The scan is timed in BIOS ticks (18.2 a second) of the emulated PC, from the
program's start under the harness to the first prompt, and the demo data's
small files give the part that is not the scan (the title's pause). DOSBox
runs with core=normal and cycles=fixed 20000, as in the tests.
"""

import os
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "dos"))
sys.path.insert(0, os.path.join(ROOT, "bench"))
import doslib  # noqa: E402
from lines import cpu_seconds  # noqa: E402

BUILD = doslib.BUILD
DOS = os.path.join(BUILD, "dos")
MKDEMO = os.path.join(ROOT, "tools", "mkdemo.py")


def sizes():
    for exe in ("WENDLE", "WENDSET"):
        out = subprocess.run([os.path.join(ROOT, "platform", "dos", "exe-size.sh"),
                              os.path.join(DOS, exe + ".elf"), exe + ".EXE"],
                             stdout=subprocess.PIPE, text=True, check=True).stdout
        print(out.strip())


def machine_with_demo(*mkdemo_args):
    m = doslib.Machine(name="bench")
    data = tempfile.mkdtemp(prefix="wendle-bench-")
    subprocess.run([sys.executable, MKDEMO, data, "--local", *mkdemo_args], check=True,
                   stdout=subprocess.DEVNULL)
    for f in ("IM\\LASTCALL.IM", "IM\\INBOUND.HIS", "IM\\OUTBOUND.HIS", "BBS\\DORINFO1.DEF"):
        m.put("C:\\" + f, os.path.join(data, "C", *f.split("\\")))
    m.put("WENDLE.CFG", os.path.join(data, "WENDLE.CFG"))
    return m


def ticks_to_first_prompt(*mkdemo_args):
    m = machine_with_demo(*mkdemo_args)
    m.put("WENDLE.EXE", os.path.join(DOS, "WENDLE.EXE"))
    run = m.run(doslib.Script("WENDLE.EXE", "WENDLE.CFG LOCAL", limit=120)
                .wait_text("[Pause]", timeout=110, snap=True, ticks_only=True).key("Enter")
                .wait_text("Choice").key("Q"))
    m.finish()
    r = m.result(run).expect_ok()
    m.close()
    return r.screens[0].tick


def scan():
    small = ticks_to_first_prompt()
    big = ticks_to_first_prompt("--records", "20000")
    print("start-up to the first prompt: %d ticks (%.1f s) with the demo data, %d ticks "
          "(%.1f s) with 2 x 10,000 records: the scan takes about %.1f s of the emulated PC"
          % (small, small / doslib.TICKS_PER_SECOND, big, big / doslib.TICKS_PER_SECOND,
             (big - small) / doslib.TICKS_PER_SECOND))



def menu_cpu(exe, seconds=10.0):
    """DOSBox's share of one host core over `seconds` while exe waits at the menu."""
    m = machine_with_demo()
    m.put(exe, os.path.join(DOS, exe))
    script = doslib.Script(exe, "WENDLE.CFG LOCAL", limit=seconds + 30)
    script.wait_text("[Pause]", timeout=20).key("Enter").wait_text("Choice")
    script.wait(seconds + 8).key("Q")
    run = m.run(script)
    m.start()
    # The door reaches its menu within a few seconds; measure well inside the wait.
    time.sleep(6)
    a, t0 = cpu_seconds(m.proc.pid), time.time()
    time.sleep(seconds)
    b, t1 = cpu_seconds(m.proc.pid), time.time()
    m.finish()
    m.result(run).expect_ok()
    m.close()
    return 100.0 * (b - a) / (t1 - t0)


def shell_cpu(seconds=10.0):
    """DOSBox's share of a core at its own prompt (a blocking keyboard read)."""
    m = doslib.Machine(name="bench")
    m.steps.append("pause")
    m.start()
    time.sleep(3)
    a, t0 = cpu_seconds(m.proc.pid), time.time()
    time.sleep(seconds)
    b, t1 = cpu_seconds(m.proc.pid), time.time()
    m.close()
    return 100.0 * (b - a) / (t1 - t0)


def main():
    doslib.require_tools()
    sizes()
    scan()
    print("DOSBox's CPU, share of one host core over 10 s:")
    print("  at the DOS prompt (blocking keyboard read): %5.1f %%" % shell_cpu())
    print("  door at its menu, time slice given back:    %5.1f %%" % menu_cpu("WENDLE.EXE"))
    print("  door at its menu, time slice kept:          %5.1f %%" % menu_cpu("WENDLENI.EXE"))


if __name__ == "__main__":
    main()
