// Start-up of both programs on Linux: the host options are taken out of the
// command line (the rest are the program's own arguments), the drives are
// mapped, the COM ports are plugged into their lines, the sysop's console is
// started and the signals are set up.
//
// Host options, all beginning with "--":
//   --drive=X:DIR          DOS drive X: is the host directory DIR
//   --comN=LINE            COM port N (1-4) is plugged into LINE
//   --screen-memory=BYTES  memory the screen kit may hand out for saved screens
//   --headless             no terminal: the screen lives in memory
// An unknown option or a bad value ends the program with a one-line message
// on standard error and exit code 1 before anything else is touched.
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/host/console_internal.h"
#include "platform/host/dos_internal.h"
#include "platform/host/host.h"
#include "platform/host/lines.h"
#include "platform/host/pc_internal.h"

namespace host {

bool TestMode = false;

namespace {

bool StartsWith(const std::string& s, const char* prefix) {
  return s.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

bool ParseUnsigned(const std::string& text, uint32_t& value) {
  if (text.empty() || text.size() > 10) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > 0xFFFFFFFFu) return false;
  value = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

bool ParseHostOptions(const std::vector<std::string>& args, HostOptions& options,
                      std::string& error) {
  options = HostOptions();
  for (const std::string& a : args) {
    if (!StartsWith(a, "--")) {
      options.Positional.push_back(a);
      continue;
    }
    if (StartsWith(a, "--drive=")) {
      std::string v = a.substr(8);
      char letter = v.empty() ? 0 : v[0];
      bool isLetter = (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
      if (v.size() < 3 || !isLetter || v[1] != ':') {
        error = "bad value in " + a + " (want --drive=X:DIR)";
        return false;
      }
      std::string dir = v.substr(2);
      struct stat st;
      if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = "no such directory in " + a;
        return false;
      }
      options.Drives.emplace_back(letter, dir);
    } else if (StartsWith(a, "--com") && a.size() > 6 && a[5] >= '1' && a[5] <= '4' &&
               a[6] == '=') {
      if (a.size() == 7) {
        error = "bad value in " + a + " (want --comN=LINE)";
        return false;
      }
      // Every line form is checked before any line is plugged in, so that a
      // bad one touches no socket or device.
      std::string lineError;
      if (!pc::ValidLineForm(a.substr(7), lineError)) {
        error = a + ": " + lineError;
        return false;
      }
      options.Coms.push_back(ComOption{static_cast<uint8_t>(a[5] - '0'), a.substr(7)});
    } else if (StartsWith(a, "--screen-memory=")) {
      if (!ParseUnsigned(a.substr(16), options.ScreenMemory)) {
        error = "bad value in " + a + " (want --screen-memory=BYTES)";
        return false;
      }
      options.ScreenMemoryGiven = true;
    } else if (a == "--headless") {
      options.Headless = true;
    } else {
      error = "unknown option " + a;
      return false;
    }
  }
  return true;
}

namespace {

[[noreturn]] void UsageError(const char* program, const std::string& error) {
  const char* name = program != nullptr ? program : "wendle";
  if (const char* slash = std::strrchr(name, '/')) name = slash + 1;
  std::fprintf(stderr,
               "%s: %s; options: --drive=X:DIR --comN=LINE --screen-memory=BYTES --headless\n",
               name, error.c_str());
  std::exit(1);
}

// The signals are taken by a thread of their own (they are blocked
// everywhere else), so that what they start runs as ordinary code:
// SIGHUP drops the carrier of the lines that have a caller (the door notices
// and ends by itself); with no caller, and on SIGTERM and SIGINT, the serial
// devices' and the terminal's settings are put back and the program ends
// with 128 + the signal. SIGWINCH has the whole screen drawn again.
sigset_t gWatched;

void WatchSignals() {
  for (;;) {
    int sig = 0;
    if (sigwait(&gWatched, &sig) != 0) continue;
    if (sig == SIGHUP && HangUpLines()) continue;
    if (sig == SIGWINCH) {  // the terminal was resized or cleared: draw it all again
      console::Redraw();
      continue;
    }
    ExitLock().lock();  // not while the program is on its own way out
    CloseLines();       // off the main thread: only the devices' settings go back
    RestoreConsole();
    _exit(128 + sig);
  }
}

void StartSignalWatch() {
  signal(SIGPIPE, SIG_IGN);
  // A file size limit (ulimit -f) makes a write fail with EFBIG, a disk
  // write error the programs report and clean up after, instead of ending
  // the process half way through a record.
  signal(SIGXFSZ, SIG_IGN);
  sigemptyset(&gWatched);
  sigaddset(&gWatched, SIGHUP);
  sigaddset(&gWatched, SIGTERM);
  sigaddset(&gWatched, SIGINT);
  sigaddset(&gWatched, SIGWINCH);
  // Before any other thread exists, so that all of them inherit the mask.
  pthread_sigmask(SIG_BLOCK, &gWatched, nullptr);
  std::thread(WatchSignals).detach();
}

bool SameFile(int a, int b) {
  struct stat sa, sb;
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// The caller's line is on standard input or output (then the sysop's screen
// must go elsewhere): stdio, or a descriptor that is the same file.
bool LineIsStdio(const std::string& line) {
  if (line == "stdio") return true;
  if (line.compare(0, 3, "fd:") != 0) return false;
  uint32_t fd = 0;
  if (!ParseUnsigned(line.substr(3), fd) || fd > 0x7FFFFFFF) return false;
  const int n = static_cast<int>(fd);
  return n == STDIN_FILENO || n == STDOUT_FILENO || SameFile(n, STDIN_FILENO) ||
         SameFile(n, STDOUT_FILENO);
}

}  // namespace

void Start(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  const char* program = argc > 0 ? argv[0] : nullptr;
  HostOptions options;
  std::string error;
  if (!ParseHostOptions(args, options, error)) UsageError(program, error);

  StartSignalWatch();
  SetPositionalArgs(options.Positional);
  for (const auto& [letter, dir] : options.Drives) MapDrive(letter, dir);
  bool stdioLine = false;
  for (const ComOption& com : options.Coms) {
    if (!pc::PlugLine(com.Com, com.Line.c_str(), error)) {
      CloseLines();
      UsageError(program, "--com" + std::to_string(com.Com) + "=" + com.Line + ": " + error);
    }
    stdioLine = stdioLine || LineIsStdio(com.Line);
  }
  console::Start(options.Headless ? console::ConsoleMode::Headless
                 : stdioLine      ? console::ConsoleMode::TerminalTty
                                  : console::ConsoleMode::TerminalStdio);
  if (options.ScreenMemoryGiven) console::SetScreenMemory(options.ScreenMemory);
}

}  // namespace host
