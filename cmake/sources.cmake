# The sources of each library and program, listed once for the three builds
# that compile them: the host build (CMakeLists.txt), the Windows programs
# (platform/win) and the DOS programs (platform/dos). Paths are relative to
# the source tree; wendle_sources(VAR LIST...) gives them absolute.
#
# A new source file goes into the list of the library it belongs to here.

# --- the portable core -------------------------------------------------------
# Shared by all three programs: the utilities and the setup record.
set(COMMON_SOURCES
    common/crc32.cpp
    common/utils.cpp
    setup/setupfile.cpp)

# The door: session, menu loop, sysop keys, chat, reports, serial driver.
set(DOOR_SOURCES
    door/chat.cpp
    door/dropfile.cpp
    door/session.cpp
    door/sessionloop.cpp
    door/sysopkeys.cpp
    door/reports/dayindex.cpp
    door/reports/history.cpp
    door/reports/reports.cpp
    doorio/console.cpp
    doorio/fossil.cpp
    doorio/serial.cpp
    doorio/uart.cpp)

# The files of others the programs read and write: InterMail's history and
# last-call records, the setup record, the BBSes' drop files. Freestanding:
# the DOS programs are built from them too.
set(FORMATS_SOURCES
    formats/dropfile.cpp
    formats/historycodec.cpp
    formats/setuprecord.cpp)

# wendset: the setup editor.
set(WENDSET_SOURCES
    setup/editline.cpp
    setup/menu.cpp
    setup/screens.cpp
    setup/wendset.cpp)

# --- the machines ------------------------------------------------------------
# The emulated PC, portable: Linux and Windows run it. One folder a device:
# dosfiles/ DOS handles and text files over each system's host files,
# lines/ what a COM port is plugged into, machine/ the bus, 8259A, UARTs,
# BIOS data and clock, program/ start-up, options, door information and the
# way out, screen/ the screen kit, renderer and key table.
set(PC_SOURCES
    platform/pc/dosfiles/dosfiles.cpp
    platform/pc/lines/charset.cpp
    platform/pc/lines/forms.cpp
    platform/pc/lines/memory.cpp
    platform/pc/lines/paced.cpp
    platform/pc/lines/tcp.cpp
    platform/pc/lines/telnet.cpp
    platform/pc/machine/clock.cpp
    platform/pc/machine/machine.cpp
    platform/pc/machine/serialservice.cpp
    platform/pc/machine/uart.cpp
    platform/pc/program/door_info.cpp
    platform/pc/program/exit.cpp
    platform/pc/program/help.cpp
    platform/pc/program/options.cpp
    platform/pc/program/start.cpp
    platform/pc/screen/keys.cpp
    platform/pc/screen/render.cpp
    platform/pc/screen/screen.cpp)

# Linux: what runs the emulated PC on a POSIX system. The same file names as
# platform/win for the same jobs; attach, lines_buffered, lines_inherited and
# sysop_* are Linux's own.
set(POSIX_SOURCES
    platform/posix/attach.cpp
    platform/posix/callerline.cpp
    platform/posix/clock.cpp
    platform/posix/console.cpp
    platform/posix/exit.cpp
    platform/posix/files.cpp
    platform/posix/lines.cpp
    platform/posix/lines_buffered.cpp
    platform/posix/lines_inherited.cpp
    platform/posix/lines_serial.cpp
    platform/posix/lines_socket.cpp
    platform/posix/start.cpp
    platform/posix/sysop_protocol.cpp
    platform/posix/sysop_socket.cpp
    platform/posix/wait.cpp)
set(POSIX_WENDLE_MAIN platform/posix/main_wendle.cpp)
set(POSIX_WENDSET_MAIN platform/posix/main_wendset.cpp)

# Windows: what runs the emulated PC there.
set(WIN_SOURCES
    platform/win/callerline.cpp
    platform/win/clock.cpp
    platform/win/console.cpp
    platform/win/exit.cpp
    platform/win/files.cpp
    platform/win/lines.cpp
    platform/win/lines_serial.cpp
    platform/win/lines_socket.cpp
    platform/win/start.cpp
    platform/win/wait.cpp
    platform/win/win.cpp)
set(WIN_WENDLE_MAIN platform/win/main_wendle.cpp)
set(WIN_WENDSET_MAIN platform/win/main_wendset.cpp)

