// A model of the PC's serial chip, the 8250 family, as the door programs it:
// one register image with the 8250/16450/16550 layout and the quirks of each
// chip, and, apart from it, the wire the chip's serial side is plugged into.
// The chip knows nothing of sockets or terminals; the wire knows nothing of
// registers.
#pragma once

#include <cstdint>

namespace pc {

// Broken: a chip whose FIFO bits read back as only bit 6 (no real part
// answers so; the detection calls it broken). U16650 and U16750: the later
// parts whose extra bits live in registers the 16550 reads as 0 (see
// uart.cpp). ReadsZero and ReadsBack are no UART: a device decoded at
// the address that reads 0 everywhere, or gives back what was last written
// at each offset (DMA page registers, a latch).
enum class UartChip {
  None,
  U8250B,
  U16450,
  U16550,
  U16550A,
  Broken,
  U16650,
  U16750,
  ReadsZero,
  ReadsBack
};

// A write to an I/O port, as the test machine records them.
struct PortWrite {
  uint16_t Port;
  uint8_t Value;
};

// What a UART's serial side is plugged into: a modem's data and status lines.
class Wire {
 public:
  virtual ~Wire() = default;
  // The next byte that has arrived from the far end, if there is one.
  virtual bool Receive(uint8_t& byte) = 0;
  // False while the wire cannot take another byte (its send buffer is full).
  virtual bool TransmitReady() = 0;
  virtual void Transmit(uint8_t byte) = 0;
  // The modem's status lines in the modem status register's bits: CTS, DSR,
  // RI and DCD (uart::kMsrStatusLines).
  virtual uint8_t StatusLines() = 0;
  // The UART drives DTR and RTS.
  virtual void ModemControl(bool /*dtr*/, bool /*rts*/) {}
  // Line control (word length, stop bits, parity) and the divisor latch; the
  // wire is told when they change while the divisor latch is closed.
  virtual void Format(uint8_t /*lineControl*/, uint16_t /*divisor*/) {}
  virtual void Break(bool /*on*/) {}
  // The door programs the chip for the first time: a wire that waits for a
  // caller or opens its device lazily does it now.
  virtual void TakeOver() {}
  // A device found already programmed (a serial port the BBS set up): its
  // format, divisor and modem control as the UART's registers show them.
  virtual bool DeviceRegisters(uint8_t& /*lcr*/, uint16_t& /*divisor*/, uint8_t& /*mcr*/) {
    return false;
  }
};

class UartModel {
 public:
  UartModel() = default;
  UartModel(uint16_t base, int irq) : base_(base), irq_(irq) {}

  // Power-on state as a BIOS leaves the port: 8N1 at 9600 bps (divisor 12),
  // DTR and RTS up, interrupts off, FIFO off, nothing received.
  void Reset();
  void SetChip(UartChip chip) { chip_ = chip; }
  UartChip Chip() const { return chip_; }
  void Plug(Wire* wire);
  Wire* Plugged() const { return wire_; }
  // Sets the image from a device that was found already programmed (its
  // speed, format and modem lines), without telling the wire.
  void Preset(uint8_t lineControl, uint16_t divisor, uint8_t modemControl);

  uint16_t Base() const { return base_; }
  int Irq() const { return irq_; }  // -1: not wired to the controller

  // A CPU access to base + offset (0-7), with the side effects of the chip.
  uint8_t Read(uint16_t offset);
  void Write(uint16_t offset, uint8_t value);
  // The register as the chip holds it, without side effects; offsets 0 and 1
  // give the divisor latch bytes.
  uint8_t Peek(uint16_t offset) const;
  uint8_t InterruptEnable() const { return ier_; }
  uint16_t Divisor() const { return static_cast<uint16_t>(dll_ | (dlm_ << 8)); }
  bool FifoEnabled() const { return fifoEnabled_; }
  bool Fifo64Enabled() const { return fifo64_; }
  // The modem status shows a carrier (DCD), without side effects.
  bool CarrierUp() const;
  // For tests: a flickering carrier, seen by the CPU on every nth read of the
  // modem status register only (0: as the wire says). Reset ends it.
  void SetDcdEveryNthRead(uint32_t n) {
    dcdEvery_ = n;
    dcdReads_ = 0;
  }

  // Loads the next byte from the wire when the receive buffer is free.
  // Returns true when a byte was loaded.
  bool Pump();
  // The chip's interrupt request as the PC's bus sees it: the INTR output is
  // gated onto the IRQ line by OUT2.
  bool InterruptRequest() const;

 private:
  bool Loopback() const;
  bool HasFifo() const;
  bool IsUart() const;        // not the empty bus or a device that is no UART
  uint8_t McrBits() const;    // the modem control bits the chip keeps
  uint8_t StatusNow() const;  // modem status lines (no deltas)
  uint8_t LineStatus() const;
  uint8_t InterruptId() const;
  void Receive(uint8_t byte);  // a byte arriving at the receiver
  void TellFormat();

  uint16_t base_ = 0;
  int irq_ = -1;
  UartChip chip_ = UartChip::U16550A;
  Wire* wire_ = nullptr;
  bool takenOver_ = false;
  uint32_t dcdEvery_ = 0;
  uint32_t dcdReads_ = 0;

  uint8_t rbr_ = 0;
  bool dataReady_ = false;
  bool overrun_ = false;
  uint8_t ier_ = 0;
  uint8_t lcr_ = 0;
  uint8_t mcr_ = 0;
  uint8_t scratch_ = 0;
  uint8_t dll_ = 0;
  uint8_t dlm_ = 0;
  bool fifoEnabled_ = false;
  bool fifo64_ = false;             // 16750: the 64-byte FIFO
  bool xoffInterrupt_ = false;      // 16650: an XOFF received
  uint8_t latch_[8] = {};           // ReadsBack: the last byte written at each offset
  bool transmitInterrupt_ = false;  // THR empty interrupt pending
  uint8_t lastStatus_ = 0;          // status lines at the last MSR read (for deltas)
  uint8_t toldLcr_ = 0xFF;          // format last given to the wire
  uint16_t toldDivisor_ = 0xFFFF;
  int toldControl_ = -1;  // DTR and RTS last given to the wire (-1: not yet)
};

}  // namespace pc
