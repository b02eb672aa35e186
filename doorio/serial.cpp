// The serial port driver. The door takes over the caller's COM port for the
// session: received bytes arrive through the UART's receive interrupt and are
// collected in a ring; bytes to the caller are sent one at a time by polling,
// held back by CTS and by the caller's XOFF.
#include "doorio/serial.h"

#include "doorio/fossil.h"
#include "doorio/uart_regs.h"
#include "platform/dos.h"
#include "platform/ports.h"
#include "platform/serialservice.h"

volatile DriverState TheDriver;

namespace {

// What SendByte puts in the modem control register before every byte: DTR,
// RTS and OUT2 up, OUT1 and loopback down.
constexpr uint8_t kMcrSending = uart::kMcrDtr | uart::kMcrRts | uart::kMcrOut2;

uint8_t PortVector(uint16_t irq) {
  return static_cast<uint8_t>(kPicFirstVector + irq);
}

uint16_t Register(uint16_t offset) {
  return static_cast<uint16_t>(TheDriver.PortBase + offset);
}

uint16_t NextSlot(uint16_t slot) {
  return slot >= kRingLastSlot ? 0 : static_cast<uint16_t>(slot + 1);
}

// Waits until the modem status shows `bit`; gives up when the carrier is gone,
// so a door on a dead line does not hang here for ever.
void WaitForModemStatus(uint8_t bit) {
  while ((PortIn(Register(uart::kModemStatus)) & bit) == 0) {
    if (!CarrierDetected()) return;
  }
}

void WaitForTransmitterEmpty() {
  while ((PortIn(Register(uart::kLineStatus)) & uart::kLsrTransmitEmpty) == 0) {
    if (!CarrierDetected()) return;
  }
}

}  // namespace

void ResetPortState() {
  TheDriver.ReceiveCount = 0;
  TheDriver.ReceiveHead = 0;
  TheDriver.ReceiveTail = 0;
  TheDriver.XoffReceived = false;
  TheDriver.PortInstalled = false;
  ResetFossilState();
}

bool OpenPort(uint16_t comNumber, uint16_t baudRate) {
  // A FOSSIL driver on the caller's port has the line; the UART is taken
  // over only without one, or when the sysop asks for it.
  if (TheFossil.InUse) CloseFossil();
  const LineChoice choice = ChosenLine();
  if (choice != LineChoice::Uart) {
    if (OpenFossil(comNumber) == FossilVerdict::Used) return true;
    if (choice == LineChoice::Fossil) return false;
  }
  // There is no port to take over beyond the table: refuse, and the session
  // ends without anything touched.
  if (comNumber < 1 || comNumber > kPortCount) return false;
  if (TheDriver.PortInstalled) ClosePort();

  const PortEntry& entry = PortTable[comNumber - 1];
  TheDriver.PortNumber = comNumber;
  TheDriver.PortBase = entry.Base;
  TheDriver.PortIrq = entry.Irq;

  TheDriver.SavedLineControl = PortIn(Register(uart::kLineControl));
  PortOut(Register(uart::kLineControl), uart::kLcr8N1);

  const uint8_t vector = PortVector(TheDriver.PortIrq);
  TheDriver.SavedVector = GetInterruptVector(vector);
  SetInterruptVector(vector, InterruptEntry(ReceiveInterrupt));

  DisableInterrupts();
  PortOut(Register(uart::kLineControl),
          static_cast<uint8_t>(PortIn(Register(uart::kLineControl)) &
                               static_cast<uint8_t>(~uart::kLcrDivisorLatch)));
  // Pending status and data are cleared by reading them.
  (void)PortIn(Register(uart::kLineStatus));
  (void)PortIn(Register(uart::kData));

  const uint8_t mask = PortIn(kPicMaskPort);
  TheDriver.SavedInterruptMask = mask;
  PortOut(kPicMaskPort, static_cast<uint8_t>(mask & ~(1u << TheDriver.PortIrq)));

  TheDriver.SavedInterruptEnable = PortIn(Register(uart::kInterruptEnable));
  PortOut(Register(uart::kInterruptEnable), uart::kIerReceivedData);

  // OUT2 lets the UART's interrupt reach the controller; DTR and RTS stay.
  PortOut(Register(uart::kModemControl),
          static_cast<uint8_t>(PortIn(Register(uart::kModemControl)) | uart::kMcrOut2));
  EnableInterrupts();

  if (baudRate != 0) {
    const uint32_t divisor = uart::kClockDivisorBase / baudRate;
    PortOut(Register(uart::kLineControl), uart::kLcr8N1 | uart::kLcrDivisorLatch);
    PortOut(Register(uart::kDivisorLow), static_cast<uint8_t>(divisor & 0xFFu));
    PortOut(Register(uart::kDivisorHigh), static_cast<uint8_t>((divisor >> 8) & 0xFFu));
    PortOut(Register(uart::kLineControl), uart::kLcr8N1);
  }

  TheDriver.PortInstalled = true;
  return true;
}

