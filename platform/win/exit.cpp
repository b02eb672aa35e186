// The Windows side of the way out (platform/pc/program/exit.cpp): the run-time
// error report goes to standard error (below the final picture when that is
// the console), and the process ends at once.
#include <windows.h>

#include <cstdio>

#include "platform/pc/program/program.h"

namespace host::exiting {

void Withdraw(int /*code*/) {
  // No sysop socket to take back: the console window was the sysop's.
}

void WriteReport(const std::string& report) {
  // Below the final picture, on a line of its own, when standard error is
  // the console.
  DWORD mode = 0;
  if (ConsoleLeftOpenLine() && GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode))
    std::fputs("\r\n", stderr);
  std::fputs(report.c_str(), stderr);
}

void EndProcess(int code) {
  ExitProcess(static_cast<UINT>(code));
}

}  // namespace host::exiting
