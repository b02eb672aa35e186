// Waiting on handles: the console's input, the lines' socket events, the
// serial ports' events and the wake event.
#include <windows.h>

#include "platform/pc/machine/machine.h"

namespace host {

bool WaitOn(const WaitHandle* handles, int n, int ms) {
  HANDLE list[MAXIMUM_WAIT_OBJECTS];
  DWORD count = 0;
  for (int i = 0; i < n && count < MAXIMUM_WAIT_OBJECTS; ++i) {
    if (handles[i].Handle == -1 || handles[i].Handle == 0) continue;
    list[count++] = reinterpret_cast<HANDLE>(handles[i].Handle);
  }
  if (count == 0) {
    Sleep(static_cast<DWORD>(ms < 0 ? 0 : ms));
    return false;
  }
  const DWORD r = WaitForMultipleObjects(count, list, FALSE, static_cast<DWORD>(ms < 0 ? 0 : ms));
  return r < WAIT_OBJECT_0 + count;
}

}  // namespace host