void ClosePort() {
  CloseFossil();  // does nothing when the FOSSIL is not the line
  if (!TheDriver.PortInstalled) return;
  DisableInterrupts();
  // The UART's interrupt line goes low before anything is given back, and
  // the BBS's handler is back on the vector before the BBS's interrupt
  // sources are: a source that is pending at once (the transmitter's, when
  // the BBS had it enabled) then raises a fresh edge that the edge-triggered
  // controller passes to the BBS. Given back the other way round, the
  // door's handler would take that interrupt, read only the receive buffer,
  // and leave the line high for good: the BBS would hear nothing more.
  PortOut(Register(uart::kInterruptEnable), 0);
  SetInterruptVector(PortVector(TheDriver.PortIrq), TheDriver.SavedVector);
  PortOut(Register(uart::kInterruptEnable), TheDriver.SavedInterruptEnable);
  PortOut(Register(uart::kLineControl), TheDriver.SavedLineControl);
  PortOut(kPicMaskPort, TheDriver.SavedInterruptMask);
  EnableInterrupts();
  // The modem control register stays as it is: DTR and RTS up, so the BBS
  // finds the call still there.
  TheDriver.PortInstalled = false;
}

void ReceiveInterrupt() {
  // Higher-priority interrupts may run meanwhile; the controller holds this
  // IRQ back until the end of interrupt.
  EnableInterrupts();
  const uint8_t b = PortIn(Register(uart::kData));
  if (TheDriver.ReceiveCount < kRingCapacity) {
    if (b == kXoff) {
      TheDriver.XoffReceived = true;
    } else if (b == kXon) {
      TheDriver.XoffReceived = false;
    } else {
      TheDriver.XoffReceived = false;
      const uint16_t head = TheDriver.ReceiveHead;
      TheDriver.ReceiveRing[head] = b;
      TheDriver.ReceiveHead = NextSlot(head);
      // The main flow cannot run until the handler returns: this is one step
      // as far as the reader is concerned.
      TheDriver.ReceiveCount = static_cast<uint16_t>(TheDriver.ReceiveCount + 1);
    }
  }
  // A full ring: the byte has been read, and is lost.
  DisableInterrupts();
  PortOut(kPicCommandPort, kPicEndOfInterrupt);
}

bool RemoteKeyWaiting() {
  if (TheFossil.InUse) return FossilKeyWaiting();
  return TheDriver.ReceiveCount != 0;
}

uint8_t ReadRemoteKey() {
  if (TheFossil.InUse) return FossilReadKey();
  const uint16_t tail = TheDriver.ReceiveTail;
  const uint8_t b = TheDriver.ReceiveRing[tail];
  TheDriver.ReceiveTail = NextSlot(tail);
  DisableInterrupts();
  TheDriver.ReceiveCount = static_cast<uint16_t>(TheDriver.ReceiveCount - 1);
  EnableInterrupts();
  return b;
}

void SendByte(uint8_t b) {
  if (TheFossil.InUse) {
    FossilSendByte(b);
    return;
  }
  PortOut(Register(uart::kModemControl), kMcrSending);
  WaitForModemStatus(uart::kMsrCts);
  WaitForTransmitterEmpty();
  // The caller asked us to hold: wait for its XON, but not on a dead line.
  while (TheDriver.XoffReceived && CarrierDetected()) {
  }
  DisableInterrupts();
  PortOut(Register(uart::kData), b);
  EnableInterrupts();
}

bool CarrierDetected() {
  if (TheFossil.InUse) return FossilCarrier();
  // A port that was never taken over has no carrier; its base is not a UART
  // (base 0 would read a DMA register).
  if (!TheDriver.PortInstalled) return false;
  for (uint16_t i = 0; i < kCarrierReads; ++i) {
    if ((PortIn(Register(uart::kModemStatus)) & uart::kMsrDcd) != 0) return true;
  }
  return false;
}
