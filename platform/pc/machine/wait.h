// What a waiting program sleeps on, in a form every system has: a
// descriptor on POSIX, a handle on Windows, and what is awaited on it.
#pragma once

#include <cstdint>

namespace host {

enum WaitFor : uint8_t {
  kWaitRead = 1,   // bytes to read (or the end of them)
  kWaitWrite = 2,  // room to write
};

struct WaitHandle {
  intptr_t Handle;  // a descriptor (POSIX) or a HANDLE (Windows)
  uint8_t For;      // WaitFor bits; none: only a hang-up or an error wakes
};

// Sleeps until one of the handles is ready or `ms` have passed; true when one
// was. Each system has its own (posix/wait.cpp, win/wait.cpp).
bool WaitOn(const WaitHandle* handles, int n, int ms);

}  // namespace host
