// UART detection and the report of what answers at the caller's port. The
// sysop sees at start-up whether the port exists, whether the BIOS agrees
// with the standard address, and whether the chip has a usable FIFO.
#include "doorio/uart.h"

#include "common/utils.h"
#include "doorio/serial.h"
#include "doorio/uart_regs.h"
#include "platform/bios.h"
#include "platform/crt.h"
#include "platform/ports.h"

namespace {

// The loopback probe: with loopback on, RTS and OUT2 raised (DTR and OUT1
// low) a working UART shows CTS and DCD only on its status lines.
constexpr uint8_t kLoopbackControl = uart::kMcrLoopback | uart::kMcrOut2 | uart::kMcrRts;
constexpr uint8_t kLoopbackAnswer = uart::kMsrCts | uart::kMsrDcd;
// The interrupt identification's source bits (bit 0: none pending). With
// only the receive interrupt enabled a UART can name nothing but "none",
// "received data" and, with its FIFO on, "character timeout".
constexpr uint8_t kIirSourceBits = 0x0F;
constexpr uint8_t kIirCharacterTimeout = 0x0C;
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

// The caller's own port, as OpenPort left it: the interrupt enable and line
// control registers read back what the door wrote, and the identification
// names no source the door did not enable. Nothing is written: the modem
// lines, and with them the call, stay as they are.
bool AnswersAsOpened(uint16_t base) {
  if (PortIn(static_cast<uint16_t>(base + uart::kInterruptEnable)) != uart::kIerReceivedData ||
      PortIn(static_cast<uint16_t>(base + uart::kLineControl)) != uart::kLcr8N1)
    return false;
  const uint8_t source = PortIn(static_cast<uint16_t>(base + uart::kInterruptId)) & kIirSourceBits;
  return source == uart::kIirNoInterrupt || source == uart::kIirReceivedData ||
         source == kIirCharacterTimeout;
}

// Any other address: the UART, if there is one, carries no call of the
// door's. In loopback its status lines must follow its control lines; the
// modem control and status registers are put back as found (loopback off).
bool AnswersInLoopback(uint16_t base) {
  const uint16_t mcr = static_cast<uint16_t>(base + uart::kModemControl);
  const uint16_t msr = static_cast<uint16_t>(base + uart::kModemStatus);
  const uint8_t m = PortIn(mcr);
  PortOut(mcr, static_cast<uint8_t>(m | uart::kMcrLoopback));
  const uint8_t s = PortIn(msr);
  PortOut(mcr, kLoopbackControl);
  const uint8_t t = PortIn(msr) & uart::kMsrStatusLines;
  PortOut(msr, s);
  PortOut(mcr, static_cast<uint8_t>(m & ~uart::kMcrLoopback));
  return t == kLoopbackAnswer;
}

// The FIFO off, and a TL16C750's 64-byte mode with it: that bit of the FIFO
// control register is written only while the divisor latch bit is set, so
// the register is written once more that way (the line control as found
// afterwards). Interrupts wait meanwhile: with the latch bit set the door's
// receive handler would read the divisor instead of a byte.
void FifoOff(uint16_t base) {
  const uint16_t fifo = static_cast<uint16_t>(base + uart::kFifoControl);
  const uint16_t lcr = static_cast<uint16_t>(base + uart::kLineControl);
  PortOut(fifo, uart::kFcrDisable);
  DisableInterrupts();
  const uint8_t line = PortIn(lcr);
  PortOut(lcr, uart::kLcr8N1 | uart::kLcrDivisorLatch);
  PortOut(fifo, uart::kFcrDisable);
  PortOut(lcr, line);
  EnableInterrupts();
}

}  // namespace

UartType DetectUart(uint16_t base) {
  const uint16_t scratch = static_cast<uint16_t>(base + uart::kScratch);
  const uint16_t fifo = static_cast<uint16_t>(base + uart::kFifoControl);

  // The loopback probe holds DTR inactive while it lasts, and a line that
  // notices at once (DOSBox's modem, a null-modem cable to a host) hangs up:
  // on the caller's own port presence is read from what the door wrote.
  const bool callersPort = TheDriver.PortInstalled && base == TheDriver.PortBase;
  if (!(callersPort ? AnswersAsOpened(base) : AnswersInLoopback(base))) return UartNotPresent;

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
  FifoOff(base);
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
