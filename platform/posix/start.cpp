// The Linux side of both programs' start-up (platform/pc/program/start.cpp): the
// words of the usage texts, the signals, and the sysop's console on the terminal or
// offered on the sysop socket.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/pc/lines/lines.h"
#include "platform/pc/machine/machine.h"
#include "platform/pc/program/program.h"
#include "platform/pc/screen/screen.h"
#include "platform/posix/lines.h"
#include "platform/posix/sysop_socket.h"

namespace host {

namespace {

// The Linux words of the --help texts.
constexpr char kNode[] =
    "  --node=N               the node the BBS runs the door on (the sysop socket's\n"
    "                         name; in a --dropfile directory node N's DORINFO file\n"
    "                         by any BBS's naming, never another node's)\n";
constexpr char kLinesAfter[] =
    "  fd:N                     a connected socket or tty the BBS hands down on descriptor N\n"
    "  telnet-fd:N              a connected socket that still speaks telnet (WWIV's)\n"
    "  stdio                    standard input and output (the sysop's screen on /dev/tty)\n"
    "  /dev/...                 a serial port with its modem lines\n";
constexpr char kLaunch[] =
    "Without --comN the caller's line is what DOOR32.SYS says (comm type 2: the\n"
    "socket on the descriptor of line 2, or standard input and output when that\n"
    "is 0, -1 or no socket; comm type 1: the tty on that descriptor; comm type\n"
    "0: standard input and output unless that is the sysop's own terminal, else\n"
    "the telnet socket of line 2, else a local session), or for DOOR.SYS's COMn:\n"
    "and DORINFO's COMn the serial port /dev/ttyS<n-1> (Linux BBSes write COM1\n"
    "for a telnet caller: give --com1 then). A --comN given wins.\n"
    "\n"
    "Launched by a Linux BBS (wendle: its full path, /usr/local/bin/wendle or\n"
    "/usr/bin/wendle from the package; /srv/bbs: WENDLE.CFG and drive C:):\n"
    "  Synchronet  Native Executable Yes, I/O Method Socket or Standard, drop file\n"
    "              DOOR32.SYS:\n"
    "    wendle --drive=C:/srv/bbs/C /srv/bbs/WENDLE.CFG --dropfile=%f\n"
    "  Mystic      menu command D3 (DOOR32.SYS):\n"
    "    wendle --drive=C:/srv/bbs/C /srv/bbs/WENDLE.CFG --dropfile=%P --node=%3\n"
    "  ENiGMA 1/2  abracadabra, dropFileType DOOR32, io stdio, args:\n"
    "    wendle --drive=C:/srv/bbs/C /srv/bbs/WENDLE.CFG --dropfile={dropFilePath}\n"
    "      --node={node}\n"
    "    io socket: the same and --com1=tcp-connect:127.0.0.1:{srvPort} --headless\n"
    "  WWIV        //CHEDIT, Exec Mode DOOR32 (Socket):\n"
    "    wendle --drive=C:/srv/bbs/C /srv/bbs/WENDLE.CFG --dropfile=%E\n"
    "      --com1=telnet-fd:%H --node=%N --headless\n"
    "    Exec Mode STDIO: the same without --com1 and --headless\n";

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
    sysop::WithdrawName();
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
  int n = -1;
  bool telnet = false;
  if (!pc::ParseDescriptorLine(line, n, telnet) || n < 0) return false;
  return n == STDIN_FILENO || n == STDOUT_FILENO || SameFile(n, STDIN_FILENO) ||
         SameFile(n, STDOUT_FILENO);
}

// The console binding that waits for the door information file.
bool gConsolePending = false;
// A caller's line is on standard input and output.
bool gLineOnStdio = false;

void BindConsoleNow(console::ConsoleMode mode) {
  gConsolePending = false;
  console::Start(mode);
  if (sysop::Available()) {
    const HostOptions& options = GivenHostOptions();
    sysop::Offer(options.SysopSocketGiven, options.SysopSocket,
                 console::Mode() != console::ConsoleMode::Headless);
  }
}

}  // namespace

void BindConsole(bool lineOnStdio) {
  gLineOnStdio = gLineOnStdio || lineOnStdio;
  if (!gConsolePending) return;
  BindConsoleNow(lineOnStdio ? console::ConsoleMode::TerminalTty
                             : console::ConsoleMode::TerminalStdio);
}

namespace start {

bool Refused(const std::vector<std::string>& /*args*/, std::string& /*error*/) {
  return false;
}

bool Refused(const HostOptions& options, std::string& error) {
  if (!options.SysopSocketGiven || sysop::Available()) return false;
  error = "unknown option --sysop-socket=" + options.SysopSocket;
  return true;
}

const HelpWords& TheHelpWords() {
  static const HelpWords words{
      "the host directory DIR",
      "/dev/ttyS<N-1>",
      "no terminal",
      kNode,
      sysop::AttachHelp(),  // the sysop's side of a door without a terminal
      "",
      kLinesAfter,
      kLaunch,
      true};
  return words;
}

void CatchEvents() {
  StartSignalWatch();
}

bool LineOnConsole(const std::string& line) {
  const bool onStdio = LineIsStdio(line);
  gLineOnStdio = gLineOnStdio || onStdio;
  return onStdio;
}

bool StderrIsLog() {
  if (fcntl(STDERR_FILENO, F_GETFD) < 0) return false;
  return !gLineOnStdio ||
         (!SameFile(STDERR_FILENO, STDIN_FILENO) && !SameFile(STDERR_FILENO, STDOUT_FILENO));
}

void StartConsole(Program program, const HostOptions& options, bool lineOnConsole) {
  // The door without a line of its own learns from the door information
  // file whether the caller is on standard input and output: the terminal
  // waits until then (or until the first drawing).
  if (program == Program::Wendle && !options.Headless && options.Coms.empty()) {
    gConsolePending = true;
    console::StartLater([] { BindConsole(false); });
    return;
  }
  BindConsoleNow(options.Headless ? console::ConsoleMode::Headless
                 : lineOnConsole  ? console::ConsoleMode::TerminalTty
                                  : console::ConsoleMode::TerminalStdio);
}

}  // namespace start

}  // namespace host
