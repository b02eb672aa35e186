// The screen and keyboard kit of the emulated PC: the 80 x 25 cell buffer
// with its window, cursor and current attribute is the truth. The system's
// console (platform/posix/console.cpp, platform/win/console.cpp) shows it to
// the sysop and brings the sysop's keys; this file is the same everywhere.
#include "platform/pc/screen/screen.h"

#include <cstdlib>
#include <cstring>

#include "platform/bios.h"
#include "platform/crt.h"
#include "platform/pc/program/program.h"

uint8_t CurrentAttr = 7;

// A saved rectangle: its place on the screen and its cells, row by row.
struct CrtSavedRect {
  uint8_t Left, Top, Right, Bottom;
  uint32_t Cost;  // bytes of the screen memory budget it holds
  CrtSavedRect* Next;
  CrtSavedRect* Prev;
  console::Cell Cells[1];  // (Right - Left + 1) * (Bottom - Top + 1) of them
};

namespace console {

namespace {

constexpr uint8_t kBlankChar = ' ';
constexpr uint8_t kDefaultAttr = 0x07;
constexpr uint8_t kNormalStartLine = 6;
constexpr uint8_t kNormalEndLine = 7;
constexpr uint8_t kColourTextMode = 3;

using crt::kCharBell;
using crt::kCharBs;
using crt::kCharCr;
using crt::kCharLf;

using crt::kBackgroundBits;
using crt::kBackgroundShift;
using crt::kBlinkBit;
using crt::kForegroundBits;
using crt::kForegroundColours;

using crt::kFrameBottomLeft;
using crt::kFrameBottomRight;
using crt::kFrameHorizontal;
using crt::kFrameTopLeft;
using crt::kFrameTopRight;
using crt::kFrameVertical;

// Cell writes after which the terminal is brought up to date even though
// the program has not polled for a key (a screenful), and how long a run of
// output may go undrawn.
constexpr int kFlushAfterWrites = 2000;
constexpr int64_t kFlushAfterMs = 40;

ScreenState gScreen;

// Saved rectangles that are not released yet.
CrtSavedRect* gSaved = nullptr;
uint32_t gBudget = kDefaultScreenMemory;
uint32_t gInUse = 0;

KeySource gKeySource = nullptr;
bool gHaveKey = false;  // a key taken from the source, not yet read
uint8_t gKey = 0;
int gEmptyPolls = 0;
int gWritesSinceFlush = 0;
int64_t gLastFlushMs = 0;
bool gDirty = false;
BellQueue gBells;

const Cell& At(uint8_t column, uint8_t row) {
  return gScreen.Cells[row - 1][column - 1];
}

// Rows holding cells that the terminal has not shown yet. Text must not be
// lost unseen: clearing or scrolling them away first brings the terminal up
// to date (a start-up report that is cleared at once still flashes by, as
// on a real screen).
bool gRowUndrawn[kScreenRows];

void Put(uint8_t column, uint8_t row, Cell c) {
  gScreen.Cells[row - 1][column - 1] = c;
  gRowUndrawn[row - 1] = true;
}

void Changed() {
  gDirty = true;
  gEmptyPolls = 0;
}

void MaybeFlush() {
  if (!Drawing()) return;
  if (++gWritesSinceFlush >= kFlushAfterWrites) {
    Flush();
    return;
  }
  // The clock is asked only now and then: output runs are long.
  if ((gWritesSinceFlush & 0x3F) == 0 &&
      host::MonotonicMilliseconds() - gLastFlushMs >= kFlushAfterMs)
    Flush();
}

void BlankRow(uint8_t row, uint8_t left, uint8_t right, uint8_t attr) {
  for (uint8_t c = left; c <= right; ++c) Put(c, row, Cell{kBlankChar, attr});
}

void ScrollWindowUp() {
  ScreenState& s = gScreen;
  if (gRowUndrawn[s.Top - 1]) Flush();
  for (uint8_t r = s.Top; r < s.Bottom; ++r) {
    const bool undrawn = gRowUndrawn[r - 1] || gRowUndrawn[r];
    for (uint8_t c = s.Left; c <= s.Right; ++c) Put(c, r, At(c, r + 1));
    // What moved up is as undrawn as it was; the cells beside the window
    // stay as they were.
    gRowUndrawn[r - 1] = undrawn;
  }
  BlankRow(s.Bottom, s.Left, s.Right, CurrentAttr);
}

void LineFeed() {
  ScreenState& s = gScreen;
  if (s.Row < s.Bottom) {
    ++s.Row;
  } else {
    ScrollWindowUp();
  }
}

// Writes data to the terminal as far as it takes it, whatever the state
bool FetchKey(uint8_t& key) {
  if (gKeySource != nullptr) return gKeySource(key);
  return SystemKey(key);
}

// Writes t into the cells of a row from a column on, with attr, clipped at
// the screen's edges (columns before the first are skipped).
void PutText(const Text& t, int row, int column, uint8_t attr) {
  if (row < 1 || row > kScreenRows) return;
  for (int i = 0; i < t.Length(); ++i) {
    const int c = column + i;
    if (c < 1) continue;
    if (c > kScreenColumns) break;
    Put(static_cast<uint8_t>(c), static_cast<uint8_t>(row), Cell{t.Data[i], attr});
  }
  Changed();
  MaybeFlush();
}

bool ValidRect(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom) {
  return left >= 1 && top >= 1 && left <= right && top <= bottom && right <= kScreenColumns &&
         bottom <= kScreenRows;
}

void ReleaseAllSaved() {
  while (gSaved != nullptr) CrtReleaseRect(gSaved);
  gInUse = 0;
}

void Unlink(CrtSavedRect* r) {
  if (r->Prev != nullptr) r->Prev->Next = r->Next;
  if (r->Next != nullptr) r->Next->Prev = r->Prev;
  if (gSaved == r) gSaved = r->Next;
}

// True while bells wait for their turn on the sysop's screen.
bool BellsWaiting() {
  return Audible() && gBells.Waiting() > 0;
}

}  // namespace

const ScreenState& TheScreen() {
  return gScreen;
}

bool TakeChanges() {
  gWritesSinceFlush = 0;
  gLastFlushMs = host::MonotonicMilliseconds();
  for (bool& r : gRowUndrawn) r = false;
  const bool changed = gDirty;
  gDirty = false;
  return changed;
}

void MarkChanged() {
  gDirty = true;
}

BellQueue& Bells() {
  return gBells;
}

int MsUntilNextSecondOrBell(bool ringing) {
  const int64_t now = host::NowMilliseconds();
  int ms = static_cast<int>(kMillisecondsPerSecond - now % kMillisecondsPerSecond) + 1;
  if (ringing && gBells.Waiting() > 0) {
    const int64_t due = gBells.MsUntilDue(host::MonotonicMilliseconds()) + 1;
    if (due < ms) ms = static_cast<int>(due);
  }
  return ms;
}

// --- the bell ----------------------------------------------------------------------------------

bool BellQueue::Ring(int64_t nowMs) {
  if (waiting_ == 0 || MsUntilDue(nowMs) > 0) return false;
  --waiting_;
  rung_ = true;
  last_ms_ = nowMs;
  return true;
}

int64_t BellQueue::MsUntilDue(int64_t nowMs) const {
  if (!rung_) return 0;
  const int64_t since = nowMs - last_ms_;
  return since < 0 || since >= kBellSpacingMs ? 0 : kBellSpacingMs - since;
}

// --- state -----------------------------------------------------------------------------------

void Reset() {
  ScreenState& s = gScreen;
  for (uint8_t r = 1; r <= kScreenRows; ++r) BlankRow(r, 1, kScreenColumns, kDefaultAttr);
  s.Left = 1;
  s.Top = 1;
  s.Right = kScreenColumns;
  s.Bottom = kScreenRows;
  s.Column = 1;
  s.Row = 1;
  s.StartLine = kNormalStartLine;
  s.EndLine = kNormalEndLine;
  s.Bells = 0;
  CurrentAttr = kDefaultAttr;
  ReleaseAllSaved();
  gBudget = kDefaultScreenMemory;
  gHaveKey = false;
  ResetKeyboard();
  gEmptyPolls = 0;
  gBells = BellQueue();
  gDirty = true;
}

// The console as the program finds it when it starts.
namespace {
struct StartState {
  StartState() { Reset(); }
} gStartState;
}  // namespace

Cell CellAt(uint8_t column, uint8_t row) {
  if (column < 1 || column > kScreenColumns || row < 1 || row > kScreenRows) {
    return Cell{kBlankChar, 0};
  }
  return At(column, row);
}
uint8_t CursorColumn() {
  return gScreen.Column;
}
uint8_t CursorRow() {
  return gScreen.Row;
}
uint8_t CursorStartLine() {
  return gScreen.StartLine;
}
uint8_t CursorEndLine() {
  return gScreen.EndLine;
}
int BellCount() {
  return gScreen.Bells;
}

void SetScreenMemory(uint32_t bytes) {
  gBudget = bytes;
}
uint32_t ScreenMemoryInUse() {
  return gInUse;
}

void SetKeySource(KeySource source) {
  gKeySource = source;
  gHaveKey = false;
}

}  // namespace console

