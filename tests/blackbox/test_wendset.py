"""wendset as the sysop runs it in a terminal: a fresh setup file, the menus,
editing both paths and saving them, the exit check, and the fatal error when
the screen memory is short."""

import os
import shutil
import struct
import tempfile
import time

from bblib import WENDLE, WENDSET, Demo, Sysop, check, main

RECORD = 426


def short_text(data, offset):
    return data[offset + 1:offset + 1 + data[offset]].decode("cp437")



def test_fresh_file_menus_and_exit():
    work = tempfile.mkdtemp(prefix="wendset-bb-")
    sysop = Sysop([WENDSET], cwd=work)
    try:
        sysop.wait_for("Write setup file")
        # The built-in name is used without an argument and created at once.
        path = os.path.join(work, "WENDLE.CFG")
        data = open(path, "rb").read()
        check(len(data) == RECORD, "fresh file of %d bytes" % len(data))
        check(short_text(data, 136) == "C:\\IM\\", "default InterMail path")
        check(short_text(data, 183) == "C:\\BBS\\DORINFO1.DEF", "default DORINFO path")
        check(sysop.row(1)[11:15] == "File" and sysop.attr_at(12, 1) == 0x71,
              "File highlighted on row 1: %r" % sysop.row(1))
        check(sysop.row(3)[11:32] == "\u2551 Write setup file  \u2551", "File menu: %r" % sysop.row(3))
        check(sysop.row(25).startswith("Write the SETUP file to disk"), "help line")
        check("Wendle InterMail Door Setup Version 1.00" in sysop.row(12), "title row")
        # Arrow keys as a terminal sends them.
        sysop.keys("Down")
        sysop.wait_row(25, "Exit Wendle setup")
        sysop.keys("Right")
        sysop.wait_row(25, "Set the pathnames and filenames")
        check(sysop.row(1)[36:41] == "Setup" and sysop.attr_at(37, 1) == 0x71, "Setup open")
        sysop.keys("Down", "Enter")
        sysop.wait_for("No Options Currently Exist")
        sysop.keys("x")
        sysop.wait_row(25, "Miscellaneous options")
        sysop.keys("Escape")
        check(sysop.wait_exit() == 0, "exit code 0")
        check(os.path.getsize(path) == RECORD, "nothing saved without a change")
    finally:
        sysop.close()
        shutil.rmtree(work, ignore_errors=True)


def test_edit_both_paths_and_save_at_the_prompt():
    work = tempfile.mkdtemp(prefix="wendset-bb-")
    path = os.path.join(work, "DOOR.CFG")
    sysop = Sysop([WENDSET, path], cwd=work)
    try:
        sysop.wait_for("Write setup file")
        sysop.keys("Right", "Enter")
        sysop.wait_for("Pathnames/Files Setup")
        check(sysop.row(13)[29:35] == "C:\\IM\\", "InterMail path shown: %r" % sysop.row(13))
        # The first key replaces the whole value.
        sysop.keys("Enter")
        sysop.type("D:\\FIDO\\IM\\")
        sysop.keys("Enter")
        sysop.wait_row(13, "D:\\FIDO\\IM\\ ")
        # The second field: End keeps the text; Backspace takes the last
        # character, the number goes in its place.
        sysop.keys("Down")
        sysop.wait_row(25, "The path and filename to the DORINFO file you want to use")
        sysop.keys("Enter", "End", "BSpace", "BSpace", "BSpace", "BSpace", "BSpace")
        sysop.type("2.DEF")
        sysop.keys("Enter")
        sysop.wait_row(14, "C:\\BBS\\DORINFO2.DEF")
        sysop.keys("Escape", "Escape")
        sysop.wait_for("Save changes (Y,N)")
        sysop.type("y")
        check(sysop.wait_exit() == 0, "exit code 0")
        data = open(path, "rb").read()
        check(len(data) == 2 * RECORD, "one record more: %d bytes" % len(data))
        check(short_text(data, RECORD + 136) == "D:\\FIDO\\IM\\", "saved InterMail path")
        check(short_text(data, RECORD + 183) == "C:\\BBS\\DORINFO2.DEF", "saved DORINFO path")
        # The reserved fields are carried over unchanged.
        check(data[0:136] == data[RECORD:RECORD + 136], "reserved fields carried over")
        check(struct.unpack("<i", data[51:55]) == struct.unpack("<i", data[RECORD + 51:RECORD + 55]),
              "reserved number carried over")
    finally:
        sysop.close()
        shutil.rmtree(work, ignore_errors=True)


