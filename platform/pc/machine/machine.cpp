// The emulated PC: the I/O bus with a UART at each COM base and the master
// 8259A, the CPU's interrupt flag, the interrupt vector table and the BIOS
// data area.
//
// Interrupts are delivered by the pump (PumpMachine), which runs at every
// port access, at every sti and whenever the console polls for a key. It
// moves what the lines have received into free receive buffers and, when
// the controller and the CPU allow it, calls the handler of the vector in
// force synchronously, as the CPU would: IF is cleared on entry and restored
// when the handler returns (iret).
//
// The 8259A is modelled in its PC set-up (edge-triggered, fully nested, base
// vector 8): a rising edge of an IRQ line sets its request bit; the request
// is served while its mask bit is clear, IF is set and nothing of the same
// or higher priority is in service; serving it sets the in-service bit, which
// the end of interrupt clears. So one interrupt takes one byte: the next
// byte's edge comes only after the handler has read the receive buffer. A
// request whose line has fallen again before it is served is dropped (the
// real chip would give a spurious IRQ 7). Re-initialisation (ICW1-4), the
// rotating and special mask modes and polling are not modelled.
#include "platform/pc/machine/machine.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "doorio/uart_regs.h"
#include "platform/bios.h"
#include "platform/pc/lines/lines.h"
#include "platform/pc/program/program.h"
#include "platform/ports.h"

namespace pc {

namespace {

constexpr int kComPorts = 4;
constexpr uint16_t kComBases[kComPorts] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr int kComIrqs[kComPorts] = {4, 3, 4, 3};
constexpr uint16_t kUartSpan = 8;
constexpr uint8_t kFloatingBus = 0xFF;

// As a BIOS leaves the controller: IRQ 3, 4, 5 and 7 masked.
constexpr uint8_t kBiosPicMask = 0xB8;
// 8259A command words on the command port.
constexpr uint8_t kIcw1 = 0x10;
constexpr uint8_t kOcw3 = 0x08;
constexpr uint8_t kOcw3ReadRegister = 0x02;  // with bit 0: 1 in-service, 0 request
constexpr uint8_t kOcw3ReadInService = 0x01;
constexpr uint8_t kOcw2Command = 0xE0;
constexpr uint8_t kOcw2SpecificEoi = 0x60;
constexpr uint8_t kOcw2Level = 0x07;
constexpr int kIrqLines = 8;

// Fake far addresses: the BIOS's handlers at F000:E000 + 8 n, the program's
// handlers (InterruptEntry) in a segment of their own.
constexpr uint32_t kBiosSegment = 0xF000;
constexpr uint32_t kBiosHandlerOffset = 0xE000;
constexpr uint32_t kEntrySegment = 0x0800;
constexpr uint32_t kEntryOffset = 0x0100;
constexpr uint32_t kEntryStride = 0x10;

// A program that reads the registers of a UART with a carrier again and
// again, writing none and polling no key, is waiting for the line: for the
// caller's XON, for CTS, for the transmitter. After this many such reads in a
// row (with the same answer from each register) the host sleeps on the lines
// before each further one (on the test machine: lets that much virtual time
// pass), so the wait costs no CPU and still ends as soon as the line has
// something; the sysop socket is served meanwhile. Any port write, interrupt,
// other answer or key poll ends the run. A line without carrier is not
// waited on: the door only checks it, and gives up.
constexpr uint32_t kBusyReads = 1000;
constexpr int kBusyWaitMs = 10;
// A wait on a line that lasts the stall time (no port write and no key poll
// meanwhile, whatever the caller sends) is a caller that takes nothing: the
// line's carrier drops, as on a hang-up. The clock is asked every this many
// reads of the wait besides at each sleep.
constexpr uint32_t kStallCheckReads = 1024;
constexpr uint32_t kDefaultStallSeconds = 120;
constexpr uint32_t kLongestStallSeconds = 86400;

// A handler that enables interrupts and sends its end of interrupt early
// could be entered again before it returns; the nesting stops here.
constexpr int kMaxNesting = 16;

constexpr size_t kBiosDataSize = 256;
constexpr uint16_t kBiosEquipment = 0x10;
constexpr uint16_t kBiosMemorySize = 0x13;
constexpr uint16_t kEquipmentSerialShift = 9;
constexpr uint16_t kConventionalKb = 640;

FarPointer BiosHandler(int vector) {
  return (kBiosSegment << 16) | (kBiosHandlerOffset + 8u * static_cast<uint32_t>(vector));
}

struct Machine {
  std::vector<UartModel> Uarts;  // COM1-4 first, then any a test added
  std::unique_ptr<Line> Lines[kComPorts];
  CallerCharset Charset = CallerCharset::Cp437;  // of the lines plugged in from now on
  bool Plugged[kComPorts] = {};                  // a line was given (or the test machine's)

