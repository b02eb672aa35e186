// The Linux side of the way out (platform/pc/program/exit.cpp): the sysop socket is
// withdrawn, the run-time error report goes below the final picture, and
// the process ends at once.
#include <unistd.h>

#include "platform/pc/program/program.h"
#include "platform/posix/sysop_socket.h"

namespace host::exiting {

void Withdraw(int code) {
  sysop::Withdraw(code);
}

void WriteReport(const std::string& report) {
  // Below the final picture, on a line of its own.
  if (ConsoleLeftOpenLine() && isatty(STDERR_FILENO)) (void)!write(STDERR_FILENO, "\r\n", 2);
  (void)!write(STDERR_FILENO, report.data(), report.size());
}

void EndProcess(int code) {
  _exit(code);
}

}  // namespace host::exiting
