// The one way out of the program on Windows: the lines send what they hold
// and close, the console is put back, and the process ends with the exit
// code.
#include <windows.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/pc/dos_internal.h"
#include "platform/pc/host.h"

namespace host {

bool TestMode = false;
std::jmp_buf* ExitJump = nullptr;
int ExitCode = 0;
std::string ErrorText;
std::string ExitReport;

std::mutex& ExitLock() {
  static std::mutex lock;
  return lock;
}

void Exit(int code) {
  // A way out taken again from within the way out (a line that fails while
  // it is flushed) just ends the process.
  static thread_local bool leaving = false;
  if (leaving) ExitProcess(static_cast<UINT>(code));
  leaving = true;
  // Held until the process ends, so that a console event arriving now does
  // not put the console back a second time underneath us.
  ExitLock().lock();
  FlushLines();
  CloseLines();
  RestoreConsole();
  std::fflush(stdout);
  if (!ExitReport.empty()) std::fputs(ExitReport.c_str(), stderr);
  std::fflush(stderr);
  ExitProcess(static_cast<UINT>(code));
}

}  // namespace host
