// The one way out of the program: the lines send what they hold and give
// their devices back, the sysop's terminal is restored, and the process ends
// with the exit code. Under the test machine the way out leads back into
// testmachine::Run instead.
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/pc/dos_internal.h"
#include "platform/pc/host.h"
#include "platform/posix/sysop_socket.h"

namespace host {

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
  if (leaving) _exit(code);
  leaving = true;
  // Held until the process ends, so that a signal arriving now does not
  // restore the terminal a second time underneath us.
  ExitLock().lock();
  FlushLines();
  CloseLines();
  sysop::Withdraw(code);
  RestoreConsole();
  std::fflush(stdout);
  if (!ExitReport.empty()) {
    // Below the final picture, on a line of its own.
    if (ConsoleLeftOpenLine() && isatty(STDERR_FILENO)) (void)!write(STDERR_FILENO, "\r\n", 2);
    (void)!write(STDERR_FILENO, ExitReport.data(), ExitReport.size());
  }
  std::fflush(stderr);
  _exit(code);
}

}  // namespace host
