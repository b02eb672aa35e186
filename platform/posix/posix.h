// What the pieces of the Linux platform share: the terminal settings of the
// console and `--attach`, the DOS errors of the file calls, and the wait
// handles as descriptors to poll.
#pragma once

#include <poll.h>
#include <termios.h>

#include <cstdint>

#include "platform/pc/machine/machine.h"

namespace console {

// The terminal settings under which every key arrives as its bytes: no
// signals from ^C or ^Z, no flow control from ^S/^Q, no CR to LF, no echo;
// reads return at once. For the sysop's console and for `--attach`.
void MakeRaw(struct termios& t);

}  // namespace console

namespace host {

// DOS error numbers for the errors of Linux's file calls.
// errno -> DOS error number, for the kind of operation that failed.
enum class FileOp { Open, Read, Write, Other };
uint16_t DosErrorFromErrno(int err, FileOp op);

// What a waiting program sleeps on, as descriptors.
// The handles as descriptors to poll; returns n.
int ToPollFds(const WaitHandle* handles, int n, pollfd* fds);

}  // namespace host
