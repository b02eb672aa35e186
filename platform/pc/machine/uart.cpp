// The 8250-family UART model. One register image serves every chip; where
// the chips differ it says so:
//
//  - 8250B: no scratch register (offset 7 is not decoded: reads float to
//    0xFF, writes vanish), no FIFO (the FIFO control register is not there,
//    the interrupt identification's top bits read 0). The B revision fixed
//    the original 8250's spurious transmitter interrupts, so the model has
//    none of them either.
//  - 16450: the 8250B plus a scratch register.
//  - 16550: the 16450 plus a FIFO control register whose enable bit reads back
//    in the interrupt identification as bit 7 only: the first 16550's FIFO
//    was faulty, and software must not use it.
//  - 16550A: the working FIFO; enabling it sets both top bits (0xC0).
//  - 16650 (ST16C650 and its kin): the 16550A plus bits in the registers'
//    top halves: MCR bits 5-7 (Xon-any, IrDA, clock prescaler) and IER bits
//    4-7 read back as written, and with IER bit 5 an XOFF received sets IIR
//    bit 4 until the identification is read. (The enhanced register set
//    behind LCR BFh, which gates these on the real part, is left out.)
//  - 16750 (TL16C750): the 16550A plus MCR bit 5 (autoflow) and the 64-byte
//    FIFO: FCR bit 5, written only while the divisor latch bit is set, and
//    shown in IIR bit 5 while the FIFO is on.
//  - None: nothing answers at the address; the bus floats (reads 0xFF) and
//    writes go nowhere. The I/O bus, not this model, answers for it.
//  - ReadsZero, ReadsBack: no UART, a device that reads 0 at every offset,
//    or one that gives back the last byte written at each offset.
//
// What the model leaves out, because the door does not use it: the FIFO's
// depth and trigger levels (with the FIFO on, bytes still arrive one at a
// time, as with a trigger level of one byte drained at every interrupt),
// parity/framing/break errors, the line status and modem status interrupts.
// The modem status delta bits compare the status lines with their state at
// the previous read, so a change that came and went between two reads is not
// seen. The modem status and line status registers are read-only here; the
// chips' factory-test writes to them are ignored.
#include "doorio/uart_regs.h"
#include "platform/pc/machine/machine.h"

