// The Windows side of both programs' start-up (platform/pc/program/start.cpp): the
// words of the usage texts, the console window as the sysop's screen, and the console's
// events (Ctrl-Break, the window closed, logoff, shutdown).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/pc/lines/lines.h"
#include "platform/pc/machine/machine.h"
#include "platform/pc/program/program.h"
#include "platform/pc/screen/screen.h"
#include "platform/win/win.h"

namespace host {

namespace {

// The Windows words of the --help texts.
constexpr char kNode[] =
    "  --node=N               the node the BBS runs the door on (DORINFO<N>.DEF first\n"
    "                         in a --dropfile directory)\n";
constexpr char kLinesBefore[] =
    "  socket:HANDLE            a connected socket the BBS hands down (DOOR32.SYS line 2)\n";
constexpr char kLinesAfter[] = "  \\\\.\\COMn                 a serial port with its modem lines\n";
constexpr char kLaunch[] =
    "Without --comN the caller's line is what DOOR32.SYS says (comm type 2: the\n"
    "socket whose handle is on line 2, inherited from the BBS; comm type 1: the\n"
    "open COM port of that handle; comm type 0: a local session), or for DOOR.SYS's\n"
    "COMn: and DORINFO's COMn the serial port \\\\.\\COMn. A --comN given wins.\n"
    "\n"
    "Launched by a Windows BBS (C:\\WENDLE: the program and WENDLE.CFG):\n"
    "  a DOOR32 door:  C:\\WENDLE\\wendle.exe C:\\WENDLE\\WENDLE.CFG --dropfile=PATH\n"
    "  PATH: the node's DOOR32.SYS or its directory, as the BBS names it on the\n"
    "  door's command line; or the socket's handle itself: --com1=socket:HANDLE\n";

// What a Linux-only host option is told on Windows.
constexpr char kNoSysopSocket[] =
    "--sysop-socket is not on Windows: the door's console window is the sysop's screen";

constexpr char kNoAttach[] =
    "--attach is not on Windows: the door's console window is the sysop's screen";

// As a signal's number ends a Linux program (128 + SIGINT, SIGHUP).
constexpr int kInterruptedExit = 128 + 2;
constexpr int kHungUpExit = 128 + 1;
// Windows ends a process this long after the window is closed; the door
// ends by itself well before.
constexpr DWORD kCloseGraceMs = 4000;

// The console's events come on a thread of their own. The window closed
// (or the user logs off, Windows shuts down): every line with a caller
// loses its carrier, as with a hang-up, and the door ends by itself; with
// no caller, and on Ctrl-Break (and Ctrl-C when it is no key), the lines'
// and the console's settings go back and the program ends.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event == CTRL_C_EVENT && console::CtrlCAsKey()) return TRUE;
  const bool closing =
      event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
  if (closing && HangUpLines()) {
    Sleep(kCloseGraceMs);  // the door's own way out ends the process meanwhile
  }
  ExitLock().lock();  // not while the program is on its own way out
  CloseLines();
  RestoreConsole();
  ExitProcess(closing ? kHungUpExit : kInterruptedExit);
}

}  // namespace

void BindConsole(bool /*lineOnStdio*/) {
  // The console window is never the caller's line: it was bound at start-up.
}

namespace start {

bool Refused(const std::vector<std::string>& args, std::string& error) {
  for (const std::string& a : args) {
    if (a == "--attach") {
      error = kNoAttach;
      return true;
    }
  }
  return false;
}

bool Refused(const HostOptions& options, std::string& error) {
  if (!options.SysopSocketGiven) return false;
  error = kNoSysopSocket;
  return true;
}

const HelpWords& TheHelpWords() {
  static const HelpWords words{"the directory DIR (default: Windows' own X:)",
                               "\\\\.\\COM<N>",
                               "no console window",
                               kNode,
                               "",
                               kLinesBefore,
                               kLinesAfter,
                               kLaunch,
                               false};
  return words;
}

void CatchEvents() {
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool LineOnConsole(const std::string& /*line*/) {
  return false;
}

bool StderrIsLog() {
  return true;  // the caller's line is a socket or COM port, never standard error
}

void StartConsole(Program /*program*/, const HostOptions& options, bool /*lineOnConsole*/) {
  console::Start(options.Headless ? console::ConsoleMode::Headless
                                  : console::ConsoleMode::TerminalStdio);
}

}  // namespace start

}  // namespace host