  uint8_t PicMask = kBiosPicMask;
  uint8_t PicRequest = 0;
  uint8_t PicInService = 0;
  uint8_t IrqLevels = 0;  // the IRQ lines at the last sample
  bool ReadInService = false;

  FarPointer Vectors[256];
  std::vector<InterruptHandler> Handlers;

  uint8_t BiosData[kBiosDataSize] = {};
  bool BiosReady = false;

  bool InterruptFlag = true;
  int Nesting = 0;
  std::vector<PortWrite> Writes;

  Machine() {
    for (int i = 0; i < kComPorts; ++i) {
      Uarts.emplace_back(kComBases[i], kComIrqs[i]);
      Uarts.back().Reset();
    }
    for (int v = 0; v < 256; ++v) Vectors[v] = BiosHandler(v);
  }
};

Machine& M() {
  static Machine machine;
  return machine;
}

// The program's run of reads of one UART (see kBusyReads), and how long it
// has been waiting on its line (see kStallCheckReads).
struct BusyWatch {
  const UartModel* Uart = nullptr;
  uint8_t Last[kUartSpan] = {};  // the answer of each register in the run
  uint8_t Seen = 0;              // a bit per register read in the run
  uint32_t Run = 0;
  uint32_t Reads = 0;  // reads of the wait, whatever the answers
  int64_t Since = -1;  // when the wait began (ElapsedMilliseconds), -1: not yet
};
BusyWatch gBusy;

uint32_t StallLimitSeconds();
void DropStalledLine();

void NoteRead(const UartModel& u, uint16_t offset, uint8_t value) {
  // The receive interrupt's reads are no wait of the program.
  if (M().Nesting > 0) return;
  if (!u.CarrierUp() || gBusy.Uart != &u) {
    gBusy = BusyWatch();
    if (u.CarrierUp()) gBusy.Uart = &u;
  }
  if (gBusy.Uart == nullptr) return;
  const uint8_t bit = static_cast<uint8_t>(1u << offset);
  if ((gBusy.Seen & bit) != 0 && gBusy.Last[offset] != value)
    gBusy.Run = 0;  // another answer: the line moved
  else if (gBusy.Run < kBusyReads)
    ++gBusy.Run;
  gBusy.Seen |= bit;
  gBusy.Last[offset] = value;
  if (++gBusy.Reads == kBusyReads) gBusy.Since = host::ElapsedMilliseconds();
  if (gBusy.Reads % kStallCheckReads == 0) DropStalledLine();
}

// The program wrote a port (its own flow, not the interrupt's) or polled
// for a key: it is not waiting on a line.
void EndPortWait() {
  if (M().Nesting > 0)
    gBusy.Run = 0;
  else
    gBusy = BusyWatch();
}

// Sleeps until a line has something or kBusyWaitMs have passed. Something
// arrived: the program gets a fresh run of reads to take it.
void WaitForLines() {
  DropStalledLine();
  if (gBusy.Uart == nullptr) return;
  if (host::TestMode) {
    host::SleepMilliseconds(kBusyWaitMs);
    return;
  }
  if (host::WaitOnPorts(kBusyWaitMs)) gBusy.Run = 0;
}

std::atomic<bool> gHangUpSeen{false};
std::atomic<bool> gMainKnown{false};
std::thread::id gMainThread;

void NoteMainThread() {
  if (!gMainKnown.load()) {
    gMainThread = std::this_thread::get_id();
    gMainKnown = true;
  }
}

bool OnMainThread() {
  return !gMainKnown.load() || std::this_thread::get_id() == gMainThread;
}

void SetWord(uint16_t offset, uint16_t value) {
  if (offset + 1u >= kBiosDataSize) return;
  M().BiosData[offset] = static_cast<uint8_t>(value & 0xFF);
  M().BiosData[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// The BIOS's power-on self test lists the COM ports it finds: here, those
// that have a line (given, or the serial device a port defaults to).
void FillBiosData() {
  Machine& m = M();
  m.BiosReady = true;
  uint16_t found = 0;
  for (int i = 0; i < kComPorts; ++i) {
    bool present = m.Plugged[i];
    if (!present && !host::TestMode) present = host::SerialPortPresent(i);
    SetWord(static_cast<uint16_t>(kBiosComPortTable + 2 * i), present ? kComBases[i] : 0);
    if (present) ++found;
  }
  SetWord(kBiosEquipment, static_cast<uint16_t>(found << kEquipmentSerialShift));
  SetWord(kBiosMemorySize, kConventionalKb);
}

UartModel* UartAt(uint16_t port) {
  for (UartModel& u : M().Uarts)
    if (port >= u.Base() && port < u.Base() + kUartSpan) return &u;
  return nullptr;
}

UartModel* UartWithBase(uint16_t base) {
  for (UartModel& u : M().Uarts)
    if (u.Base() == base) return &u;
  return nullptr;
}

int ComOf(const UartModel* u) {
  const int i = static_cast<int>(u - M().Uarts.data());
  return i < kComPorts ? i : -1;
}

uint32_t gStallSeconds = kDefaultStallSeconds;

uint32_t StallLimitSeconds() {
  return gStallSeconds;
}

// The program has waited on the line of gBusy.Uart for the stall time: its
// caller takes nothing. The carrier drops; the wait ends with it.
void DropStalledLine() {
  if (gBusy.Uart == nullptr || gBusy.Since < 0) return;
  const int64_t waited = host::ElapsedMilliseconds() - gBusy.Since;
  if (waited < static_cast<int64_t>(StallLimitSeconds()) * 1000) return;
  const int i = ComOf(gBusy.Uart);
  gBusy = BusyWatch();
  if (i < 0 || !M().Lines[i]) return;
  M().Lines[i]->RequestHangUp();
  gHangUpSeen = true;  // the wake it leaves is drained at the next pump
}

// A port nobody plugged gets its default serial device, opened only when the
// door takes the port over. The test machine has no devices.
void EnsureLine(int i) {
  Machine& m = M();
  if (i < 0 || m.Lines[i] || host::TestMode) return;
  m.Lines[i] = MakeDefaultLine(i + 1);
  m.Lines[i]->SetCallerCharset(m.Charset);
  m.Uarts[i].Plug(m.Lines[i].get());
}

void SetLine(int i, std::unique_ptr<Line> line) {
  Machine& m = M();
  if (m.Lines[i]) m.Lines[i]->Close();
  if (line) line->SetCallerCharset(m.Charset);
  m.Lines[i] = std::move(line);
  m.Plugged[i] = m.Lines[i] != nullptr;
  m.Uarts[i].Plug(m.Lines[i].get());
  uint8_t lcr, mcr;
  uint16_t divisor;
  if (m.Lines[i] && m.Lines[i]->DeviceRegisters(lcr, divisor, mcr))
    m.Uarts[i].Preset(lcr, divisor, mcr);
  // The test machine's BIOS table stays as the test set it.
  if (!host::TestMode) m.BiosReady = false;
}

// Latches the rising edges of the IRQ lines.
void SampleIrqLines() {
  Machine& m = M();
  uint8_t levels = 0;
  for (const UartModel& u : m.Uarts)
    if (u.Irq() >= 0 && u.InterruptRequest()) levels |= static_cast<uint8_t>(1u << u.Irq());
  m.PicRequest |= static_cast<uint8_t>(levels & ~m.IrqLevels);
  m.IrqLevels = levels;
}

// The IRQ the controller would raise now, or -1.
int PendingIrq() {
  Machine& m = M();
  for (int irq = 0; irq < kIrqLines; ++irq) {
    const uint8_t bit = static_cast<uint8_t>(1u << irq);
    if (m.PicInService & bit) return -1;  // it and everything below wait for its EOI
    if (!(m.PicRequest & bit) || (m.PicMask & bit)) continue;
    if (!(m.IrqLevels & bit)) {
      m.PicRequest &= static_cast<uint8_t>(~bit);  // the request went away
      continue;
    }
    return irq;
  }
  return -1;
}

void EndOfInterrupt(int irq) {
  M().PicInService &= static_cast<uint8_t>(~(1u << irq));
}

void NonSpecificEoi() {
  Machine& m = M();
  for (int irq = 0; irq < kIrqLines; ++irq) {
    if (m.PicInService & (1u << irq)) {
      EndOfInterrupt(irq);
      return;
    }
  }
}

InterruptHandler HandlerAt(FarPointer entry) {
  const Machine& m = M();
  if ((entry >> 16) != kEntrySegment) return nullptr;
  const uint32_t offset = entry & 0xFFFF;
  if (offset < kEntryOffset || (offset - kEntryOffset) % kEntryStride != 0) return nullptr;
  const size_t i = (offset - kEntryOffset) / kEntryStride;
  return i < m.Handlers.size() ? m.Handlers[i] : nullptr;
}

void Deliver(int irq) {
  Machine& m = M();
  const uint8_t bit = static_cast<uint8_t>(1u << irq);
  m.PicRequest &= static_cast<uint8_t>(~bit);
  m.PicInService |= bit;
  gBusy.Run = 0;
  host::NoteProgress();
  const InterruptHandler handler = HandlerAt(m.Vectors[kPicFirstVector + irq]);
  const bool interrupted = m.InterruptFlag;
  m.InterruptFlag = false;
  ++m.Nesting;
  if (handler != nullptr) {
    handler();
  } else {
    // The BIOS's own handler for a port it does not serve only
    // acknowledges the interrupt.
    EndOfInterrupt(irq);
  }
  --m.Nesting;
  m.InterruptFlag = interrupted;  // iret
}

void WritePic(uint16_t port, uint8_t value) {
  Machine& m = M();
  if (port == kPicMaskPort) {
    m.PicMask = value;
    return;
  }
  if (value & kIcw1) return;  // re-initialisation: not modelled
  if (value & kOcw3) {
    if (value & kOcw3ReadRegister) m.ReadInService = (value & kOcw3ReadInService) != 0;
    return;
  }
  const uint8_t command = value & kOcw2Command;
  if (command == kPicEndOfInterrupt)
    NonSpecificEoi();
  else if (command == kOcw2SpecificEoi)
    EndOfInterrupt(value & kOcw2Level);
}

}  // namespace

// --- start-up ----------------------------------------------------------------------------

bool PlugLine(int com, const char* form, std::string& error) {
  NoteMainThread();
  if (com < 1 || com > kComPorts) {
    error = "no such COM port (1-4)";
    return false;
  }
  std::unique_ptr<Line> line = MakeLine(form == nullptr ? "" : form, error);
  if (!line) return false;
  SetLine(com - 1, std::move(line));
  return true;
}

bool PlugMadeLine(int com, std::unique_ptr<Line> line) {
  NoteMainThread();
  if (com < 1 || com > kComPorts || !line) return false;
  SetLine(com - 1, std::move(line));
  return true;
}

bool LineMissing(int com, std::string& why) {
  if (com < 1 || com > kComPorts || !M().Lines[com - 1]) return false;
  return M().Lines[com - 1]->Missing(why);
}

void SetCallerCharset(CallerCharset charset) {
  M().Charset = charset;
}

// --- the test machine ------------------------------------------------------------------------

void Reset() {
  Machine& m = M();
  m.Charset = CallerCharset::Cp437;
  for (int i = 0; i < kComPorts; ++i) {
    if (m.Lines[i]) m.Lines[i]->Close();
    m.Lines[i].reset();
    m.Plugged[i] = false;
  }
  m.Uarts.resize(kComPorts);
  for (UartModel& u : m.Uarts) {
    u.SetChip(UartChip::U16550A);
    u.Plug(nullptr);
    u.Reset();
  }
  m.PicMask = kBiosPicMask;
  m.PicRequest = m.PicInService = m.IrqLevels = 0;
  m.ReadInService = false;
  for (int v = 0; v < 256; ++v) m.Vectors[v] = BiosHandler(v);
  m.Handlers.clear();
  for (uint8_t& b : m.BiosData) b = 0;
  for (int i = 0; i < kComPorts; ++i)
    SetWord(static_cast<uint16_t>(kBiosComPortTable + 2 * i), kComBases[i]);
  SetWord(kBiosEquipment, static_cast<uint16_t>(kComPorts << kEquipmentSerialShift));
  SetWord(kBiosMemorySize, kConventionalKb);
  m.BiosReady = true;
  m.InterruptFlag = true;
  m.Nesting = 0;
  m.Writes.clear();
  gHangUpSeen = false;
  gBusy = BusyWatch();
  gStallSeconds = kDefaultStallSeconds;
}

void SetStallSeconds(uint32_t seconds) {
  gStallSeconds = seconds >= 1 && seconds <= kLongestStallSeconds ? seconds : kDefaultStallSeconds;
}

uint32_t StallSeconds() {
  return StallLimitSeconds();
}

void SetDcdEveryNthRead(uint16_t base, uint32_t n) {
  if (UartModel* u = UartWithBase(base)) u->SetDcdEveryNthRead(n);
}

void SetChip(uint16_t base, UartChip chip) {
  UartModel* u = UartWithBase(base);
  if (u == nullptr) {
    M().Uarts.emplace_back(base, -1);
    u = &M().Uarts.back();
    u->Reset();
  }
  u->SetChip(chip);
}

namespace {
MemoryLine* MemoryLineOf(int com, bool connect) {
  if (com < 1 || com > kComPorts) return nullptr;
  Machine& m = M();
  auto* line = dynamic_cast<MemoryLine*>(m.Lines[com - 1].get());
  if (line == nullptr || connect) {
    SetLine(com - 1, std::make_unique<MemoryLine>(connect, connect));
    line = static_cast<MemoryLine*>(m.Lines[com - 1].get());
  }
  return line;
}
}  // namespace

void ConnectMemoryLine(int com) {
  MemoryLineOf(com, true);
}

void MemoryLineSend(int com, std::string_view bytes) {
  if (MemoryLine* line = MemoryLineOf(com, false)) line->Queue(bytes);
}

void MemoryLineWait(int com, uint32_t milliseconds) {
  if (MemoryLine* line = MemoryLineOf(com, false)) line->Gap(milliseconds);
}

std::string MemoryLineTake(int com) {
  if (com < 1 || com > kComPorts) return std::string();
  auto* line = dynamic_cast<MemoryLine*>(M().Lines[com - 1].get());
  return line == nullptr ? std::string() : line->Take();
}

void MemoryLineSetCarrier(int com, bool on) {
  if (MemoryLine* line = MemoryLineOf(com, false)) line->SetCarrier(on);
}

void MemoryLineSetCts(int com, bool on) {
  if (MemoryLine* line = MemoryLineOf(com, false)) line->SetCts(on);
}

void MemoryLineHangUpAfter(int com, uint32_t bytes) {
  if (MemoryLine* line = MemoryLineOf(com, false)) line->HangUpAfter(bytes);
}

const std::vector<PortWrite>& PortWrites() {
  return M().Writes;
}

void ClearPortWrites() {
  M().Writes.clear();
}

uint8_t PeekUart(uint16_t base, uint16_t offset) {
  const UartModel* u = UartWithBase(base);
  return u == nullptr || offset >= kUartSpan ? kFloatingBus : u->Peek(offset);
}

uint8_t PeekInterruptEnable(uint16_t base) {
  const UartModel* u = UartWithBase(base);
  return u == nullptr || u->Chip() == UartChip::None ? kFloatingBus : u->InterruptEnable();
}

uint16_t PeekDivisor(uint16_t base) {
  const UartModel* u = UartWithBase(base);
  return u == nullptr || u->Chip() == UartChip::None ? 0xFFFF : u->Divisor();
}

bool PeekFifoEnabled(uint16_t base) {
  const UartModel* u = UartWithBase(base);
  return u != nullptr && u->Chip() != UartChip::None && u->FifoEnabled();
}

bool PeekFifo64Enabled(uint16_t base) {
  const UartModel* u = UartWithBase(base);
  return u != nullptr && u->Fifo64Enabled();
}

uint8_t PicMask() {
  return M().PicMask;
}

void SetPicMask(uint8_t mask) {
  M().PicMask = mask;
}

FarPointer Vector(uint8_t n) {
  return M().Vectors[n];
}

bool InterruptsEnabled() {
  return M().InterruptFlag;
}

void SetBiosWord(uint16_t offset, uint16_t value) {
  if (!M().BiosReady) FillBiosData();
  SetWord(offset, value);
}

int ListeningPort(int com) {
  if (com < 1 || com > kComPorts || !M().Lines[com - 1]) return 0;
  return M().Lines[com - 1]->ListeningPort();
}

}  // namespace pc

// --- the machine as the core sees it ----------------------------------------------------

using namespace pc;

uint8_t PortIn(uint16_t port) {
  if (gBusy.Run >= kBusyReads && UartAt(port) == gBusy.Uart) WaitForLines();
  host::PumpMachine();
  if (port == kPicCommandPort) return M().ReadInService ? M().PicInService : M().PicRequest;
  if (port == kPicMaskPort) return M().PicMask;
  UartModel* u = UartAt(port);
  if (u == nullptr) return kFloatingBus;
  EnsureLine(ComOf(u));
  const uint8_t value = u->Read(static_cast<uint16_t>(port - u->Base()));
  SampleIrqLines();
  NoteRead(*u, static_cast<uint16_t>(port - u->Base()), value);
  return value;
}

void PortOut(uint16_t port, uint8_t value) {
  EndPortWait();
  if (host::TestMode) M().Writes.push_back(PortWrite{port, value});
  if (port == kPicCommandPort || port == kPicMaskPort) {
    WritePic(port, value);
  } else if (UartModel* u = UartAt(port)) {
    EnsureLine(ComOf(u));
    u->Write(static_cast<uint16_t>(port - u->Base()), value);
  }
  host::PumpMachine();
}

void DisableInterrupts() {
  M().InterruptFlag = false;
}

void EnableInterrupts() {
  // The driver's main flow enables interrupts after it has taken a byte from
  // its ring or sent one: progress, not an idle poll.
  host::NoteProgress();
  M().InterruptFlag = true;
  host::PumpMachine();
}

FarPointer GetInterruptVector(uint8_t vector) {
  return M().Vectors[vector];
}

void SetInterruptVector(uint8_t vector, FarPointer entry) {
  M().Vectors[vector] = entry;
}

FarPointer InterruptEntry(InterruptHandler handler) {
  std::vector<InterruptHandler>& handlers = M().Handlers;
  size_t i = 0;
  while (i < handlers.size() && handlers[i] != handler) ++i;
  if (i == handlers.size()) handlers.push_back(handler);
  return (kEntrySegment << 16) | (kEntryOffset + kEntryStride * static_cast<uint32_t>(i));
}

uint16_t BiosDataWord(uint16_t offset) {
  if (!M().BiosReady) FillBiosData();
  if (offset + 1u >= kBiosDataSize) return 0;
  return static_cast<uint16_t>(M().BiosData[offset] | (M().BiosData[offset + 1] << 8));
}

namespace host {

void PumpMachine() {
  Machine& m = M();
  NoteMainThread();
  if (gHangUpSeen.exchange(false)) DrainWake();
  SampleIrqLines();
  for (int i = 0; i < kComPorts; ++i) {
    if (!m.Lines[i]) continue;
    m.Lines[i]->Poll();
    m.Uarts[i].Pump();
  }
  SampleIrqLines();
  // One interrupt per pump: bytes arrive at the pace of the program's port
  // accesses, as they would at line speed, not all at once between two
  // instructions.
  if (m.InterruptFlag && m.Nesting < kMaxNesting) {
    const int irq = PendingIrq();
    if (irq >= 0) Deliver(irq);
  }
}

int LineWaitHandles(WaitHandle* handles, int max) {
  Machine& m = M();
  int n = 0;
  bool any = false;
  for (int i = 0; i < kComPorts && n < max; ++i) {
    if (!m.Lines[i]) continue;
    any = true;
    n += m.Lines[i]->WaitHandles(handles + n, max - n);
  }
  if (any && n < max && WakeHandle() >= 0) handles[n++] = WaitHandle{WakeHandle(), kWaitRead};
  return n;
}

void FlushLines() {
  if (!OnMainThread()) return;  // the main flow owns the buffers
  constexpr int kIdlePatienceMs = 50;
  for (auto& line : M().Lines)
    if (line) line->Flush(kIdlePatienceMs);
}

bool HangUpLines() {
  bool any = false;
  for (auto& line : M().Lines)
    if (line && line->RequestHangUp()) any = true;
  gHangUpSeen = true;
  return any;
}

void KeyPolled() {
  EndPortWait();
}

void CloseLines() {
  const bool main = OnMainThread();
  for (auto& line : M().Lines) {
    if (!line) continue;
    if (main)
      line->Close();
    else
      line->RestoreSettings();
  }
}

}  // namespace host
