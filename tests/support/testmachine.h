// The test machine: the emulated PC on Linux driven from unit tests. Scripted keys,
// a virtual clock, in-memory lines on the COM ports, a chosen UART chip per
// port, and the screen, the bytes sent and the register writes to read back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/machine/machine.h"
#include "platform/pc/program/program.h"
#include "platform/ports.h"

namespace testmachine {

// The chips a test can put at a port (the emulated PC's models).
using UartChip = pc::UartChip;

struct Cell {
  uint8_t Char;
  uint8_t Attr;
};

// A fresh machine: blank 80x25 screen in attribute 7, window the whole screen,
// cursor at 1,1; no keys; clock 2026-12-22 12:00:00.000; a 16550A at each of
// COM1-4 with nothing plugged in (no carrier); BIOS COM table 3F8 2F8 3E8 2E8;
// interrupt flag set; PIC mask 0xB8 as a BIOS leaves it (IRQ 3, 4, 5 and 7
// masked); DOS 6 with no country case map; a large screen memory budget; no
// arguments; no drive mappings.
void Reset();

// --- clock -----------------------------------------------------------------------
// Virtual time passes only when the program polls idly for keys or delays.
void SetClock(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute,
              uint8_t second);
void AdvanceClock(uint32_t milliseconds);
// Runs action once, when the program's waiting (idle polls, delays) has moved
// the clock at least `milliseconds` past now: for files that change while
// the program runs. One action at a time; Reset drops it.
void AtClock(uint32_t milliseconds, std::function<void()> action);

// --- the local keyboard -------------------------------------------------------------
// Keys are consumed in order. Type makes them available one after the other;
// Wait inserts a gap: the next key becomes available that long after the key
// before it was read (or after now when none was).
void Type(std::string_view keys);
void TypeExtended(uint8_t scanCode);  // 0 followed by the scan code
void Wait(uint32_t milliseconds);
bool KeysLeft();

// --- COM ports and their lines ---------------------------------------------------------
void SetUart(uint16_t base, UartChip chip);
// Plugs an in-memory line into COM n (1-4): carrier and CTS up.
void ConnectLine(uint8_t com);
// Bytes from the caller, delivered to the UART one after the other as the
// receiver takes them; Wait-like gaps with LineWait.
void LineSend(uint8_t com, std::string_view bytes);
void LineWait(uint8_t com, uint32_t milliseconds);
// Bytes the door sent on COM n since the last call.
std::string LineTake(uint8_t com);
void SetCarrier(uint8_t com, bool on);  // DCD
// A flickering carrier: the UART at base shows DCD on every nth read of its
// modem status register only (0 ends it).
using pc::SetDcdEveryNthRead;
void SetCts(uint8_t com, bool on);

using PortWrite = pc::PortWrite;
using pc::ClearPortWrites;
using pc::PortWrites;
// A UART register as the chip holds it, read without side effects. Offsets 0
// and 1 give the divisor latch bytes; use UartIer for the interrupt enable.
uint8_t UartRegister(uint16_t base, uint16_t offset);
uint8_t UartIer(uint16_t base);
uint16_t UartDivisor(uint16_t base);
bool UartFifoEnabled(uint16_t base);
// A 16750's 64-byte FIFO bit, kept while the FIFO is off (and back with it).
bool UartFifo64Enabled(uint16_t base);
using pc::InterruptsEnabled;
using pc::PicMask;
using pc::SetBiosWord;
using pc::SetPicMask;
using pc::Vector;

// --- screen ----------------------------------------------------------------------------------
Cell CellAt(uint8_t column, uint8_t row);
std::string RowText(uint8_t row);            // 80 CP437 bytes
std::vector<uint8_t> RowAttrs(uint8_t row);  // 80 attributes
std::string ScreenText();                    // 25 rows, trailing blanks cut, '\n' between
uint8_t CursorColumn();                      // screen coordinates
uint8_t CursorRow();
uint8_t CursorStartLine();
uint8_t CursorEndLine();
int BellCount();
// Bytes of screen memory the kit may hand out for saved rectangles.
void SetScreenMemory(uint32_t bytes);

// --- DOS -----------------------------------------------------------------------------------------
// The command line as the program would get it (host options included).
void SetArgs(const std::vector<std::string>& args);
void MapDrive(char letter, const std::string& directory);
void SetDosVersion(uint8_t major);
void SetCaseMap(uint8_t (*routine)(uint8_t));  // nullptr: DOS gives none

// --- running a program
// ----------------------------------------------------------------------------
inline constexpr int kStarved =
    host::kStarvedExit;               // the program waited for a key after the script ended
inline constexpr int kReturned = -1;  // the program function returned
// Runs program until it exits (DosExit, RunError) and returns its exit code.
int Run(void (*program)());
// What the program wrote to standard error (the run-time error report).
std::string ErrorOutput();

}  // namespace testmachine
