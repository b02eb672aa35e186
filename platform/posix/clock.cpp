// The clock on Linux: the system's real-time clock, so that faketime can move
// and speed it; sleeping is nanosleep.
#include <time.h>

#include <cerrno>

#include "platform/pc/program/program.h"

namespace host {

int64_t SystemMilliseconds() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int64_t MonotonicMicroseconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void SystemSleep(uint32_t ms) {
  timespec want{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  timespec left;
  while (nanosleep(&want, &left) < 0 && errno == EINTR) want = left;
}

}  // namespace host