def test_editor_keys_as_a_terminal_sends_them():
    """Home, End, Ins, Del, Backspace, Ctrl-W, Ctrl-X and Esc in the field editor."""
    work = tempfile.mkdtemp(prefix="wendset-bb-")
    path = os.path.join(work, "KEYS.CFG")
    sysop = Sysop([WENDSET, path], cwd=work)
    try:
        sysop.wait_for("Write setup file")
        sysop.keys("Right", "Enter")
        sysop.wait_for("Pathnames/Files Setup")
        sysop.keys("Enter", "End")
        sysop.type(" abc def")
        sysop.keys("C-w")  # the word and the blank before it
        sysop.wait_row(13, "C:\\IM\\ abc\u2591")
        sysop.keys("Home", "DC", "IC")  # overwrite mode: X takes the place of ":"
        sysop.type("X")
        sysop.keys("IC", "Home")  # insert mode again
        sysop.type("D")
        sysop.keys("End", "BSpace")
        sysop.wait_row(13, "DX\\IM\\ ab\u2591")
        sysop.keys("Enter")
        sysop.wait_row(13, "DX\\IM\\ ab ")
        # Ctrl-X empties the field; Esc keeps the value as it was.
        sysop.keys("Enter", "C-x")
        sysop.wait_row(13, "\u2591" * 40)
        sysop.type("Q")
        sysop.keys("Escape")
        sysop.wait_row(13, "DX\\IM\\ ab ")
        sysop.keys("Escape", "Escape")
        sysop.wait_for("Save changes (Y,N)")
        sysop.type("y")
        check(sysop.wait_exit() == 0, "exit code 0")
        data = open(path, "rb").read()
        check(short_text(data, RECORD + 136) == "DX\\IM\\ ab",
              "saved: %r" % data[RECORD + 136:RECORD + 150])
    finally:
        sysop.close()
        shutil.rmtree(work, ignore_errors=True)


def test_alt_x_in_the_file_menu_does_nothing():
    # Alt-X comes from the terminal as Esc and x; Esc would run the exit
    # check and leave at once. On a PC Alt-X is a key wendset ignores.
    work = tempfile.mkdtemp(prefix="wendset-bb-")
    sysop = Sysop([WENDSET], cwd=work)
    try:
        sysop.wait_for("Write setup file")
        sysop.keys("Down")
        sysop.wait_row(25, "Exit Wendle setup")
        before = sysop.text()
        for key in ("M-x", "M-X", "M-h", "M-p", "C-Down", "M-Up", "S-F1"):
            sysop.keys(key)
        time.sleep(0.5)
        check(sysop.exited() is None, "wendset left on a modified key")
        check(sysop.text() == before, "the menu changed:\n" + sysop.text())
        # A lone Esc is still Esc.
        sysop.keys("Escape")
        check(sysop.wait_exit() == 0, "exit code 0 after Esc")
    finally:
        sysop.close()
        shutil.rmtree(work, ignore_errors=True)


def test_fatal_error_when_screen_memory_is_short():
    work = tempfile.mkdtemp(prefix="wendset-bb-")
    sysop = Sysop([WENDSET, "--screen-memory=100"], cwd=work)
    try:
        check(sysop.wait_exit() == 10, "exit code 10")
        # The message stays on the sysop's screen after the program ends, as on DOS.
        sysop.wait_for("!  Fatal Error!  EC:32767")
        # The background copy is taken before the setup file is looked at.
        check(not os.path.exists(os.path.join(work, "WENDLE.CFG")), "no setup file made")
    finally:
        sysop.close()
        shutil.rmtree(work, ignore_errors=True)


