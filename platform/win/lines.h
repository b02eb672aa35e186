// Lines on Winsock: a socket the BBS hands down, a caller who connects to a
// socket the door listens on (raw or speaking telnet), and a connection the
// door dials itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/pc/lines/lines.h"

namespace pc {

// The connected socket the BBS handed down with this handle; a handle that
// is no socket gives a line without carrier.
std::unique_ptr<Line> MakeHandedDownLine(uintptr_t handle);
// An open COM port's handle the BBS handed down (DOOR32.SYS comm type 1),
// used as it is and left open; a handle that is no COM port gives a line
// without carrier.
std::unique_ptr<Line> MakeHandedDownSerialLine(uintptr_t handle);
// A serial port (\\.\COMn) with its modem lines, opened when the door takes
// it over; `fallback`: the port of a COM that no line was given for.
std::unique_ptr<Line> MakeSerialLine(const std::string& device, bool fallback);

}  // namespace pc
