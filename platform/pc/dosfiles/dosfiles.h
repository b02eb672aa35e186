// What the DOS part of the Linux platform shares with the rest of the host:
// the command line the program sees, drive mappings, the DOS version and
// country case map, path resolution, the virtual clock of the test machine
// and the jump back into it when the program ends.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos.h"
#include "platform/pc/lines/charset.h"
#include "platform/pc/program/program.h"

namespace host {

// --- command line ------------------------------------------------------------
// The positional arguments (host options already taken out).
void SetPositionalArgs(const std::vector<std::string>& args);

// --- drives --------------------------------------------------------------------
// Drive letter (any case) -> host directory. An unmapped drive does not exist.
void MapDrive(char letter, const std::string& directory);
void ClearDriveMappings();

// Resolves a DOS path (or a host path starting with "/") to a host path.
// Each component is matched against the real directory entries without regard
// to letter case (an exact match wins). When the last component does not
// exist, it is kept as given (for creating) and the result is kDosFileNotFound;
// a missing directory on the way gives kDosPathNotFound. 0 when the whole
// path exists.
uint16_t ResolveDosPath(std::string_view dosPath, std::string& hostPath);

// --- the system's files (platform/posix/files.cpp, platform/win/files.cpp) -------------------
// What the DOS handles of platform/pc/dosfiles/dosfiles.cpp stand on. Every call answers
// with a DOS error number (0: done), as the system's error maps to it.
using HostFile = intptr_t;  // a descriptor or a HANDLE
inline constexpr HostFile kNoHostFile = -1;
bool IsDirectory(const std::string& path);
// An entry that is neither a directory nor a regular file: a FIFO, a device,
// a socket (which a program reading files could wait on for ever).
bool IsSpecialFile(const std::string& path);
// Opens an existing file (not a directory) for what mode allows.
uint16_t HostOpen(const std::string& path, DosOpenMode mode, HostFile& file);
// Creates a file or empties one, for reading and writing.
uint16_t HostCreate(const std::string& path, HostFile& file);
// Reads count bytes, fewer only at the end of the file.
uint16_t HostRead(HostFile file, void* buffer, size_t count, size_t& got);
// Reads what one read gives (at most count; 0 at the end).
uint16_t HostReadSome(HostFile file, void* buffer, size_t count, size_t& got);
uint16_t HostWrite(HostFile file, const void* buffer, size_t count);
uint16_t HostSeek(HostFile file, int64_t position);  // from the start
uint16_t HostSkip(HostFile file, int64_t delta);     // from the current position
uint16_t HostTell(HostFile file, int64_t& position);
uint16_t HostSize(HostFile file, int64_t& size);
uint16_t HostTruncate(HostFile file);  // at the current position
uint16_t HostCommit(HostFile file);    // to the disk
uint16_t HostClose(HostFile file);
// found: an entry of the host directory matches (directories only when
// wantDirs).
uint16_t FindInDirectory(const std::string& directory,
                         const std::function<bool(std::string_view)>& match, bool wantDirs,
                         bool& found);

// --- the calendar -----------------------------------------------------------------------------
struct Calendar {
  uint16_t Year;
  uint8_t Month, Day, DayOfWeek;  // DayOfWeek: 0 Sunday
  uint8_t Hour, Minute, Second;
};
// Milliseconds since the epoch in the system's local time zone (the
// system's own), and as they stand (the test machine's clock is local).
void LocalCalendar(int64_t milliseconds, Calendar& calendar);
void CalendarOfEpoch(int64_t milliseconds, Calendar& calendar);

// --- version and country ---------------------------------------------------------
void SetDosMajorVersion(uint8_t major);
// nullptr: DOS has no case-map routine (as on Linux).
void SetCaseMapRoutine(uint8_t (*routine)(uint8_t));

// Closes every file the program left open (between test runs).
void CloseAllDosFiles();

// --- virtual clock (test mode) ------------------------------------------------------
void SetVirtualClock(int64_t milliseconds);
void AdvanceVirtualClock(uint32_t milliseconds);
int64_t VirtualClock();
// Run by SleepMilliseconds once the virtual clock reaches TimedActionAt.
extern std::function<void()> TimedAction;
extern int64_t TimedActionAt;
// Called by the test machine's key script whenever the program takes a key,
// and asked by SleepMilliseconds whether the program starves.
void NoteKeyRead();
// Start of a test run: the starvation watch counts from here.
void NoteRunStart();
// The test machine's answer to "are all scripted keys taken?".
extern bool (*ScriptEmpty)();

// --- program end (test mode) ----------------------------------------------------------
// Set by testmachine::Run; host::Exit jumps here with the exit code kept in
// ExitCode (kStarved for a starved program).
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
// Whether the host directory exists (each system's files answer it).
bool DirectoryExists(const std::string& directory);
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
// The program's --help text on standard output.
void WriteHelp(Program program);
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
