// The emulated PC's machine as the rest of the platform sees it: what a
// waiting program sleeps on, the model of the serial chip and the wire
// plugged into it, plugging lines into the COM ports (start-up), the hooks
// the test machine drives (chips, in-memory lines, side-effect-free register
// peeks), and the virtual clock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ports.h"

namespace host {

enum WaitFor : uint8_t {
  kWaitRead = 1,   // bytes to read (or the end of them)
  kWaitWrite = 2,  // room to write
};

struct WaitHandle {
  intptr_t Handle;  // a descriptor (POSIX) or a HANDLE (Windows)
  uint8_t For;      // WaitFor bits; none: only a hang-up or an error wakes
};

// Sleeps until one of the handles is ready or `ms` have passed; true when one
// was. Each system has its own (posix/wait.cpp, win/wait.cpp).
bool WaitOn(const WaitHandle* handles, int n, int ms);

}  // namespace host

// --- the UART model ----------------------------------------------------------------
// A model of the PC's serial chip, the 8250 family, as the door programs it:
// one register image with the 8250/16450/16550 layout and the quirks of each
// chip, and, apart from it, the wire the chip's serial side is plugged into.
// The chip knows nothing of sockets or terminals; the wire knows nothing of
// registers.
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

// --- the machine -------------------------------------------------------------------
// The emulated PC's insides as the systems' platforms see them:
// plugging lines into the COM ports (start-up), and the hooks the test
// machine drives (chips, in-memory lines, side-effect-free register peeks).
namespace pc {

class Line;                // platform/pc/lines/lines.h
enum class CallerCharset;  // the same

// --- start-up ------------------------------------------------------------------------
// Plugs COM `com` (1-4) into the line described by `form`:
//   tcp-listen:HOST:PORT     waits for one raw TCP caller when the door takes
//                            over the port (the socket listens from now on)
//   telnet-listen:HOST:PORT  the same, speaking telnet (character mode)
//   tcp-connect:HOST:PORT    dials a listener when the door takes over the port
//   fd:N                     a connected socket or tty on descriptor N
//   stdio                    the caller on standard input and output
//   /PATH                    a real serial device
// false with a message (for "--comN=LINE: <message>") when the form is not
// one of these. A line that cannot be opened or reached is not an error: the
// port has no carrier. A COM port that is not plugged is /dev/ttyS(n-1),
// opened when the door takes it over.
bool PlugLine(int com, const char* form, std::string& error);
// Plugs COM `com` (1-4) into a line the system's own code made (a line the
// BBS described in its door information file).
bool PlugMadeLine(int com, std::unique_ptr<Line> line);
// COM n's line was handed down by the BBS and is not there (Line::Missing).
bool LineMissing(int com, std::string& why);
// The callers' character set (platform/pc/lines/lines.h) of every line plugged
// in from now on, the default serial devices included. Reset makes it cp437
// again.
void SetCallerCharset(CallerCharset charset);

// --- the test machine ------------------------------------------------------------------
// A fresh PC: a 16550A at each standard COM base with nothing plugged in, BIOS
// COM table 3F8 2F8 3E8 2E8, interrupt flag set, PIC mask 0xB8 and nothing in
// service, every vector at a BIOS address, an empty port write log. The
// UARTs are as a BIOS leaves them: 8N1, divisor 12 (9600 bps), DTR and RTS
// up, interrupts and FIFO off. Lines left over are closed.
void Reset();
// Any base may be given; a base other than the four standard ones gets a
// UART that no line and no IRQ are wired to.
void SetChip(uint16_t base, UartChip chip);

// In-memory lines. ConnectMemoryLine plugs a fresh one in with carrier and
// CTS up; the other calls plug one in with carrier and CTS down when COM n
// has none yet.
void ConnectMemoryLine(int com);
void MemoryLineSend(int com, std::string_view bytes);
// The next byte becomes available that long (host::NowMilliseconds) after the
// byte before it was taken by the UART (after now when all were taken).
void MemoryLineWait(int com, uint32_t milliseconds);
std::string MemoryLineTake(int com);  // bytes the door sent since the last call
void MemoryLineSetCarrier(int com, bool on);
// The UART at base shows DCD on every nth read of its modem status only.
void SetDcdEveryNthRead(uint16_t base, uint32_t n);
void MemoryLineSetCts(int com, bool on);
void MemoryLineHangUpAfter(int com, uint32_t bytes);
// How long a wait on a line may last before its carrier drops (a caller who
// takes nothing): --stall-seconds, 1 s to a day; Reset gives back the
// default of 120 s.
void SetStallSeconds(uint32_t seconds);
uint32_t StallSeconds();

// Every PortOut since the last clear (kept only in test mode).
const std::vector<PortWrite>& PortWrites();
void ClearPortWrites();

// Registers without side effects. Offsets 0 and 1 give the divisor latch
// bytes, offset 2 the interrupt identification; 0xFF where no chip answers.
uint8_t PeekUart(uint16_t base, uint16_t offset);
uint8_t PeekInterruptEnable(uint16_t base);
uint16_t PeekDivisor(uint16_t base);
bool PeekFifoEnabled(uint16_t base);
bool PeekFifo64Enabled(uint16_t base);  // a 16750's 64-byte FIFO bit

uint8_t PicMask();
void SetPicMask(uint8_t mask);
FarPointer Vector(uint8_t n);
bool InterruptsEnabled();
void SetBiosWord(uint16_t offset, uint16_t value);

// For tests of real lines: the TCP port COM n's listening line is bound to
// (0 when it is not listening), so a test can plug tcp-listen:127.0.0.1:0.
int ListeningPort(int com);

}  // namespace pc

namespace host {

// --- virtual clock (test mode) ------------------------------------------------------
void SetVirtualClock(int64_t milliseconds);
void AdvanceVirtualClock(uint32_t milliseconds);
int64_t VirtualClock();
// Run by SleepMilliseconds once the virtual clock reaches TimedActionAt.
extern std::function<void()> TimedAction;
extern int64_t TimedActionAt;
// Called by the test machine's key script whenever the program takes a key,
// and asked by SleepMilliseconds whether the program starves.
void NoteKeyRead();
// Start of a test run: the starvation watch counts from here.
void NoteRunStart();
// The test machine's answer to "are all scripted keys taken?".
extern bool (*ScriptEmpty)();

}  // namespace host