def test_the_door_uses_the_paths_wendset_saved():
    demo = Demo()
    # InterMail lives somewhere else than the default: the sysop says so in wendset.
    os.rename(demo.im, os.path.join(demo.dir, "C", "MAILER"))
    cfg = os.path.join(demo.dir, "NEW.CFG")
    sysop = Sysop([WENDSET, cfg, demo.drive], cwd=demo.dir)
    try:
        sysop.wait_for("Write setup file")
        sysop.keys("Right", "Enter")
        sysop.wait_for("Pathnames/Files Setup")
        sysop.keys("Enter")
        sysop.type("C:\\MAILER")
        sysop.keys("Enter")
        sysop.wait_row(13, "C:\\MAILER ")
        # Esc alone (Esc with a key in one burst is Alt with that key), then
        # the File menu's Write setup file.
        sysop.keys("Escape")
        sysop.wait_row(25, "Set the pathnames and filenames")
        sysop.keys("Left", "Enter")
        sysop.wait_for("Your setup file has been updated")
        sysop.keys("x")
        sysop.wait_row(25, "Write the SETUP file to disk")
        sysop.keys("Escape")
        check(sysop.wait_exit() == 0, "wendset exit code 0")
    finally:
        sysop.close()
    door = Sysop([WENDLE, demo.drive, cfg, "LOCAL", "ANSI"])
    try:
        door.wait_for("[Pause]", timeout=15)
        door.type(" ")
        door.wait_for("Please Enter Your Choice:")
        door.type("i")
        door.wait_for("From: ")
        for _ in range(50):  # a key at every page until the menu is back
            if "Please Enter Your Choice:" in door.text():
                break
            door.type(" ")
            time.sleep(0.2)
        door.wait_for("Please Enter Your Choice:")
        door.type("q")
        check(door.wait_exit(5) == 0, "the door ran on the saved setup")
    finally:
        door.close()
        demo.close()


def test_a_failed_save_on_a_full_disk_stays_on_the_screen():
    # A file size limit gives the write the same error as a full disk (EFBIG,
    # disk write error 101) without a small file system of its own.
    for to_terminal in (False, True):
        work = tempfile.mkdtemp(prefix="wendset-bb-")
        path = os.path.join(work, "WENDLE.CFG")
        sysop = Sysop([WENDSET, path], cwd=work)
        try:
            sysop.wait_for("Write setup file")
            sysop.keys("Escape")
            check(sysop.wait_exit() == 0, "fresh setup file made")
        finally:
            sysop.close()
        check(os.path.getsize(path) == RECORD, "one record to start with")
        sysop = Sysop(["prlimit", "--fsize=%d" % (RECORD + 100), WENDSET, path], cwd=work,
                      stderr_to_terminal=to_terminal)
        try:
            sysop.wait_for("Write setup file")
            sysop.keys("Enter")  # File menu, Write setup file
            check(sysop.wait_exit() == 101, "exit code 101")
            time.sleep(0.2)
            screen = sysop.text()
            # The save was cut back to the last whole record.
            check(os.path.getsize(path) == RECORD, "file cut back: %d" % os.path.getsize(path))
            words = "(disk write error)"
            if to_terminal:
                # The copy on standard error comes below the final picture,
                # with the error's meaning in words.
                lines = [l for l in screen.split("\n") if "Runtime error 101 at " in l]
                check(any(words in l for l in lines), "report on the terminal:\n" + screen)
            else:
                # The picture fills the pane without scrolling: the report on
                # row 1, the picture's last row on row 25.
                check(sysop.row(1).startswith("Runtime error 101 at "),
                      "report on row 1: %r\n%s" % (sysop.row(1), screen))
                check(sysop.row(24).startswith("\u2500" * 80), "row 24 kept: %r" % sysop.row(24))
                err = sysop.stderr()
                check(err.startswith("Runtime error 101 at ") and err.endswith(words + "\n"),
                      "standard error: %r" % err)
        finally:
            sysop.close()
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main([test_fresh_file_menus_and_exit, test_edit_both_paths_and_save_at_the_prompt,
          test_editor_keys_as_a_terminal_sends_them, test_alt_x_in_the_file_menu_does_nothing,
          test_fatal_error_when_screen_memory_is_short,
          test_the_door_uses_the_paths_wendset_saved,
          test_a_failed_save_on_a_full_disk_stays_on_the_screen])