using console::gScreen;

// --- the kit ---------------------------------------------------------------------------------

void CrtStart() {
  // The startup code has bound the console already (console::Start); a
  // program started without it gets the terminal on stdin/stdout.
  if (!host::TestMode) console::StartDefault();
}

void CrtWindow(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom) {
  // A window that does not fit on the screen is ignored, as the kit does.
  if (!console::ValidRect(left, top, right, bottom)) return;
  gScreen.Left = left;
  gScreen.Top = top;
  gScreen.Right = right;
  gScreen.Bottom = bottom;
  gScreen.Column = left;
  gScreen.Row = top;
  console::Changed();
}

void CrtGotoXY(uint8_t column, uint8_t row) {
  // A place outside the window is ignored.
  if (column < 1 || row < 1) return;
  const int c = gScreen.Left + column - 1;
  const int r = gScreen.Top + row - 1;
  if (c > gScreen.Right || r > gScreen.Bottom) return;
  gScreen.Column = static_cast<uint8_t>(c);
  gScreen.Row = static_cast<uint8_t>(r);
  console::Changed();
}

uint8_t CrtWhereX() {
  return static_cast<uint8_t>(gScreen.Column - gScreen.Left + 1);
}
uint8_t CrtWhereY() {
  return static_cast<uint8_t>(gScreen.Row - gScreen.Top + 1);
}

