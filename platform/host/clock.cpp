// The clock (being written).
#include "platform/host/dos_internal.h"
#include "platform/host/host.h"

namespace host {
// Time stands still here: the clock reads 0 however it is set or advanced, and sleeps return at
// once.
bool (*ScriptEmpty)() = nullptr;
void SetVirtualClock(int64_t) {}
void AdvanceVirtualClock(uint32_t) {}
void NoteKeyRead() {}
int64_t NowMilliseconds() {
  return 0;
}
void SleepMilliseconds(uint32_t) {}
}  // namespace host
