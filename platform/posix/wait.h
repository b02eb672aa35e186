// The POSIX form of what a waiting program sleeps on.
#pragma once

#include <poll.h>

#include "platform/pc/machine/wait.h"

namespace host {

// The handles as descriptors to poll; returns n.
int ToPollFds(const WaitHandle* handles, int n, pollfd* fds);

}  // namespace host
