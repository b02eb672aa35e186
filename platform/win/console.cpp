// The sysop's console on Windows: the door's console window. The screen
// kit's cells (platform/pc/screen/screen.cpp) are written into the window as
// character cells with their attributes (CP437 glyphs as their Unicode
// characters), and its key records become PC key codes with Shift, Ctrl and
// Alt as the PC gives them. A console smaller than 80 x 25 shows the top
// left part. The console's modes, colours and cursor are put back on every
// way out.
#include <windows.h>

#include <atomic>
#include <cstring>

#include "platform/pc/program/program.h"
#include "platform/pc/screen/screen.h"
#include "platform/win/win.h"

namespace console {

namespace {

constexpr int kMaxWaitHandles = MAXIMUM_WAIT_OBJECTS;
// The PC's blink bit has no console attribute: the background keeps its
// eight colours, as on a terminal.
constexpr uint8_t kConsoleAttrBits = 0x7F;
// Cursor sizes in percent of the cell, from the scan lines of an 8-line cell.
constexpr uint8_t kCellScanLines = 8;
constexpr uint8_t kCursorHiddenBit = 0x20;  // the BIOS's "no cursor" start line
constexpr WCHAR kEscChar = 0x1B;
// The bell's tone: short, as the BIOS's beep (the door's bells come at least
// a quarter of a second apart).
constexpr DWORD kBellHz = 800;
constexpr DWORD kBellMs = 100;

HANDLE gIn = INVALID_HANDLE_VALUE;
HANDLE gOut = INVALID_HANDLE_VALUE;
DWORD gSavedInMode = 0;
DWORD gSavedOutMode = 0;
WORD gSavedAttributes = 0;
CONSOLE_CURSOR_INFO gSavedCursor{};
ConsoleMode gMode = ConsoleMode::Headless;
bool gStartCalled = false;
std::atomic<bool> gActive{false};
std::atomic<bool> gRestored{false};
std::atomic<bool> gRedrawWanted{false};
bool gKeyboardAlive = false;
bool gLeftOpenLine = false;
const DWORD gMainThread = GetCurrentThreadId();

bool OnMainThread() {
  return GetCurrentThreadId() == gMainThread;
}

// What the window shows, and where the screen's top left is in the buffer.
CHAR_INFO gShown[kScreenRows][kScreenColumns];
bool gShownValid = false;
SHORT gOriginX = 0, gOriginY = 0;
int gColumns = kScreenColumns, gRows = kScreenRows;  // the part of the screen shown
COORD gShownCursor{-1, -1};
bool gShownVisible = false;
DWORD gShownSize = 0;
int gPictureRows = 0;  // rows drawn, for the cursor's place at the end

WCHAR gGlyph[256];

// Ctrl-C pressed where the console sent it as an event rather than a key
// record (wine's console on a terminal does so whatever the input mode: it
// is the terminal's interrupt signal there), with when each came. The
// console's thread writes them; the program's thread takes them.
constexpr int kMaxPendingCtrlC = 8;
SRWLOCK gCtrlCLock = SRWLOCK_INIT;
int64_t gCtrlCTimes[kMaxPendingCtrlC];
int gCtrlCPending = 0;
HANDLE gCtrlCEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);  // wakes an idle wait
constexpr uint8_t kCtrlCCode = 3;

// Such a Ctrl-C's event comes on a thread the system starts for it, a
// millisecond or more after it was typed, and keys typed after it have come
// as records by then. So where Ctrl-C comes as an event, a key is held this
// long before the program gets it, and a Ctrl-C goes in ahead of the keys
// that came less than this before its event: each comes in the order typed
// (the event comes a few milliseconds late even on a busy machine; keys
// typed by hand are further apart than this). Elsewhere Ctrl-C is a record
// in line with the others, and no key waits.
constexpr int64_t kCtrlCSettleMs = 20;
std::atomic<bool> gHoldKeys{false};

constexpr int64_t kConsoleReadIntervalMs = 1;
int64_t gLastConsoleRead = -kConsoleReadIntervalMs;
// The console's records looked at in one trip to the system.
constexpr DWORD kConsoleRecordsPerRead = 16;

// Keys taken from the console's records, waiting to be read, with when each
// was taken.
constexpr size_t kKeyBufferSize = 64;
uint8_t gKeys[kKeyBufferSize];
int64_t gKeyTimes[kKeyBufferSize];
size_t gKeyHead = 0, gKeyCount = 0;

size_t KeySlot(size_t n) {
  return (gKeyHead + n) % kKeyBufferSize;
}

void PushKey(uint8_t code, int64_t at) {
  if (gKeyCount == kKeyBufferSize) return;  // a full keyboard buffer drops the key
  gKeys[KeySlot(gKeyCount)] = code;
  gKeyTimes[KeySlot(gKeyCount)] = at;
  ++gKeyCount;
}

void PushExtended(uint8_t scan, int64_t at) {
  if (gKeyCount + 2 > kKeyBufferSize) return;
  PushKey(0, at);
  PushKey(scan, at);
}

// A Ctrl-C whose event came at `at`: ahead of the keys taken less than the
// settling time before it (an extended key's two bytes share their time, so
// it never goes between them), and free to be read at once.
void InsertCtrlC(int64_t at) {
  if (gKeyCount == kKeyBufferSize) return;
  const int64_t typedBy = at - kCtrlCSettleMs;
  size_t place = 0;
  while (place < gKeyCount && gKeyTimes[KeySlot(place)] <= typedBy) ++place;
  for (size_t n = gKeyCount; n > place; --n) {
    gKeys[KeySlot(n)] = gKeys[KeySlot(n - 1)];
    gKeyTimes[KeySlot(n)] = gKeyTimes[KeySlot(n - 1)];
  }
  gKeys[KeySlot(place)] = kCtrlCCode;
  gKeyTimes[KeySlot(place)] = typedBy;
  ++gKeyCount;
}

void TakeCtrlCPresses() {
  int64_t times[kMaxPendingCtrlC];
  int count = 0;
  AcquireSRWLockExclusive(&gCtrlCLock);
  for (; count < gCtrlCPending; ++count) times[count] = gCtrlCTimes[count];
  gCtrlCPending = 0;
  ReleaseSRWLockExclusive(&gCtrlCLock);
  for (int n = 0; n < count; ++n) InsertCtrlC(times[n]);
}

// Wine names itself in its ntdll; Windows' own has no such entry.
bool UnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The glyphs of CP437 as UTF-16 (all of them in the basic plane).
void FillGlyphs() {
  for (int c = 0; c < 256; ++c) {
    const auto* p = reinterpret_cast<const uint8_t*>(GlyphUtf8(static_cast<uint8_t>(c)));
    uint32_t cp = p[0];
    if (cp >= 0xE0)
      cp = ((cp & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    else if (cp >= 0xC0)
      cp = ((cp & 0x1F) << 6) | (p[1] & 0x3F);
    gGlyph[c] = static_cast<WCHAR>(cp == 0 ? ' ' : cp);
  }
}

// The window's place in the buffer and how much of the screen it shows.
void ReadWindow() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(gOut, &info)) return;
  gOriginX = info.srWindow.Left;
  gOriginY = info.srWindow.Top;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  gColumns = columns < kScreenColumns ? (columns < 1 ? 1 : columns) : kScreenColumns;
  gRows = rows < kScreenRows ? (rows < 1 ? 1 : rows) : kScreenRows;
}

// The key of a console record as the PC's table names it.
bool TableKeyOf(WORD virtualKey, TableKey& key) {
  switch (virtualKey) {
    case VK_HOME:
      key = TableKey::Home;
      return true;
    case VK_UP:
      key = TableKey::Up;
      return true;
    case VK_PRIOR:
      key = TableKey::PgUp;
      return true;
    case VK_LEFT:
      key = TableKey::Left;
      return true;
    case VK_RIGHT:
      key = TableKey::Right;
      return true;
    case VK_END:
      key = TableKey::End;
      return true;
    case VK_DOWN:
      key = TableKey::Down;
      return true;
    case VK_NEXT:
      key = TableKey::PgDn;
      return true;
    case VK_INSERT:
      key = TableKey::Ins;
      return true;
    case VK_DELETE:
      key = TableKey::Del;
      return true;
    default:
      break;
  }
  if (virtualKey >= VK_F1 && virtualKey <= VK_F12) {
    key = static_cast<TableKey>(static_cast<int>(TableKey::F1) + (virtualKey - VK_F1));
    return true;
  }
  return false;
}

void TakeKeyRecord(const KEY_EVENT_RECORD& k, int64_t at) {
  if (!k.bKeyDown) return;
  const DWORD state = k.dwControlKeyState;
  const bool shift = (state & SHIFT_PRESSED) != 0;
  const bool ctrl = (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
  const bool alt = (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
  WCHAR ch = k.uChar.UnicodeChar;
  // Keys whose character a console may leave out (wine's does for Esc).
  if (ch == 0 && !alt) {
    switch (k.wVirtualKeyCode) {
      case VK_ESCAPE:
        ch = kEscChar;
        break;
      case VK_RETURN:
        ch = '\r';
        break;
      case VK_BACK:
        ch = '\b';
        break;
      case VK_TAB:
        ch = '\t';
        break;
      default:
        break;
    }
  }
  for (WORD n = 0; n < (k.wRepeatCount == 0 ? 1 : k.wRepeatCount); ++n) {
    TableKey key;
    if (TableKeyOf(k.wVirtualKeyCode, key)) {
      PushExtended(PcExtendedScan(key, shift, ctrl, alt), at);
      continue;
    }
    if (k.wVirtualKeyCode == VK_TAB && (shift || ctrl || alt)) {
      PushExtended(PcExtendedScan(TableKey::BackTab, shift, ctrl, alt), at);
      continue;
    }
    // Alt with a letter or digit (AltGr, which is Ctrl and Alt, gives its
    // character instead).
    if (alt && !ctrl) {
      uint8_t scan;
      const WORD vk = k.wVirtualKeyCode;
      const uint8_t c = (vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')
                            ? static_cast<uint8_t>(vk)
                            : static_cast<uint8_t>(ch < 0x80 ? ch : 0);
      if (c != 0 && PcAltScan(c, scan)) PushExtended(scan, at);
      continue;
    }
    if (ch == 0) continue;  // a modifier alone, or a key the PC has not
    if (ch < 0x80) {
      PushKey(static_cast<uint8_t>(ch == '\n' ? '\r' : ch), at);
      continue;
    }
    const int c = Cp437FromUnicode(ch);
    if (c > 0) PushKey(static_cast<uint8_t>(c), at);
  }
}

// Room a key record needs in the key buffer: each repeat may be an
// extended key (0 and its scan code).
size_t RoomFor(const INPUT_RECORD& record) {
  if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) return 0;
  const WORD repeat = record.Event.KeyEvent.wRepeatCount;
  return 2u * (repeat == 0 ? 1u : repeat);
}

// Takes what the console has, as far as the key buffer has room: keys, and
// a new window size. What does not fit stays in the console's queue (as
// keys typed ahead stay in the keyboard's) until the program has read the
// keys before it.
void ReadConsoleRecords() {
  if (!gKeyboardAlive) return;
  // Asking the console costs a trip to the system; a program that polls
  // for a key between each of a flood of the caller's bytes asks at most
  // this often (a key still comes within a millisecond).
  const int64_t now = host::MonotonicMilliseconds();
  if (now - gLastConsoleRead < kConsoleReadIntervalMs) return;
  gLastConsoleRead = now;
  for (;;) {
    INPUT_RECORD records[kConsoleRecordsPerRead];
    DWORD got = 0;
    if (!PeekConsoleInputW(gIn, records, kConsoleRecordsPerRead, &got)) {
      gKeyboardAlive = false;
      return;
    }
    // The leading records the key buffer has room for, each counted at the
    // most it may take (one refused on that count is looked at again at the
    // next peek, against what the buffer then holds). A record larger than
    // the whole buffer is taken when the buffer is empty, and loses what
    // does not fit.
    DWORD fit = 0;
    size_t used = gKeyCount;
    while (fit < got) {
      const size_t room = RoomFor(records[fit]);
      if (used > 0 && (used > kKeyBufferSize || room > kKeyBufferSize - used)) break;
      used += room;
      ++fit;
    }
    if (fit == 0) return;
    if (!ReadConsoleInputW(gIn, records, fit, &got) || got == 0) return;
    for (DWORD i = 0; i < got; ++i) {
      if (records[i].EventType == KEY_EVENT)
        TakeKeyRecord(records[i].Event.KeyEvent, now);
      else if (records[i].EventType == WINDOW_BUFFER_SIZE_EVENT)
        gRedrawWanted.store(true);
    }
  }
}

// What the terminal echoed before the console took its keys (typed while
// wine starts the program) is in no cell the console knows of, so drawing
// the picture would leave it standing: the window is first written in a
// colour the picture never has, which makes the console write every cell
// of the terminal again.
void CoverEcho() {
  constexpr WORD kCoverAttr = COMMON_LVB_GRID_HORIZONTAL | 0x07;
  CHAR_INFO row[kScreenColumns];
  for (CHAR_INFO& cell : row) {
    cell.Char.UnicodeChar = ' ';
    cell.Attributes = kCoverAttr;
  }
  for (int r = 0; r < gRows; ++r) {
    SMALL_RECT to{gOriginX, static_cast<SHORT>(gOriginY + r),
                  static_cast<SHORT>(gOriginX + gColumns - 1), static_cast<SHORT>(gOriginY + r)};
    WriteConsoleOutputW(gOut, row, COORD{static_cast<SHORT>(gColumns), 1}, COORD{0, 0}, &to);
  }
}

DWORD CursorSize(uint8_t start, uint8_t end) {
  if (end >= kCellScanLines) end = kCellScanLines - 1;
  if (start > end) return 0;
  return static_cast<DWORD>((end - start + 1) * 100 / kCellScanLines);
}

void Draw(bool bell) {
  const ScreenState& s = TheScreen();
  if (gRedrawWanted.exchange(false)) {
    ReadWindow();
    gShownValid = false;
  }
  for (int r = 0; r < gRows; ++r) {
    int first = -1, last = -1;
    CHAR_INFO row[kScreenColumns];
    for (int c = 0; c < gColumns; ++c) {
      const Cell cell = s.Cells[r][c];
      row[c].Char.UnicodeChar = gGlyph[cell.Char];
      row[c].Attributes = static_cast<WORD>(cell.Attr & kConsoleAttrBits);
      if (!gShownValid || row[c].Char.UnicodeChar != gShown[r][c].Char.UnicodeChar ||
          row[c].Attributes != gShown[r][c].Attributes) {
        if (first < 0) first = c;
        last = c;
      }
    }
    if (first < 0) continue;
    SMALL_RECT to{static_cast<SHORT>(gOriginX + first), static_cast<SHORT>(gOriginY + r),
                  static_cast<SHORT>(gOriginX + last), static_cast<SHORT>(gOriginY + r)};
    WriteConsoleOutputW(gOut, row + first, COORD{static_cast<SHORT>(last - first + 1), 1},
                        COORD{0, 0}, &to);
    for (int c = first; c <= last; ++c) gShown[r][c] = row[c];
  }
  gShownValid = true;
  if (gRows > gPictureRows) gPictureRows = gRows;
  const bool inside = s.Column - 1 < gColumns && s.Row - 1 < gRows;
  const DWORD size = CursorSize(s.StartLine, s.EndLine);
  const bool visible = inside && size > 0 && (s.StartLine & kCursorHiddenBit) == 0;
  if (visible != gShownVisible || (visible && size != gShownSize)) {
    CONSOLE_CURSOR_INFO ci{visible ? size : gSavedCursor.dwSize, visible ? TRUE : FALSE};
    if (ci.dwSize == 0) ci.dwSize = 1;
    SetConsoleCursorInfo(gOut, &ci);
    gShownVisible = visible;
    gShownSize = size;
  }
  const COORD at{static_cast<SHORT>(gOriginX + s.Column - 1),
                 static_cast<SHORT>(gOriginY + s.Row - 1)};
  if (visible && (at.X != gShownCursor.X || at.Y != gShownCursor.Y)) {
    SetConsoleCursorPosition(gOut, at);
    gShownCursor = at;
  }
  // The PC speaker's bell, as Windows plays it (also where the console
  // would drop a BEL character, as wine's terminal console does).
  if (bell) Beep(kBellHz, kBellMs);
}

}  // namespace

bool Drawing() {
  return gActive.load();
}

bool Audible() {
  return gActive.load();
}

bool SystemKey(uint8_t& key) {
  ReadConsoleRecords();
  TakeCtrlCPresses();
  if (gKeyCount == 0) return false;
  if (gHoldKeys.load() && gKeyTimes[gKeyHead] > host::MonotonicMilliseconds() - kCtrlCSettleMs)
    return false;
  key = gKeys[gKeyHead];
  gKeyHead = KeySlot(1);
  --gKeyCount;
  return true;
}

void ResetKeyboard() {
  gKeyHead = gKeyCount = 0;
}

void StartDefault() {
  if (!gStartCalled) Start(ConsoleMode::TerminalStdio);
}

void Start(ConsoleMode mode) {
  if (gStartCalled) return;
  gStartCalled = true;
  FillGlyphs();
  if (mode == ConsoleMode::Headless) return;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD inMode = 0, outMode = 0;
  CONSOLE_SCREEN_BUFFER_INFO info;
  // Standard input and output redirected (no console window): headless.
  if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &inMode) ||
      !GetConsoleMode(out, &outMode) || !GetConsoleScreenBufferInfo(out, &info))
    return;
  gIn = in;
  gOut = out;
  gSavedInMode = inMode;
  gSavedOutMode = outMode;
  gSavedAttributes = info.wAttributes;
  GetConsoleCursorInfo(out, &gSavedCursor);
  gShownVisible = gSavedCursor.bVisible != FALSE;
  gShownSize = gSavedCursor.dwSize;
  // Every key as a record: no Ctrl-C as a signal, no line editing, no echo,
  // no quick-edit selection with the mouse; size changes reported.
  SetConsoleMode(in, ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS);
  // Wine's console on a terminal leaves the terminal echoing what is typed
  // (a function key as its escape sequence, over the picture) until the
  // program first waits on the console's input: a wait that returns at
  // once ends that before the first screen.
  WaitForSingleObject(in, 0);
  gKeyboardAlive = true;
  if (UnderWine()) gHoldKeys.store(true);
  gMode = mode;
  gRestored.store(false);
  gActive.store(true);
  std::atexit([] { host::RestoreConsole(); });
  ReadWindow();
  CoverEcho();
  gShownValid = false;
  MarkChanged();
  Flush();
}

