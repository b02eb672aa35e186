// The POSIX terminal settings the console and `--attach` share.
#pragma once

#include <termios.h>

namespace console {

// The terminal settings under which every key arrives as its bytes: no
// signals from ^C or ^Z, no flow control from ^S/^Q, no CR to LF, no echo;
// reads return at once. For the sysop's console and for `--attach`.
void MakeRaw(struct termios& t);

}  // namespace console
