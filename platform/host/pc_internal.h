// The emulated PC's insides as the rest of the Linux platform sees them:
// plugging lines into the COM ports (start-up) and the hooks the test machine
// drives (chips, in-memory lines, side-effect-free register peeks).
#pragma once

#include <cstdint>
#include <string>

#include "platform/ports.h"

namespace pc {

// Plugs COM `com` (1-4) into the line described by `spec` (tcp-listen:HOST:PORT,
// telnet-listen:HOST:PORT, tcp-connect:HOST:PORT, fd:N, stdio, /dev/...).
// false with a message when the form is not known; a line that cannot be
// opened or reached is not an error here: the port just has no carrier.
bool PlugLine(int com, const char* spec, std::string& error);

}  // namespace pc
