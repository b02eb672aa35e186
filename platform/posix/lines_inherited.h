// Lines the BBS hands down with the call: a connected socket or tty on a
// descriptor (fd:N), or the caller on standard input and output (stdio). The
// call is up before the door takes the port over; the descriptors stay the
// BBS's (their flags are kept, and the line does not close them). A tty gets
// raw mode while the door has it.
#pragma once

#include <memory>

#include "platform/pc/lines.h"

namespace pc {

// Descriptor `fd`; one that is not open gives a line without carrier.
std::unique_ptr<Line> MakeInheritedLine(int fd);
std::unique_ptr<Line> MakeStdioLine();

}  // namespace pc
