// What the pieces of each system's platform share among themselves: the machine
// pump, idle waiting, the clock, and the one way out. Not seen by the core.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/pc/lines/lines.h"
#include "platform/pc/machine/machine.h"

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
// The program's --help text on standard output (help.cpp).
void WriteHelp(Program program);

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
// The system's monotonic clock, which no setting of the time moves and the
// test machine's virtual clock does not either (each system's clock.cpp).
int64_t MonotonicMicroseconds();
inline int64_t MonotonicMilliseconds() {
  return MonotonicMicroseconds() / 1000;
}
// Sleeps (or advances the virtual clock).
void SleepMilliseconds(uint32_t ms);
// The system's own clock and sleep, outside the test machine: milliseconds
// since the epoch, and a sleep that a signal does not cut short.
int64_t SystemMilliseconds();
void SystemSleep(uint32_t ms);
// Flushes the lines, restores the console and ends the program (in test mode:
// returns to the test machine's Run).
[[noreturn]] void Exit(int code);

// --- program end (test mode) ----------------------------------------------------------
// Set by testmachine::Run; host::Exit jumps here with the exit code kept in
// ExitCode (kStarvedExit for a starved program).
inline constexpr int kStarvedExit = -2;
extern std::jmp_buf* ExitJump;
extern int ExitCode;
// What the program wrote to standard error, in test mode.
extern std::string ErrorText;
// The run-time error report's copy for standard error, outside test mode:
// host::Exit writes it once the sysop's terminal is restored.
extern std::string ExitReport;
// The meaning in words of a run-time error number the programs can give
// ("disk write error" for 101); nullptr for any other number.
inline constexpr uint16_t kRunErrorInvalidPointer = 204;
const char* RunErrorMeaning(uint16_t code);
// Taken by host::Exit and by the signal watcher: the process ends once.
std::mutex& ExitLock();

// --- host options ---------------------------------------------------------------------
struct ComOption {
  uint8_t Com;  // 1-4
  std::string Line;
};
struct HostOptions {
  std::vector<std::pair<char, std::string>> Drives;
  std::vector<ComOption> Coms;
  bool ScreenMemoryGiven = false;
  uint32_t ScreenMemory = 0;
  bool Headless = false;
  pc::CallerCharset CallerCharset = pc::CallerCharset::Cp437;
  bool Help = false;     // --help or -h given: nothing else is looked at
  bool Version = false;  // --version given (and no --help)
  bool SysopSocketGiven = false;
  std::string SysopSocket;    // --sysop-socket=PATH or none
  std::string DropFile;       // --dropfile=PATH: a file, or a directory to look in
  uint16_t Node = 0;          // --node=N (1-65535); 0: not given
  uint32_t StallSeconds = 0;  // --stall-seconds=N (1-86400); 0: not given
  std::vector<std::string> Positional;
};
// Takes the host options (every argument that begins with "--") out of the
// arguments. false with a one-line message naming the option when one is
// unknown or its value is bad.
bool ParseHostOptions(const std::vector<std::string>& args, HostOptions& options,
                      std::string& error);
// A whole decimal number of 32 bits (the digits only).
bool ParseUnsigned(const std::string& text, uint32_t& value);
// The host options given at start-up.
const HostOptions& GivenHostOptions();

// Each system's part of the start-up (platform/pc/program/start.cpp).
namespace start {
// An argument the system refuses before the options are read, and options
// it refuses once read: true with the message.
bool Refused(const std::vector<std::string>& args, std::string& error);
bool Refused(const HostOptions& options, std::string& error);
// The words of the --help texts (platform/pc/program/help.cpp) that are the
// system's own.
struct HelpWords {
  const char* Directory;    // what --drive=X:DIR maps X: to
  const char* DefaultLine;  // COM N's line without --comN
  const char* NoScreen;     // what --headless goes without
  const char* Node;         // the --node=N lines
  const char* SysopSide;    // after the host options: the sysop's side, or ""
  const char* LinesBefore;  // the system's line forms before the network forms,
  const char* LinesAfter;   // and after them
  const char* Launch;       // the caller's line without --comN, and the BBSes' recipes
  bool ManualPages;         // "See wendle(1)." at the end
};
const HelpWords& TheHelpWords();
// The words of NoCarrierAdvice for COM `comPort` (one the door information
// file named, no --comN given): how to give the door its caller's line.
std::string NoCarrierWords(uint16_t comPort);
// The signals or console events that end the program or hang up are taken
// from now on.
void CatchEvents();
// The caller's line is on the program's own terminal.
bool LineOnConsole(const std::string& line);
// The sysop's screen starts (or is set to start later).
void StartConsole(Program program, const HostOptions& options, bool lineOnConsole);
// The door information file's path as given, made absolute where the
// system needs it so.
std::string Absolute(const std::string& path);
// The names in a directory, and the directory as the start of a path in it
// (with its separator).
std::vector<std::string> DirectoryNames(const std::string& directory);
std::string DirectoryPrefix(const std::string& directory);
// Standard error may take the door's messages for the BBS's log: it is not
// the caller's line (a pty the BBS runs the door on is both).
bool StderrIsLog();
}  // namespace start

// Each system's part of the way out (platform/pc/program/exit.cpp).
namespace exiting {
// What the system takes back besides the lines and the console.
void Withdraw(int code);
// The run-time error report, after the console is put back.
void WriteReport(const std::string& report);
// Ends the process at once with the exit code.
[[noreturn]] void EndProcess(int code);
}  // namespace exiting

}  // namespace host