# Real-mode DOS. The idle procedures come in two forms: the time slice given
# back (WENDLE.EXE, WENDSET.EXE) and kept (WENDLENI.EXE, for the benchmark).
set(DOS_SOURCES
    platform/dos/bios.cpp
    platform/dos/callerline.cpp
    platform/dos/crt.cpp
    platform/dos/dos.cpp
    platform/dos/keyboard.cpp
    platform/dos/libc.cpp
    platform/dos/memory.cpp
    platform/dos/ports.cpp
    platform/dos/serialservice.cpp
    platform/dos/startup.cpp)
set(DOS_IDLE platform/dos/idle.cpp)
set(DOS_IDLE_OFF platform/dos/idle_off.cpp)
set(DOS_WENDLE_MAIN platform/dos/main_wendle.cpp)
set(DOS_WENDSET_MAIN platform/dos/main_wendset.cpp)

# --- wendfeed ----------------------------------------------------------------
# binkd's own files, read by wendfeed alone: hosted C++.
set(BINKD_FORMATS_SOURCES
    formats/binkd/binkd.cpp
    formats/binkd/binkdlog.cpp)
# binkd's history into InterMail's files; its file layer is each system's.
set(FEED_SOURCES
    feed/convert.cpp
    feed/feed.cpp
    feed/journal.cpp
    feed/logset.cpp
    feed/state.cpp)
set(FEED_POSIX_FILES platform/posix/feed_files.cpp)
set(FEED_WIN_FILES platform/win/feed_files.cpp)
set(FEED_MAIN feed/main.cpp)

# --- tests -------------------------------------------------------------------
# The test machine: the emulated PC with scripted keys, a settable clock and
# in-memory lines (unit tests, fuzz targets, benchmarks).
set(TESTMACHINE_SOURCES tests/support/testmachine.cpp)

set(UNIT_TEST_SOURCES
    tests/common/crc32_test.cpp
    tests/common/utils_test.cpp
    tests/door/chat_test.cpp
    tests/door/dropfile_test.cpp
    tests/door/hostile_texts_test.cpp
    tests/door/reports/dayindex_test.cpp
    tests/door/reports/history_test.cpp
    tests/door/reports/reports_test.cpp
    tests/door/session_test.cpp
    tests/door/sessionloop_test.cpp
    tests/door/sysopkeys_test.cpp
    tests/doorio/console_test.cpp
    tests/doorio/serial_test.cpp
    tests/doorio/uart_test.cpp
    tests/feed/convert_test.cpp
    tests/feed/feed_test.cpp
    tests/feed/logset_test.cpp
    tests/feed/state_test.cpp
    tests/formats/binkd_test.cpp
    tests/formats/binkdlog_test.cpp
    tests/formats/dropfile_test.cpp
    tests/formats/historycodec_test.cpp
    tests/platform/console_test.cpp
    tests/platform/dosfiles_test.cpp
    tests/platform/keys_test.cpp
    tests/platform/lines_charset_test.cpp
    tests/platform/lines_paced_test.cpp
    tests/platform/lines_test.cpp
    tests/platform/machine_test.cpp
    tests/platform/sysop_socket_test.cpp
    tests/platform/wide_types_test.cpp
    tests/setup/editline_test.cpp
    tests/setup/setupfile_test.cpp
    tests/setup/wendset_test.cpp
    tests/support/testmachine_test.cpp)

# The BBS stand-in of the Windows tests (a Windows program).
set(WIN_TESTBBS_SOURCES tests/win/testbbs.cpp)

# libFuzzer targets, one program each (tools/fuzz.sh), each beside its seed
# corpus (corpus/NAME in the target's folder): the file formats' beside their
# tests, the emulated PC's key decoder and telnet beside theirs (tests/platform).
set(FUZZ_SOURCES
    tests/formats/fuzz_binkdlog.cpp
    tests/formats/fuzz_dorinfo.cpp
    tests/formats/fuzz_dropfile.cpp
    tests/formats/fuzz_history.cpp
    tests/formats/fuzz_lastcall.cpp
    tests/formats/fuzz_setupfile.cpp
    tests/platform/fuzz_keys.cpp
    tests/platform/fuzz_telnet.cpp)

# VAR = each LIST's paths under the source tree `root`.
function(wendle_sources var root)
  set(out)
  foreach(list ${ARGN})
    foreach(path ${${list}})
      list(APPEND out ${root}/${path})
    endforeach()
  endforeach()
  set(${var} ${out} PARENT_SCOPE)
endfunction()
