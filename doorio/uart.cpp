// UART detection and the report of what answers at the caller's port. The
// sysop sees at start-up whether the port exists, whether the BIOS agrees
// with the standard address, and whether the chip has a usable FIFO.
#include "doorio/uart.h"

#include "common/utils.h"
#include "doorio/uart_regs.h"
#include "platform/bios.h"
#include "platform/crt.h"
#include "platform/ports.h"

namespace {

// Bits that every chip of the 8250 family reads as 0: the top three of the
// modem control register and bits 4-5 of the interrupt identification (with
// the FIFO off). An address where nothing answers reads 0xFF.
constexpr uint8_t kMcrZeroBits = 0xE0;
constexpr uint8_t kIirZeroBits = 0x30;
// What the scratch register must give back.
constexpr uint8_t kScratchPattern = 0xAA;
// The FIFO bits read back as only bit 6 set: no such chip works.
constexpr uint8_t kIirFifoNone = 0x00;

// The standard addresses come in two pairs: 0x3F8/0x2F8 for COM1-2 and
// 0x3E8/0x2E8 for COM3-4, odd ports at 0x3xx, even ones at 0x2xx.
constexpr uint16_t kOddComBase = 0x3E8;
constexpr uint16_t kEvenComBase = 0x2E8;
constexpr uint16_t kFirstPairOffset = 0x10;
constexpr uint16_t kBiosComPorts = 4;

Text ReportText(UartType type) {
  switch (type) {
    case UartNotPresent:
      return " not present";
    case UartBroken:
      return " broken";
    case Uart8250B:
      return " 8250B";
    case Uart16450:
      return " 16450";
    case Uart16550:
      return " 16550";
    case Uart16550A:
      return " 16550A";
  }
  return " not present";
}

}  // namespace

UartType DetectUart(uint16_t base) {
  const uint16_t mcr = static_cast<uint16_t>(base + uart::kModemControl);
  const uint16_t scratch = static_cast<uint16_t>(base + uart::kScratch);
  const uint16_t fifo = static_cast<uint16_t>(base + uart::kFifoControl);

  // Whether a UART answers is read, not probed in loopback: loopback holds
  // DTR inactive while it lasts, and a line that notices at once (DOSBox's
  // modem, a null-modem cable to a host) hangs up the caller.
  if ((PortIn(mcr) & kMcrZeroBits) != 0 ||
      (PortIn(static_cast<uint16_t>(base + uart::kInterruptId)) & kIirZeroBits) != 0)
    return UartNotPresent;

  PortOut(scratch, kScratchPattern);
  if (PortIn(scratch) != kScratchPattern) return Uart8250B;

  PortOut(fifo, uart::kFcrEnable);
  const uint8_t f = PortIn(static_cast<uint16_t>(base + uart::kInterruptId)) & uart::kIirFifoBits;
  UartType result;
  if (f == uart::kIirFifoUsable) {
    result = Uart16550A;
  } else if (f == uart::kIirFifoBroken) {
    result = Uart16550;
  } else if (f == kIirFifoNone) {
    result = Uart16450;
  } else {
    result = UartBroken;
  }
  PortOut(fifo, uart::kFcrDisable);
  return result;
}

void ReportUart(uint16_t base, const Text& label, int16_t portNumber) {
  Text line = HexWord(base) + " " + label + NumberText(portNumber);
  // Base 0: the BIOS knows no such port, and nothing is probed.
  line += base == 0 ? Text(" not defined") : ReportText(DetectUart(base));
  CrtWriteLn(line);
}

uint16_t StandardComBase(uint16_t n) {
  const uint16_t base = (n % 2 == 1) ? kOddComBase : kEvenComBase;
  return n < 3 ? static_cast<uint16_t>(base + kFirstPairOffset) : base;
}

uint16_t BiosComBase(uint16_t n) {
  // The BIOS table holds COM1-COM4; the words after it are not COM ports.
  if (n < 1 || n > kBiosComPorts) return 0;
  return BiosDataWord(static_cast<uint16_t>(kBiosComPortTable + 2 * (n - 1)));
}