void CrtTextColor(uint8_t colour) {
  CurrentAttr = static_cast<uint8_t>((CurrentAttr & console::kBackgroundBits) |
                                     (colour & console::kForegroundBits));
  if (colour >= console::kForegroundColours) CurrentAttr |= console::kBlinkBit;
}

void CrtTextBackground(uint8_t colour) {
  CurrentAttr =
      static_cast<uint8_t>((CurrentAttr & (console::kForegroundBits | console::kBlinkBit)) |
                           ((colour << console::kBackgroundShift) & console::kBackgroundBits));
}

void CrtClrScr() {
  for (uint8_t r = gScreen.Top; r <= gScreen.Bottom; ++r) {
    if (console::gRowUndrawn[r - 1]) {
      console::Flush();
      break;
    }
  }
  for (uint8_t r = gScreen.Top; r <= gScreen.Bottom; ++r) {
    console::BlankRow(r, gScreen.Left, gScreen.Right, CurrentAttr);
  }
  gScreen.Column = gScreen.Left;
  gScreen.Row = gScreen.Top;
  console::Changed();
}

void CrtWriteChar(uint8_t c) {
  console::ScreenState& s = gScreen;
  switch (c) {
    case console::kCharCr:
      s.Column = s.Left;
      break;
    case console::kCharLf:
      console::LineFeed();
      break;
    case console::kCharBs:
      if (s.Column > s.Left) --s.Column;
      break;
    case console::kCharBell:
      ++s.Bells;
      console::gBells.Add();
      break;
    default:
      console::Put(s.Column, s.Row, console::Cell{c, CurrentAttr});
      if (s.Column < s.Right) {
        ++s.Column;
      } else {
        s.Column = s.Left;
        console::LineFeed();
      }
      break;
  }
  console::Changed();
  console::MaybeFlush();
}

void CrtWrite(const Text& t) {
  for (int i = 0; i < t.Length(); ++i) CrtWriteChar(t.Data[i]);
}

void CrtWriteLn(const Text& t) {
  CrtWrite(t);
  CrtWriteLn();
}

void CrtWriteLn() {
  CrtWriteChar(console::kCharCr);
  CrtWriteChar(console::kCharLf);
}

bool CrtKeyPressed() {
  host::PumpMachine();
  if (console::gHaveKey) return true;
  console::Flush();
  if (console::FetchKey(console::gKey)) {
    console::gHaveKey = true;
    console::gEmptyPolls = 0;
    return true;
  }
  host::KeyPolled();
  return false;
}

void CrtIdle() {
  host::IdlePoll();
}

uint8_t CrtReadKey() {
  while (!CrtKeyPressed()) CrtIdle();
  console::gHaveKey = false;
  return console::gKey;
}

void CrtDelay(uint16_t milliseconds) {
  console::Flush();
  // The bells still waiting ring at their times within the pause.
  uint32_t left = milliseconds;
  while (left > 0 && console::BellsWaiting()) {
    const int64_t due = console::gBells.MsUntilDue(host::MonotonicMilliseconds());
    const uint32_t step = due < 1 ? 1 : due < left ? static_cast<uint32_t>(due) : left;
    host::SleepMilliseconds(step);
    left -= step;
    console::Flush();
  }
  if (left > 0) host::SleepMilliseconds(left);
}

