// UART detection and the report of what answers at the caller's port.
#pragma once

#include <cstdint>

#include "common/shortstring.h"

enum UartType : uint8_t {
  UartNotPresent = 0,
  UartBroken = 1,
  Uart8250B = 2,
  Uart16450 = 3,
  Uart16550 = 4,
  Uart16550A = 5,
};

UartType DetectUart(uint16_t base);
void ReportUart(uint16_t base, const Text& label, int16_t portNumber);
// The standard base address of COM port n: 0x3F8, 0x2F8, 0x3E8, 0x2E8, ...
uint16_t StandardComBase(uint16_t n);
// The base address the BIOS holds for COM port n (0 when it knows none).
uint16_t BiosComBase(uint16_t n);