bool CtrlCAsKey() {
  if (!gActive.load()) return false;
  // A console that sends Ctrl-C so has its keys held from now on.
  gHoldKeys.store(true);
  const int64_t now = host::MonotonicMilliseconds();
  AcquireSRWLockExclusive(&gCtrlCLock);
  if (gCtrlCPending < kMaxPendingCtrlC) gCtrlCTimes[gCtrlCPending++] = now;
  ReleaseSRWLockExclusive(&gCtrlCLock);
  SetEvent(gCtrlCEvent);
  return true;
}

ConsoleMode Mode() {
  return gActive.load() ? gMode : ConsoleMode::Headless;
}

void Flush() {
  const bool changed = TakeChanges();
  if (!gActive.load()) {
    Bells().Clear();
    return;
  }
  const bool bell = Bells().Ring(host::MonotonicMilliseconds());
  if (!changed && !bell && !gRedrawWanted.load()) return;
  Draw(bell);
}

void Redraw() {
  gRedrawWanted.store(true);
}

int IdleWaitMs() {
  // Until the clock's next second (nothing the waiting programs show changes
  // before it but what wakes the wait), or the next bell's turn.
  int ms = MsUntilNextSecondOrBell(gActive.load());
  // A held key's turn.
  if (gHoldKeys.load() && gKeyCount > 0) {
    const int64_t due = gKeyTimes[gKeyHead] + kCtrlCSettleMs - host::MonotonicMilliseconds() + 1;
    if (due < ms) ms = due < 0 ? 0 : static_cast<int>(due);
  }
  return ms;
}

