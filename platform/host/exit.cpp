// The one way out of the program (being written).
#include <cstdlib>

#include "platform/host/dos_internal.h"
#include "platform/host/host.h"

namespace host {
std::jmp_buf* ExitJump = nullptr;
int ExitCode = 0;
std::string ErrorText;
void Exit(int code) {
  std::exit(code);
}
}  // namespace host
