// The emulated PC (being written).
#include "platform/bios.h"
#include "platform/host/host.h"
#include "platform/host/pc_internal.h"
#include "platform/ports.h"

// Answers port, interrupt and BIOS calls with fixed values and holds no state, so a port write or
// a vector set here changes nothing that a later read returns.
uint8_t PortIn(uint16_t) {
  return 0xFF;
}
void PortOut(uint16_t, uint8_t) {}
void DisableInterrupts() {}
void EnableInterrupts() {}
FarPointer GetInterruptVector(uint8_t) {
  return 0;
}
void SetInterruptVector(uint8_t, FarPointer) {}
FarPointer InterruptEntry(InterruptHandler) {
  return 0;
}
uint16_t BiosDataWord(uint16_t) {
  return 0;
}

namespace host {
void PumpMachine() {}
int LineWaitFds(pollfd*, int) {
  return 0;
}
void FlushLines() {}
// False sends SIGHUP down the exit path of WatchSignals: the program ends with 128 + 1 = 129.
bool HangUpLines() {
  return false;
}
void CloseLines() {}
}  // namespace host

namespace pc {
// Fails for every spec, so host::Start ends in UsageError at the first --comN option.
bool PlugLine(int, const char*, std::string& error) {
  error = "lines are not there yet";
  return false;
}
}  // namespace pc
