// Lines on TCP: a caller who connects to a socket the door listens on (raw
// or speaking telnet), and a connection the door dials itself.
#pragma once

#include <memory>
#include <string>

#include "platform/pc/lines/lines.h"

namespace pc {

// Listens on HOST:PORT from now on and takes one caller when the door takes
// the port over. A socket that cannot listen gives a line without carrier.
std::unique_ptr<Line> MakeListenLine(const std::string& host, const std::string& port, bool telnet);
// Dials HOST:PORT when the door takes the port over.
std::unique_ptr<Line> MakeDialLine(const std::string& host, const std::string& port);

}  // namespace pc
