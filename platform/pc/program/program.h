// What the pieces of the Linux platform share among themselves: the machine
// pump, idle waiting, the clock, and the one way out. Not seen by the core.
#pragma once

#include <cstdint>
#include <string>

#include "platform/pc/machine/wait.h"

namespace host {

// True under the test machine: virtual clock, headless screen, scripted keys,
// in-memory lines, and program exit returns to the test.
extern bool TestMode;

// --- the emulated PC (machine/, lines/) ---------------------------------------
// Moves what the lines have received into the UARTs and delivers pending
// interrupts that are allowed. Called at every port access and idle poll.
void PumpMachine();
// What an idle wait should wake on (lines with a caller, and the wake of a
// hang-up request).
int LineWaitHandles(WaitHandle* handles, int max);
// Whether the machine has serial port n (0-3) of its own (a COM port without
// a line given uses it). Each system's files answer it.
bool SerialPortPresent(int index);
// Sends every byte the lines hold buffered; called before waiting and at exit.
void FlushLines();
// SIGHUP: every line with a caller loses its carrier, as a modem drops it.
// Returns false when no line had a caller (the program then just ends).
bool HangUpLines();
// Gives every line's host resources back (terminal settings of serial devices...).
void CloseLines();
// The program polled for a key: whatever it reads from the ports meanwhile is
// no port wait of its own (IdlePoll sees to the sleeping then).
void KeyPolled();
// The program waits on a port (for the transmitter, CTS or XON): sleeps at
// most timeoutMs on the lines, serving the sysop socket meanwhile. True when
// a line has something.
bool WaitOnPorts(int timeoutMs);

// --- the console (console.cpp) ---------------------------------------------------
// A program waits for a key and found none (CrtIdle). After a run of such
// passes the host sleeps on the keyboard and the lines (or, in test mode,
// lets virtual time pass), so a waiting program costs next to no CPU. A key
// poll alone (CrtKeyPressed) never sleeps: the program goes on at once.
void IdlePoll();
// The program did more than poll (it took a byte from its receive ring, an
// interrupt came): the key polls that follow start a new idle run, so that
// draining type-ahead does not sleep once per byte.
void NoteProgress();
// Puts the sysop's terminal back as it was found.
void RestoreConsole();
// The final picture that RestoreConsole left in the terminal filled it and
// ends without a line end: what is written to the terminal next starts a line.
bool ConsoleLeftOpenLine();

// --- start-up (start.cpp, options.cpp, main) -------------------------------------------------
enum class Program { Wendle, Wendset };
// Takes the host options (--drive=X:DIR, --comN=LINE, ...) out of the command
// line, keeps the positional arguments for DosArg, sets up the console and the
// lines and the signal handlers. Prints a usage error and exits 1 on a bad
// option; --help (-h) and --version print to standard output and exit 0.
void Start(int argc, char** argv, Program program = Program::Wendle);

// What start-up left for the door's own start-up to ask (callerline.cpp,
// the door's main):
// The COM port of the first --comN=LINE given, 0 when none was.
int GivenComPort();
// --dropfile=PATH as given ("" when not); --node=N (0 when not given).
const std::string& DropFileOption();
uint16_t NodeOption();
// A door started without a line of its own binds the sysop's terminal only
// when the door information file has told where the caller is: on
// standard input and output (lineOnStdio: the terminal is then /dev/tty, or
// none) or elsewhere (the terminal is standard input and output). Binds it
// at once when start-up did already, or when called again; the first
// drawing of the screen binds it as if lineOnStdio were false.
void BindConsole(bool lineOnStdio);

// --- clock and program end (clock.cpp, exit.cpp) ----------------------------------------
// Local time in milliseconds since the epoch (virtual in test mode).
int64_t NowMilliseconds();
// A clock for lengths of time, which no setting of the time moves (the
// virtual clock in test mode).
int64_t ElapsedMilliseconds();
// Sleeps (or advances the virtual clock).
void SleepMilliseconds(uint32_t ms);
// The system's own clock and sleep, outside the test machine: milliseconds
// since the epoch, and a sleep that a signal does not cut short.
int64_t SystemMilliseconds();
void SystemSleep(uint32_t ms);
// Flushes the lines, restores the console and ends the program (in test mode:
// returns to the test machine's Run).
[[noreturn]] void Exit(int code);

}  // namespace host
