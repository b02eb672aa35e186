// The Windows side of the way out (platform/pc/program/exit.cpp): the run-time error
// report goes to standard error, and the process ends at once.
#include <windows.h>

#include <cstdio>

#include "platform/pc/program/program.h"

namespace host::exiting {

void Withdraw(int /*code*/) {
  // No sysop socket to take back: the console window was the sysop's.
}

void WriteReport(const std::string& report) {
  std::fputs(report.c_str(), stderr);
}

void EndProcess(int code) {
  ExitProcess(static_cast<UINT>(code));
}

}  // namespace host::exiting
