// The serial port driver: takes over the caller's COM port, collects received
// bytes through the receive interrupt in a ring, sends bytes by polling with
// CTS and XON/XOFF flow control, reports the carrier, and gives the port back.
// With a FOSSIL driver on the caller's port the same calls go to the driver
// instead (doorio/fossil.h).
#pragma once

#include <cstdint>

#include "platform/dos.h"
#include "platform/ports.h"

struct PortEntry {
  uint16_t Base;
  uint8_t Irq;
};
inline constexpr uint8_t kPortCount = 4;
inline constexpr PortEntry PortTable[kPortCount] = {{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}};

inline constexpr uint16_t kRingSlots = 1025;  // slots 0..1024
inline constexpr uint16_t kRingLastSlot = 1024;
inline constexpr uint16_t kRingCapacity = 1024;  // bytes held at most

inline constexpr uint8_t kXon = 0x11;
inline constexpr uint8_t kXoff = 0x13;

inline constexpr uint16_t kCarrierReads = 500;

struct DriverState {
  bool PortInstalled;
  uint16_t PortNumber;
  uint16_t PortBase;
  uint16_t PortIrq;
  FarPointer SavedVector;
  uint8_t SavedLineControl;
  uint8_t SavedInterruptMask;
  uint8_t SavedInterruptEnable;
  uint8_t ReceiveRing[kRingSlots];
  uint16_t ReceiveCount;
  uint16_t ReceiveHead;
  uint16_t ReceiveTail;
  bool XoffReceived;
};
// Shared with the receive interrupt: every access reads memory afresh.
extern volatile DriverState TheDriver;

void ResetPortState();
bool OpenPort(uint16_t comNumber, uint16_t baudRate);
void ClosePort();
void ReceiveInterrupt();
bool RemoteKeyWaiting();
uint8_t ReadRemoteKey();
void SendByte(uint8_t b);
bool CarrierDetected();
// A failing file operation while a caller is on the line: the port is given
// back first (interrupt vector, controller mask and UART registers as they
// were found), so that nothing is left pointing at a program that has ended,
// then the run-time error report ends the program. It is built into the code
// of the operation that failed: the report gives the address it is called
// from, and that is where the failing call is, not here.
[[noreturn, gnu::always_inline]] inline void RunErrorPortBack(uint16_t code) {
  ClosePort();  // does nothing when the port is not taken
  RunError(code);
}
