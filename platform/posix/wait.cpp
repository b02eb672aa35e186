// Waiting on descriptors with poll().
#include "platform/posix/posix.h"

namespace host {

int ToPollFds(const WaitHandle* handles, int n, pollfd* fds) {
  for (int i = 0; i < n; ++i) {
    short events = 0;
    if ((handles[i].For & kWaitRead) != 0) events |= POLLIN;
    if ((handles[i].For & kWaitWrite) != 0) events |= POLLOUT;
    fds[i] = pollfd{static_cast<int>(handles[i].Handle), events, 0};
  }
  return n;
}

bool WaitOn(const WaitHandle* handles, int n, int ms) {
  constexpr int kMost = 32;
  pollfd fds[kMost];
  if (n > kMost) n = kMost;
  ToPollFds(handles, n, fds);
  return poll(fds, static_cast<nfds_t>(n), ms) > 0;
}

}  // namespace host
