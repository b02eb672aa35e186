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


def least_memory(exe, script_of, paragraphs):
    """The least free DOS memory, in paragraphs of 16 bytes, with which exe
    still does all that script_of(keep_free) asks (each size one run in the
    same DOSBox)."""
    m = machine_with_demo()
    m.put(exe, os.path.join(DOS, exe))
    runs = [(n, m.run(script_of(n))) for n in paragraphs]
    m.finish()
    fits = [n for n, run in runs
            if run.result is not None and run.result.problem() is None
            and run.result.exit_code == 0]
    m.close()
    # Every size above the least one must fit too.
    least = min(fits) if fits else None
    if least is not None and fits != [n for n in paragraphs if n >= least]:
        print("  %s: the sizes that fit are not one range: %r" % (exe, fits))
    return least


def door_to_a_list(keep_free):
    return doslib.door_to_a_list("WENDLE.EXE", "WENDLE.CFG", keep_free, limit=25)


def wendset_editing_a_field(keep_free):
    # A fresh setup file for each run.
    return doslib.wendset_editing_a_field("WENDSET.EXE", "W%04X.CFG" % keep_free, keep_free,
                                          limit=25)


def memory():
    """The least memory to 1/4 KB: a sweep by KB, then by 4 paragraphs below
    the least KB that fits."""
    for exe, script_of, kilobytes in (("WENDLE.EXE", door_to_a_list, range(70, 90)),
                                      ("WENDSET.EXE", wendset_editing_a_field, range(50, 75))):
        kb = least_memory(exe, script_of, [k * 64 for k in kilobytes])
        if kb is None:
            print("%s: no size up to %d KB fits" % (exe, kilobytes[-1]))
            continue
        least = least_memory(exe, script_of, range(kb - 64, kb + 1, 4))
        print("%s: least free DOS memory %d paragraphs (%.2f KB)" % (exe, least, least / 64.0))


def main():
    doslib.require_tools()
    sizes()
    memory()
    scan()
    print("DOSBox's CPU, share of one host core over 10 s:")
    print("  at the DOS prompt (blocking keyboard read): %5.1f %%" % shell_cpu())
    print("  door at its menu, time slice given back:    %5.1f %%" % menu_cpu("WENDLE.EXE"))
    print("  door at its menu, time slice kept:          %5.1f %%" % menu_cpu("WENDLENI.EXE"))


if __name__ == "__main__":
    main()