namespace pc {

namespace {

// Default speed a BIOS programs: 9600 bps.
constexpr uint16_t kResetDivisor = 12;
constexpr uint8_t kIerUsedBits = 0x0F;  // the top nibble of IER reads 0
constexpr uint8_t kMcrUsedBits = 0x1F;  // the top three bits of MCR read 0
constexpr uint8_t kIerTransmitEmpty = 0x02;
constexpr uint8_t kLcrBreak = 0x40;

constexpr uint8_t kIirTransmitEmpty = 0x02;
constexpr uint8_t kIirFifoHalf = 0x80;       // the 16550's faulty FIFO
constexpr uint8_t kIirFifoBrokenBit = 0x40;  // only bit 6: what a broken part answers
// The later parts' extra bits.
constexpr uint8_t kIer16650Xoff = 0x20;      // 16650: interrupt on a received XOFF
constexpr uint8_t kIir16650Xoff = 0x10;      // 16650: an XOFF was received
constexpr uint8_t kFcr64ByteFifo = 0x20;     // 16750: only with the divisor latch bit
constexpr uint8_t kIir64ByteFifo = 0x20;     // 16750: the 64-byte FIFO is on
constexpr uint8_t kMcr16750UsedBits = 0x3F;  // bit 5: autoflow
constexpr uint8_t kXoffByte = 0x13;

// Modem status delta bits.
constexpr uint8_t kMsrDeltaDsr = 0x02;
constexpr uint8_t kMsrTrailingRi = 0x04;
constexpr uint8_t kMsrDeltaDcd = 0x08;

// In loopback the modem control outputs are wired back to the status
// inputs: DTR to DSR, RTS to CTS, OUT1 to RI, OUT2 to DCD.
uint8_t LoopedStatus(uint8_t mcr) {
  uint8_t s = 0;
  if (mcr & uart::kMcrDtr) s |= uart::kMsrDsr;
  if (mcr & uart::kMcrRts) s |= uart::kMsrCts;
  if (mcr & uart::kMcrOut1) s |= uart::kMsrRi;
  if (mcr & uart::kMcrOut2) s |= uart::kMsrDcd;
  return s;
}

uint8_t Deltas(uint8_t before, uint8_t now) {
  uint8_t d = 0;
  const uint8_t changed = before ^ now;
  if (changed & uart::kMsrCts) d |= uart::kMsrDeltaCts;
  if (changed & uart::kMsrDsr) d |= kMsrDeltaDsr;
  if ((before & uart::kMsrRi) && !(now & uart::kMsrRi)) d |= kMsrTrailingRi;
  if (changed & uart::kMsrDcd) d |= kMsrDeltaDcd;
  return d;
}

}  // namespace

void UartModel::Reset() {
  takenOver_ = false;
  dcdEvery_ = 0;
  dcdReads_ = 0;
  rbr_ = 0;
  dataReady_ = false;
  overrun_ = false;
  ier_ = 0;
  lcr_ = uart::kLcr8N1;
  mcr_ = uart::kMcrDtr | uart::kMcrRts;
  scratch_ = 0;
  dll_ = static_cast<uint8_t>(kResetDivisor & 0xFF);
  dlm_ = static_cast<uint8_t>(kResetDivisor >> 8);
  fifoEnabled_ = false;
  fifo64_ = false;
  xoffInterrupt_ = false;
  for (uint8_t& b : latch_) b = 0;
  transmitInterrupt_ = false;
  lastStatus_ = StatusNow();
  toldLcr_ = lcr_;
  toldDivisor_ = kResetDivisor;
  toldControl_ = -1;
}

void UartModel::Plug(Wire* wire) {
  wire_ = wire;
  takenOver_ = false;
  toldControl_ = -1;
  lastStatus_ = StatusNow();
}

void UartModel::Preset(uint8_t lineControl, uint16_t divisor, uint8_t modemControl) {
  lcr_ = lineControl;
  dll_ = static_cast<uint8_t>(divisor & 0xFF);
  dlm_ = static_cast<uint8_t>(divisor >> 8);
  mcr_ = static_cast<uint8_t>(modemControl & McrBits());
  toldLcr_ = static_cast<uint8_t>(lcr_ & ~uart::kLcrDivisorLatch);
  toldDivisor_ = divisor;
  toldControl_ = mcr_ & (uart::kMcrDtr | uart::kMcrRts);
}

bool UartModel::Loopback() const {
  return (mcr_ & uart::kMcrLoopback) != 0;
}

bool UartModel::HasFifo() const {
  return chip_ == UartChip::U16550 || chip_ == UartChip::U16550A || chip_ == UartChip::Broken ||
         chip_ == UartChip::U16650 || chip_ == UartChip::U16750;
}

bool UartModel::IsUart() const {
  return chip_ != UartChip::None && chip_ != UartChip::ReadsZero && chip_ != UartChip::ReadsBack;
}

uint8_t UartModel::McrBits() const {
  if (chip_ == UartChip::U16650) return 0xFF;
  if (chip_ == UartChip::U16750) return kMcr16750UsedBits;
  return kMcrUsedBits;
}

uint8_t UartModel::StatusNow() const {
  if (Loopback()) return LoopedStatus(mcr_);
  if (wire_ == nullptr) return 0;  // nothing plugged in: every status line low
  return static_cast<uint8_t>(wire_->StatusLines() & uart::kMsrStatusLines);
}

uint8_t UartModel::LineStatus() const {
  uint8_t s = 0;
  if (dataReady_) s |= uart::kLsrDataReady;
  if (overrun_) s |= uart::kLsrOverrun;
  // The emulated transmitter sends at once: holding and shift register are
  // empty together, unless the wire's send buffer is full. In loopback the
  // transmitter is cut off from the wire and always free.
  if (Loopback() || wire_ == nullptr || wire_->TransmitReady())
    s |= uart::kLsrTransmitEmpty | uart::kLsrTransmitterIdle;
  return s;
}

uint8_t UartModel::InterruptId() const {
  uint8_t id = uart::kIirNoInterrupt;
  if ((ier_ & uart::kIerReceivedData) && dataReady_)
    id = uart::kIirReceivedData;
  else if ((ier_ & kIerTransmitEmpty) && transmitInterrupt_)
    id = kIirTransmitEmpty;
  else if ((ier_ & kIer16650Xoff) && xoffInterrupt_)
    id = kIir16650Xoff;
  if (fifoEnabled_) {
    if (chip_ == UartChip::U16550A || chip_ == UartChip::U16650 || chip_ == UartChip::U16750)
      id |= uart::kIirFifoUsable;
    if (chip_ == UartChip::U16750 && fifo64_) id |= kIir64ByteFifo;
    if (chip_ == UartChip::U16550) id |= kIirFifoHalf;
    if (chip_ == UartChip::Broken) id |= kIirFifoBrokenBit;
  }
  return id;
}

void UartModel::Receive(uint8_t byte) {
  // Without a FIFO a byte that finds the buffer full overwrites it, and the
  // line status reports the overrun.
  if (dataReady_) overrun_ = true;
  rbr_ = byte;
  dataReady_ = true;
  if (chip_ == UartChip::U16650 && byte == kXoffByte) xoffInterrupt_ = true;
}

void UartModel::TellFormat() {
  const uint8_t format = static_cast<uint8_t>(lcr_ & ~uart::kLcrDivisorLatch);
  if (wire_ == nullptr || (format == toldLcr_ && Divisor() == toldDivisor_)) return;
  if ((format ^ toldLcr_) & kLcrBreak) wire_->Break((format & kLcrBreak) != 0);
  toldLcr_ = format;
  toldDivisor_ = Divisor();
  wire_->Format(format, toldDivisor_);
}

uint8_t UartModel::Read(uint16_t offset) {
  if (chip_ == UartChip::None) return 0xFF;
  if (chip_ == UartChip::ReadsZero) return 0;
  if (chip_ == UartChip::ReadsBack) return latch_[offset & 7];
  const bool dlab = (lcr_ & uart::kLcrDivisorLatch) != 0;
  switch (offset) {
    case uart::kData:
      if (dlab) return dll_;
      dataReady_ = false;
      return rbr_;
    case uart::kInterruptEnable:
      return dlab ? dlm_ : ier_;
    case uart::kInterruptId: {
      const uint8_t id = InterruptId();
      // Reading the identification that names the transmitter (or the
      // 16650's XOFF) clears it.
      if ((id & 0x0F) == kIirTransmitEmpty) transmitInterrupt_ = false;
      if ((id & kIir16650Xoff) != 0) xoffInterrupt_ = false;
      return id;
    }
    case uart::kLineControl:
      return lcr_;
    case uart::kModemControl:
      return mcr_;
    case uart::kLineStatus: {
      const uint8_t s = LineStatus();
      overrun_ = false;  // error bits clear when read
      return s;
    }
    case uart::kModemStatus: {
      uint8_t now = StatusNow();
      if (dcdEvery_ != 0) {
        now = static_cast<uint8_t>(now & ~uart::kMsrDcd);
        if (++dcdReads_ % dcdEvery_ == 0) now |= uart::kMsrDcd;
      }
      const uint8_t s = static_cast<uint8_t>(now | Deltas(lastStatus_, now));
      lastStatus_ = now;
      return s;
    }
    case uart::kScratch:
      return chip_ == UartChip::U8250B ? 0xFF : scratch_;
  }
  return 0xFF;
}

uint8_t UartModel::Peek(uint16_t offset) const {
  if (chip_ == UartChip::None) return 0xFF;
  if (chip_ == UartChip::ReadsZero) return 0;
  if (chip_ == UartChip::ReadsBack) return latch_[offset & 7];
  switch (offset) {
    case uart::kDivisorLow:
      return dll_;
    case uart::kDivisorHigh:
      return dlm_;
    case uart::kInterruptId:
      return InterruptId();
    case uart::kLineControl:
      return lcr_;
    case uart::kModemControl:
      return mcr_;
    case uart::kLineStatus:
      return LineStatus();
    case uart::kModemStatus: {
      const uint8_t now = StatusNow();
      return static_cast<uint8_t>(now | Deltas(lastStatus_, now));
    }
    case uart::kScratch:
      return chip_ == UartChip::U8250B ? 0xFF : scratch_;
  }
  return 0xFF;
}

void UartModel::Write(uint16_t offset, uint8_t value) {
  if (chip_ == UartChip::None || chip_ == UartChip::ReadsZero) return;
  if (chip_ == UartChip::ReadsBack) {
    latch_[offset & 7] = value;
    return;
  }
  if (!takenOver_) {
    takenOver_ = true;
    if (wire_ != nullptr) {
      wire_->TakeOver();
      uint8_t lcr, mcr;
      uint16_t divisor;
      if (wire_->DeviceRegisters(lcr, divisor, mcr)) Preset(lcr, divisor, mcr);
    }
    lastStatus_ = StatusNow();
  }
  const bool dlab = (lcr_ & uart::kLcrDivisorLatch) != 0;
  switch (offset) {
    case uart::kData:
      if (dlab) {
        dll_ = value;
      } else if (Loopback()) {
        Receive(value);
      } else {
        // A byte written while the wire's buffer is full is still taken: the
        // wire's limit is where it flushes, not a hard size, and dropping the
        // byte would corrupt the caller's screen.
        if (wire_ != nullptr) wire_->Transmit(value);
        transmitInterrupt_ = true;  // at once free again
      }
      return;
    case uart::kInterruptEnable:
      if (dlab) {
        dlm_ = value;
        return;
      }
      // Enabling the transmitter interrupt while the holding register is
      // empty raises it at once, as on the 16450/16550.
      if ((value & kIerTransmitEmpty) && !(ier_ & kIerTransmitEmpty)) transmitInterrupt_ = true;
      ier_ = static_cast<uint8_t>(value & (chip_ == UartChip::U16650 ? 0xFF : kIerUsedBits));
      return;
    case uart::kFifoControl:
      // The 8250B and the 16450 have no FIFO control register.
      if (HasFifo()) fifoEnabled_ = (value & uart::kFcrEnable) != 0;
      if (chip_ == UartChip::U16750 && dlab) fifo64_ = (value & kFcr64ByteFifo) != 0;
      return;
    case uart::kLineControl:
      lcr_ = value;
      if (!(lcr_ & uart::kLcrDivisorLatch)) TellFormat();
      return;
    case uart::kModemControl: {
      const bool wasLoopback = Loopback();
      mcr_ = static_cast<uint8_t>(value & McrBits());
      // In loopback a real chip holds DTR and RTS inactive. The model leaves
      // the wire's DTR and RTS as they were instead: the loopback probe lasts
      // microseconds on a PC, too short for a modem to hang up, but here it
      // would be a real drop of DTR on a real serial port.
      // The wire hears of DTR and RTS only when they change: the door
      // writes the register before every byte it sends.
      const int control = mcr_ & (uart::kMcrDtr | uart::kMcrRts);
      if (!Loopback() && wire_ != nullptr && control != toldControl_) {
        toldControl_ = control;
        wire_->ModemControl((mcr_ & uart::kMcrDtr) != 0, (mcr_ & uart::kMcrRts) != 0);
      }
      if (wasLoopback != Loopback()) lastStatus_ = StatusNow();
      return;
    }
    case uart::kLineStatus:
    case uart::kModemStatus:
      return;  // read-only (factory test writes are not modelled)
    case uart::kScratch:
      if (chip_ != UartChip::U8250B) scratch_ = value;
      return;
  }
}

bool UartModel::Pump() {
  // In loopback the receiver hears only the transmitter; what arrives on the
  // wire meanwhile waits on the wire.
  if (!IsUart() || dataReady_ || Loopback() || wire_ == nullptr) return false;
  uint8_t b;
  if (!wire_->Receive(b)) return false;
  Receive(b);
  return true;
}

bool UartModel::CarrierUp() const {
  return IsUart() && (StatusNow() & uart::kMsrDcd) != 0;
}

bool UartModel::InterruptRequest() const {
  if (!IsUart()) return false;
  // On the PC the INTR output reaches the bus through a driver enabled by
  // OUT2. In loopback OUT2 is looped back inside the chip and its pin held
  // inactive, so no interrupt reaches the controller then.
  if (!(mcr_ & uart::kMcrOut2) || Loopback()) return false;
  return (InterruptId() & uart::kIirNoInterrupt) == 0;
}

}  // namespace pc
