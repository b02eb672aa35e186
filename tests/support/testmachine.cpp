// The test machine: the emulated PC on Linux with a virtual clock, a scripted
// keyboard, in-memory lines and the screen kept in memory, driven from unit
// tests. Program exit (DosExit, RunError) returns into Run.
#include "tests/support/testmachine.h"

#include <csetjmp>
#include <deque>

#include "platform/pc/dosfiles/dosfiles.h"
#include "platform/pc/machine/machine.h"
#include "platform/pc/program/program.h"
#include "platform/pc/screen/screen.h"

namespace testmachine {

namespace {

// The key script: each key becomes available DelayBefore milliseconds after
// the key before it was read (or after the moment Wait was called when no
// key was pending).
struct ScriptKey {
  uint8_t Key;
  uint32_t DelayBefore;
};
std::deque<ScriptKey> gKeys;
uint32_t gPendingDelay = 0;  // Wait time not yet attached to a key
int64_t gAnchor = 0;         // when the gap before the front key started

// A bad host option in SetArgs: Run then ends at once with exit code 1.
std::string gArgsError;

bool ScriptEmpty() {
  return gKeys.empty();
}

// "A large screen memory budget": saved rectangles never run short unless a
// test says so.
constexpr uint32_t kLargeScreenMemory = 64u * 1024 * 1024;

// The console's keyboard in test mode: the front key of the script once its
// gap has passed.
bool ScriptKeySource(uint8_t& key) {
  if (gKeys.empty() || host::NowMilliseconds() - gAnchor < gKeys.front().DelayBefore) return false;
  key = gKeys.front().Key;
  gKeys.pop_front();
  gAnchor = host::NowMilliseconds();
  host::NoteKeyRead();
  return true;
}

}  // namespace

void Reset() {
  host::TestMode = true;
  host::ScriptEmpty = &ScriptEmpty;
  gKeys.clear();
  gPendingDelay = 0;
  gArgsError.clear();
  SetClock(2026, 12, 22, 12, 0, 0);
  gAnchor = host::NowMilliseconds();
  host::SetPositionalArgs({});
  host::ClearDriveMappings();
  host::SetDosMajorVersion(6);
  host::SetCaseMapRoutine(nullptr);
  host::CloseAllDosFiles();
  host::ErrorText.clear();
  host::TimedAction = nullptr;
  pc::Reset();
  console::Reset();
  console::SetKeySource(&ScriptKeySource);
  console::SetScreenMemory(kLargeScreenMemory);
}

// --- clock --------------------------------------------------------------------------------------
namespace {
// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t DaysSinceEpoch(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}
}  // namespace

void SetClock(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute,
              uint8_t second) {
  const int64_t seconds =
      DaysSinceEpoch(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  host::SetVirtualClock(seconds * 1000);
}

void AdvanceClock(uint32_t milliseconds) {
  host::AdvanceVirtualClock(milliseconds);
}

void AtClock(uint32_t milliseconds, std::function<void()> action) {
  host::TimedActionAt = host::VirtualClock() + milliseconds;
  host::TimedAction = std::move(action);
}

// --- keys ---------------------------------------------------------------------------------------
void Type(std::string_view keys) {
  for (char c : keys) {
    gKeys.push_back(ScriptKey{static_cast<uint8_t>(c), gPendingDelay});
    gPendingDelay = 0;
  }
}

void TypeExtended(uint8_t scanCode) {
  gKeys.push_back(ScriptKey{0, gPendingDelay});
  gKeys.push_back(ScriptKey{scanCode, 0});
  gPendingDelay = 0;
}

void Wait(uint32_t milliseconds) {
  if (gKeys.empty() && gPendingDelay == 0) gAnchor = host::NowMilliseconds();
  gPendingDelay += milliseconds;
}

bool KeysLeft() {
  return !gKeys.empty();
}

// --- COM ports and their lines ------------------------------------------------------------------
void SetUart(uint16_t base, UartChip chip) {
  pc::SetChip(base, chip);
}
void ConnectLine(uint8_t com) {
  pc::ConnectMemoryLine(com);
}
void LineSend(uint8_t com, std::string_view bytes) {
  pc::MemoryLineSend(com, bytes);
}
void LineWait(uint8_t com, uint32_t milliseconds) {
  pc::MemoryLineWait(com, milliseconds);
}
std::string LineTake(uint8_t com) {
  return pc::MemoryLineTake(com);
}

void SetCarrier(uint8_t com, bool on) {
  pc::MemoryLineSetCarrier(com, on);
}
void SetCts(uint8_t com, bool on) {
  pc::MemoryLineSetCts(com, on);
}

uint8_t UartRegister(uint16_t base, uint16_t offset) {
  return pc::PeekUart(base, offset);
}
uint8_t UartIer(uint16_t base) {
  return pc::PeekInterruptEnable(base);
}
uint16_t UartDivisor(uint16_t base) {
  return pc::PeekDivisor(base);
}
bool UartFifoEnabled(uint16_t base) {
  return pc::PeekFifoEnabled(base);
}
bool UartFifo64Enabled(uint16_t base) {
  return pc::PeekFifo64Enabled(base);
}

// --- screen -------------------------------------------------------------------------------------
Cell CellAt(uint8_t column, uint8_t row) {
  console::CellValue c = console::CellAt(column, row);
  return Cell{c.Char, c.Attr};
}

std::string RowText(uint8_t row) {
  std::string text(80, ' ');
  for (uint8_t col = 1; col <= 80; ++col) text[col - 1] = static_cast<char>(CellAt(col, row).Char);
  return text;
}

std::vector<uint8_t> RowAttrs(uint8_t row) {
  std::vector<uint8_t> attrs(80);
  for (uint8_t col = 1; col <= 80; ++col) attrs[col - 1] = CellAt(col, row).Attr;
  return attrs;
}

std::string ScreenText() {
  std::string text;
  for (uint8_t row = 1; row <= 25; ++row) {
    std::string line = RowText(row);
    line.erase(line.find_last_not_of(' ') + 1);
    if (row > 1) text += '\n';
    text += line;
  }
  return text;
}

uint8_t CursorColumn() {
  return console::CursorColumn();
}
uint8_t CursorRow() {
  return console::CursorRow();
}
uint8_t CursorStartLine() {
  return console::CursorStartLine();
}
uint8_t CursorEndLine() {
  return console::CursorEndLine();
}
int BellCount() {
  return console::BellCount();
}
void SetScreenMemory(uint32_t bytes) {
  console::SetScreenMemory(bytes);
}
// --- DOS ----------------------------------------------------------------------------------------
void SetArgs(const std::vector<std::string>& args) {
  host::HostOptions options;
  std::string error;
  if (!host::ParseHostOptions(args, options, error)) {
    gArgsError = "wendle: " + error + "\n";
    host::SetPositionalArgs({});
    return;
  }
  gArgsError.clear();
  host::SetPositionalArgs(options.Positional);
  for (const auto& [letter, dir] : options.Drives) host::MapDrive(letter, dir);
  if (options.ScreenMemoryGiven) SetScreenMemory(options.ScreenMemory);
  // --comN and --headless mean nothing here: the lines are the test's own and
  // the screen is always in memory.
}

void MapDrive(char letter, const std::string& directory) {
  host::MapDrive(letter, directory);
}
void SetDosVersion(uint8_t major) {
  host::SetDosMajorVersion(major);
}
void SetCaseMap(uint8_t (*routine)(uint8_t)) {
  host::SetCaseMapRoutine(routine);
}

// --- running a program --------------------------------------------------------------------------
int Run(void (*program)()) {
  std::jmp_buf here;
  std::jmp_buf* outer = host::ExitJump;
  host::ExitJump = &here;
  host::NoteRunStart();
  int code;
  if (setjmp(here) == 0) {
    if (!gArgsError.empty()) {
      host::ErrorText += gArgsError;
      host::Exit(1);
    }
    program();
    code = kReturned;
  } else {
    code = host::ExitCode;
  }
  host::ExitJump = outer;
  return code;
}

std::string ErrorOutput() {
  return host::ErrorText;
}

}  // namespace testmachine
