// The one way out of the program, on every system: the lines send what they
// hold and give their devices back, the sysop's screen is put back, and the
// process ends with the exit code. Under the test machine the way out leads
// back into testmachine::Run instead. How the process ends, and what else
// goes, is each system's (exiting:: in dosfiles/dosfiles.h).
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/pc/program/program.h"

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
  if (TestMode) {
    FlushLines();
    ExitCode = code;
    if (ExitJump != nullptr) std::longjmp(*ExitJump, 1);
    std::fputs("host::Exit under the test machine outside testmachine::Run\n", stderr);
    std::abort();
  }
  // A way out taken again from within the way out (a line that fails while
  // it is flushed) just ends the process.
  static thread_local bool leaving = false;
  if (leaving) exiting::EndProcess(code);
  leaving = true;
  // Held until the process ends, so that a signal or console event arriving
  // now does not put the screen back a second time underneath us.
  ExitLock().lock();
  FlushLines();
  CloseLines();
  exiting::Withdraw(code);
  RestoreConsole();
  std::fflush(stdout);
  if (!ExitReport.empty()) exiting::WriteReport(ExitReport);
  std::fflush(stderr);
  exiting::EndProcess(code);
}

}  // namespace host
