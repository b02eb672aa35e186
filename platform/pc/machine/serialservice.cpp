// The emulated PC's BIOS serial service: no FOSSIL is loaded, so nothing
// answers and the caller's line is always the emulated UART.
#include "platform/serialservice.h"

void SerialService(SerialServiceRegs& r) {
  r.Ax = 0;
}

void SerialServiceWithBuffer(SerialServiceRegs& r, void* /*buffer*/) {
  r.Ax = 0;
}

uint16_t SerialServiceHandlerWord(uint16_t /*offset*/) {
  return 0;
}

uint8_t FarByte(FarPointer /*address*/) {
  return 0;
}

LineChoice ChosenLine() {
  return LineChoice::Uart;
}
