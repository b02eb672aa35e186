// Lines the BBS hands down with the call: a connected socket or tty on a
// descriptor (fd:N), or the caller on standard input and output (stdio). The
// call is up before the door takes the port over; the descriptors stay the
// BBS's (their flags are kept, and the line does not close them). A tty gets
// raw mode while the door has it. A socket may still speak telnet
// (telnet-fd:N).
#pragma once

#include <memory>

#include "platform/pc/lines/lines.h"

namespace pc {

// Descriptor `fd`; one that is not open gives a line without carrier.
// `telnet`: the caller's telnet client is on it (telnet-fd:N), its
// commands are taken out as on a telnet-listen line.
std::unique_ptr<Line> MakeInheritedLine(int fd, bool telnet = false);
std::unique_ptr<Line> MakeStdioLine();

}  // namespace pc
