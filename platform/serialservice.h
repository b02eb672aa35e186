// The BIOS serial service (INT 14h) as a FOSSIL driver extends it, and the
// sysop's choice of the caller's line. On DOS these are the machine's own
// INT 14h and command line; the emulated PC has no FOSSIL (its service
// answers nothing) and no such choice.
#pragma once

#include <cstdint>

#include "platform/ports.h"

// The registers a call of the service takes and gives back.
struct SerialServiceRegs {
  uint16_t Ax;
  uint16_t Bx;
  uint16_t Cx;
  uint16_t Dx;
};

// INT 14h with the registers.
void SerialService(SerialServiceRegs& r);
// INT 14h with ES:DI at `buffer` (the functions that fill or take a block).
void SerialServiceWithBuffer(SerialServiceRegs& r, void* buffer);
// The word at `offset` from where the service's vector points.
uint16_t SerialServiceHandlerWord(uint16_t offset);
// A byte of the machine's memory at a far address (segment in the high word).
uint8_t FarByte(FarPointer address);

// Which line the sysop asked the door to use for the caller.
enum class LineChoice : uint8_t {
  Either,  // the FOSSIL when one answers for the port, else the UART
  Fossil,  // the FOSSIL only
  Uart,    // the UART only, even with a FOSSIL loaded
};
LineChoice ChosenLine();