bool IdleWait() {
  host::WaitHandle handles[kMaxWaitHandles];
  int n = 0;
  if (gKeyboardAlive) {
    handles[n++] = host::WaitHandle{reinterpret_cast<intptr_t>(gIn), host::kWaitRead};
    handles[n++] = host::WaitHandle{reinterpret_cast<intptr_t>(gCtrlCEvent), host::kWaitRead};
  }
  n += host::LineWaitHandles(handles + n, kMaxWaitHandles - n);
  if (!host::WaitOn(handles, n, IdleWaitMs())) return false;
  // What woke the wait is read at the next poll, even within the millisecond
  // of the last read (else the polls spin until the millisecond turns).
  gLastConsoleRead = -kConsoleReadIntervalMs;
  return true;
}

}  // namespace console

namespace host {

bool WaitOnPorts(int timeoutMs) {
  console::Flush();
  FlushLines();
  WaitHandle handles[console::kMaxWaitHandles];
  return WaitOn(handles, LineWaitHandles(handles, console::kMaxWaitHandles), timeoutMs);
}

void RestoreConsole() {
  if (!console::gActive.load()) return;
  // What the program wrote last (a run-time error's report, say) is in the
  // window before it is given back; not from another thread, which does not
  // own the screen.
  if (console::OnMainThread()) console::Flush();
  if (console::gRestored.exchange(true)) return;
  console::gActive.store(false);
  SetConsoleMode(console::gIn, console::gSavedInMode);
  SetConsoleMode(console::gOut, console::gSavedOutMode);
  SetConsoleTextAttribute(console::gOut, console::gSavedAttributes);
  SetConsoleCursorInfo(console::gOut, &console::gSavedCursor);
  // The last picture stays in the window, as DOS leaves its screen; what
  // comes next starts on the line below it (on its last row when the
  // picture fills the window).
  const console::ScreenState& s = console::TheScreen();
  int rows = s.Row;
  for (int r = kScreenRows; r > rows; --r) {
    bool blank = true;
    for (int c = 0; c < kScreenColumns && blank; ++c)
      blank = s.Cells[r - 1][c].Char == ' ' || s.Cells[r - 1][c].Char == 0;
    if (!blank) {
      rows = r;
      break;
    }
  }
  if (rows > console::gRows) rows = console::gRows;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(console::gOut, &info)) {
    SHORT y = static_cast<SHORT>(console::gOriginY + rows);
    SHORT x = 0;
    // A picture down to the buffer's last row: the cursor stays at the end
    // of it, and what comes next begins with a line end of its own
    // (ConsoleLeftOpenLine), rather than on the picture's last row.
    if (y > info.dwSize.Y - 1) {
      y = static_cast<SHORT>(info.dwSize.Y - 1);
      x = static_cast<SHORT>(console::gOriginX + console::gColumns - 1);
      console::gLeftOpenLine = true;
    }
    SetConsoleCursorPosition(console::gOut, COORD{x, y});
  }
}

bool ConsoleLeftOpenLine() {
  return console::gLeftOpenLine;
}

}  // namespace host
