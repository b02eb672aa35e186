// The emulated PC's insides as the rest of the Linux platform sees them:
// plugging lines into the COM ports (start-up), and the hooks the test
// machine drives (chips, in-memory lines, side-effect-free register peeks).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/lines/charset.h"
#include "platform/pc/lines/lines.h"
#include "platform/pc/machine/uart.h"
#include "platform/ports.h"

namespace pc {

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
// The callers' character set (lines/charset.h) of every line plugged in from
// now on, the default serial devices included. Reset makes it cp437 again.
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