CrtSavedRect* CrtSaveRect(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom) {
  if (!console::ValidRect(left, top, right, bottom)) return nullptr;
  const uint32_t cells = static_cast<uint32_t>(right - left + 1) * (bottom - top + 1);
  const uint32_t cost = console::kSavedRectHeader + 2 * cells;
  if (console::gInUse > console::gBudget || console::gBudget - console::gInUse < cost) {
    return nullptr;
  }
  void* memory = std::malloc(sizeof(CrtSavedRect) + sizeof(console::Cell) * cells);
  if (memory == nullptr) return nullptr;
  auto* r = static_cast<CrtSavedRect*>(memory);
  r->Left = left;
  r->Top = top;
  r->Right = right;
  r->Bottom = bottom;
  r->Cost = cost;
  console::Cell* out = r->Cells;
  for (uint8_t row = top; row <= bottom; ++row) {
    for (uint8_t column = left; column <= right; ++column) *out++ = console::At(column, row);
  }
  r->Prev = nullptr;
  r->Next = console::gSaved;
  if (console::gSaved != nullptr) console::gSaved->Prev = r;
  console::gSaved = r;
  console::gInUse += cost;
  return r;
}

void CrtRestoreRect(CrtSavedRect* saved, bool release) {
  if (saved == nullptr) return;
  const console::Cell* in = saved->Cells;
  for (uint8_t row = saved->Top; row <= saved->Bottom; ++row) {
    for (uint8_t column = saved->Left; column <= saved->Right; ++column) {
      console::Put(column, row, *in++);
    }
  }
  console::Changed();
  if (release) CrtReleaseRect(saved);
}

void CrtReleaseRect(CrtSavedRect* saved) {
  if (saved == nullptr) return;
  console::Unlink(saved);
  console::gInUse -= saved->Cost;
  std::free(saved);
}

void CrtFrame(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, uint8_t attr) {
  if (!console::ValidRect(left, top, right, bottom)) return;
  using console::Cell;
  using console::Put;
  for (uint8_t c = left; c <= right; ++c) {
    Put(c, top, Cell{console::kFrameHorizontal, attr});
    Put(c, bottom, Cell{console::kFrameHorizontal, attr});
  }
  for (uint8_t r = top; r <= bottom; ++r) {
    Put(left, r, Cell{console::kFrameVertical, attr});
    Put(right, r, Cell{console::kFrameVertical, attr});
  }
  Put(left, top, Cell{console::kFrameTopLeft, attr});
  Put(right, top, Cell{console::kFrameTopRight, attr});
  Put(left, bottom, Cell{console::kFrameBottomLeft, attr});
  Put(right, bottom, Cell{console::kFrameBottomRight, attr});
  console::Changed();
}

void CrtFastWrite(const Text& t, uint8_t row, uint8_t column, uint8_t attr) {
  console::PutText(t, row, column, attr);
}

void CrtCenterText(uint8_t row, const Text& t) {
  if (row < 1 || gScreen.Top + row - 1 > gScreen.Bottom) return;
  const int left0 = gScreen.Left - 1;
  const int right0 = gScreen.Right - 1;
  const int column = (left0 + right0 + 1) / 2 - t.Length() / 2 + 1;
  console::PutText(t, gScreen.Top + row - 1, column, CurrentAttr);
}

void CrtNormalCursor() {
  BiosSetCursorShape(console::kNormalStartLine, console::kNormalEndLine);
}

void BiosSetCursorShape(uint8_t startLine, uint8_t endLine) {
  gScreen.StartLine = startLine;
  gScreen.EndLine = endLine;
  console::Changed();
}

uint8_t BiosVideoMode() {
  return console::kColourTextMode;
}

// --- idle -------------------------------------------------------------------------------

namespace host {

void IdlePoll() {
  KeyPolled();
  if (console::gEmptyPolls < console::kIdleRun) {
    ++console::gEmptyPolls;
    return;
  }
  console::Flush();
  if (TestMode) {
    // The test machine's clock moves on; nothing really waits.
    SleepMilliseconds(console::kTestIdleMs);
    return;
  }
  FlushLines();
  // Something arrived: what it brings reaches the program only through the
  // next polls (the machine pump moves it into the UART, the program reads
  // it after that), so they must not sleep.
  if (console::IdleWait()) console::gEmptyPolls = console::kIdleRun - console::kPollsAfterWake;
}

void NoteProgress() {
  console::gEmptyPolls = 0;
}

}  // namespace host
