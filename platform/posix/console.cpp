// The sysop's console: the screen and keyboard kit on Linux. The 80 x 25
// cell buffer with its window, cursor and current attribute is the truth;
// the sysop's terminal (when there is one) is brought up to date from it on
// every key poll, delay and after much output, and its keys are read raw and
// decoded to PC key codes. A waiting program's key polls turn into sleeps on
// the keyboard and the lines.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/bios.h"
#include "platform/crt.h"
#include "platform/pc/console_internal.h"
#include "platform/pc/host.h"
#include "platform/posix/sysop_socket.h"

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

constexpr int kMaxWaitFds = 32;

struct Screen {
  Cell Cells[kScreenRows][kScreenColumns];
  uint8_t Left, Top, Right, Bottom;  // the window, screen coordinates
  uint8_t Column, Row;               // the cursor, screen coordinates
  uint8_t StartLine, EndLine;
  int Bells;
};

Screen gScreen;

// Saved rectangles that are not released yet.
CrtSavedRect* gSaved = nullptr;
uint32_t gBudget = kDefaultScreenMemory;
uint32_t gInUse = 0;

KeySource gKeySource = nullptr;
KeyDecoder gDecoder;
bool gHaveKey = false;  // a key taken from the source, not yet read
uint8_t gKey = 0;
int gEmptyPolls = 0;

// The terminal.
ConsoleMode gMode = ConsoleMode::Headless;
std::atomic<bool> gTerminalActive{false};
std::atomic<bool> gRestored{false};
std::atomic<bool> gRedrawWanted{false};
bool gLeftOpenLine = false;  // the final picture ended without a line end
bool gStartCalled = false;
pthread_t gMainThread;  // the thread that started the console
int gInFd = -1;
int gOutFd = -1;
bool gOwnFd = false;  // /dev/tty was opened here
bool gKeyboardAlive = false;
struct termios gSavedTermios;
Renderer gRenderer;
bool gDirty = false;
int gWritesSinceFlush = 0;
int64_t gLastFlushMs = 0;
BellQueue gBells;

// What puts the terminal back (chosen at start-up, written by RestoreConsole).
constexpr char kLeaveXterm[] = "\x1b[0m\x1b[?25h\x1b[0 q\x1b[?7h\x1b[?1049l";
constexpr char kLeaveLinux[] = "\x1b[0m\x1b[?25h\x1b[?0c\x1b[?7h\x1b[?1049l";
const char* gLeave = kLeaveXterm;
size_t gLeaveLength = sizeof kLeaveXterm - 1;

int64_t MonotonicMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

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
  if (!gTerminalActive.load() && !sysop::Watched()) return;
  if (++gWritesSinceFlush >= kFlushAfterWrites) {
    Flush();
    return;
  }
  // The clock is asked only now and then: output runs are long.
  if ((gWritesSinceFlush & 0x3F) == 0 && MonotonicMs() - gLastFlushMs >= kFlushAfterMs) Flush();
}

void BlankRow(uint8_t row, uint8_t left, uint8_t right, uint8_t attr) {
  for (uint8_t c = left; c <= right; ++c) Put(c, row, Cell{kBlankChar, attr});
}

void ScrollWindowUp() {
  Screen& s = gScreen;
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
  Screen& s = gScreen;
  if (s.Row < s.Bottom) {
    ++s.Row;
  } else {
    ScrollWindowUp();
  }
}

// Writes data to the terminal as far as it takes it, whatever the state
// (async-signal-safe: write only).
void WriteRaw(const char* p, size_t left) {
  while (left > 0) {
    const ssize_t n = write(gOutFd, p, left);
    if (n > 0) {
      p += n;
      left -= static_cast<size_t>(n);
    } else if (!(n < 0 && errno == EINTR)) {
      break;
    }
  }
}

// Writes all of data to the terminal; a terminal that fails for good is
// given up (the program goes on headless).
void WriteAll(const char* data, size_t len) {
  while (len > 0 && gTerminalActive.load()) {
    const ssize_t n = write(gOutFd, data, len);
    if (n > 0) {
      data += n;
      len -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{gOutFd, POLLOUT, 0};
      poll(&p, 1, 100);
    } else {
      gTerminalActive.store(false);
      gKeyboardAlive = false;
    }
  }
}

// Reads what the keyboard has sent into the decoder.
void ReadKeyboard() {
  if (!gKeyboardAlive) return;
  const int64_t now = MonotonicMs();
  while (gDecoder.HasRoom()) {
    uint8_t buf[16];
    const ssize_t n = read(gInFd, buf, sizeof buf);
    if (n > 0) {
      for (ssize_t i = 0; i < n; ++i) gDecoder.Feed(buf[i], now);
      if (static_cast<size_t>(n) < sizeof buf) break;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // 0: nothing waiting (the terminal reads with VMIN 0); EAGAIN alike.
      // Other errors: the terminal is gone.
      if (n < 0 && errno != EAGAIN) gKeyboardAlive = false;
      break;
    }
  }
  gDecoder.Tick(now);
}

bool FetchKey(uint8_t& key) {
  if (gKeySource != nullptr) return gKeySource(key);
  // An attached sysop's keyboard (sysop_socket.cpp) comes after this one;
  // an extended key's two codes come from the same keyboard.
  if (sysop::InKey()) return sysop::TakeKey(key);
  ReadKeyboard();
  return gDecoder.Take(key) || sysop::TakeKey(key);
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

// True when fd is the process's controlling terminal, which /dev/tty opens
// (tcgetsid answers only for that one).
bool IsControllingTerminal(int fd) {
  return isatty(fd) && tcgetsid(fd) >= 0;
}

// Tells the renderer how much of the screen the terminal can show.
void ReadTerminalSize() {
  struct winsize ws {};
  if (ioctl(gOutFd, TIOCGWINSZ, &ws) == 0) gRenderer.SetSize(ws.ws_col, ws.ws_row);
}

bool LinuxConsoleTerm() {
  const char* term = getenv("TERM");
  return term != nullptr && strncmp(term, "linux", 5) == 0;
}

// True while bells wait for their turn on the terminal.
bool BellsWaiting() {
  return gTerminalActive.load() && gBells.Waiting() > 0;
}

}  // namespace

// --- start-up and the terminal ------------------------------------------------------------

void MakeRaw(struct termios& raw) {
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
}

void Start(ConsoleMode mode) {
  if (gStartCalled) return;
  gStartCalled = true;
  if (mode == ConsoleMode::Headless) return;
  int in = -1, out = -1;
  bool own = false;
  if (mode == ConsoleMode::TerminalStdio) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return;
    in = STDIN_FILENO;
    out = STDOUT_FILENO;
  } else {
    const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    // A BBS that runs the door on a pty makes it the door's controlling
    // terminal too: /dev/tty is then the caller's line, not a sysop's screen.
    if (!isatty(fd) || IsControllingTerminal(STDIN_FILENO) ||
        IsControllingTerminal(STDOUT_FILENO)) {
      close(fd);
      return;
    }
    in = out = fd;
    own = true;
  }
  if (tcgetattr(in, &gSavedTermios) != 0) {
    if (own) close(in);
    return;
  }
  struct termios raw = gSavedTermios;
  MakeRaw(raw);
  if (tcsetattr(in, TCSANOW, &raw) != 0) {
    if (own) close(in);
    return;
  }
  gInFd = in;
  gOutFd = out;
  gMainThread = pthread_self();
  gOwnFd = own;
  gKeyboardAlive = true;
  gMode = mode;
  gRestored.store(false);
  gTerminalActive.store(true);
  // Whatever way the process ends normally, the terminal is put back.
  std::atexit([] { host::RestoreConsole(); });
  // The alternate screen, no line wrap of our own making.
  static const char kEnter[] = "\x1b[?1049h\x1b[?7l\x1b[0m\x1b[2J";
  WriteAll(kEnter, sizeof kEnter - 1);
  const bool linuxConsole = LinuxConsoleTerm();
  gRenderer.SetLinuxConsole(linuxConsole);
  gDecoder = KeyDecoder(TerminalTypeFromName(getenv("TERM")));
  gLeave = linuxConsole ? kLeaveLinux : kLeaveXterm;
  gLeaveLength = (linuxConsole ? sizeof kLeaveLinux : sizeof kLeaveXterm) - 1;
  gRenderer.Invalidate();
  ReadTerminalSize();
  gDirty = true;
  Flush();
}

ConsoleMode Mode() {
  return gTerminalActive.load() ? gMode : ConsoleMode::Headless;
}

void Flush() {
  gWritesSinceFlush = 0;
  if (sysop::Watched()) {
    const CursorState cursor{gScreen.Column, gScreen.Row, gScreen.StartLine, gScreen.EndLine};
    sysop::Publish(&gScreen.Cells[0][0], cursor, static_cast<uint32_t>(gScreen.Bells),
                   gDirty || gBells.Waiting() > 0);
  }
  if (!gTerminalActive.load()) {
    for (bool& r : gRowUndrawn) r = false;
    gDirty = false;
    gBells.Clear();
    return;
  }
  for (bool& r : gRowUndrawn) r = false;
  const int64_t now = MonotonicMs();
  gLastFlushMs = now;
  if (gRedrawWanted.exchange(false)) {
    gRenderer.Invalidate();
    ReadTerminalSize();
    gDirty = true;
  }
  const bool bell = gBells.Ring(now);
  if (!gDirty && !bell) return;
  std::string out;
  const CursorState cursor{gScreen.Column, gScreen.Row, gScreen.StartLine, gScreen.EndLine};
  gRenderer.Render(&gScreen.Cells[0][0], cursor, out);
  // The sysop's bell, one at a time.
  if (bell) out += '\a';
  gDirty = false;
  WriteAll(out.data(), out.size());
}

void Redraw() {
  gRedrawWanted.store(true);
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
  Screen& s = gScreen;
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
  gDecoder = KeyDecoder(gDecoder.Type());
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
  if (!host::TestMode && !console::gStartCalled) {
    console::Start(console::ConsoleMode::TerminalStdio);
  }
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
  console::Screen& s = gScreen;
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
  host::IdlePoll();
  return false;
}

uint8_t CrtReadKey() {
  while (!CrtKeyPressed()) {
  }
  console::gHaveKey = false;
  return console::gKey;
}

void CrtDelay(uint16_t milliseconds) {
  console::Flush();
  // The bells still waiting ring at their times within the pause.
  uint32_t left = milliseconds;
  while (left > 0 && console::BellsWaiting()) {
    const int64_t due = console::gBells.MsUntilDue(console::MonotonicMs());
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

// --- idle and the way out ------------------------------------------------------------------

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
  pollfd fds[console::kMaxWaitFds];
  int n = 0;
  const bool keyboard = console::gKeySource == nullptr && console::gKeyboardAlive;
  if (keyboard) fds[n++] = pollfd{console::gInFd, POLLIN, 0};
  n += LineWaitFds(fds + n, console::kMaxWaitFds - n);
  const int sysopFds = n;
  n += sysop::WaitFds(fds + n, console::kMaxWaitFds - n);
  const int ready = poll(fds, static_cast<nfds_t>(n), console::IdleWaitMs());
  sysop::NoteWaitResult(fds + sysopFds, n - sysopFds);
  if (ready > 0 && keyboard && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 &&
      (fds[0].revents & POLLIN) == 0) {
    // The sysop's terminal is gone: no more waiting on it.
    console::gKeyboardAlive = false;
  }
  // Something arrived: what it brings reaches the program only through the
  // next polls (the machine pump moves it into the UART, the program reads
  // it after that), so they must not sleep.
  if (ready > 0) console::gEmptyPolls = console::kIdleRun - console::kPollsAfterWake;
}

void NoteProgress() {
  console::gEmptyPolls = 0;
}

}  // namespace host

namespace console {

int IdleWaitMs() {
  // A held Esc becomes a key after its timeout.
  if (gDecoder.Pending()) return kIdleWaitMs;
  // The waiting programs read the clock to the second only (the door's time
  // limits; wendset not at all): until the next second begins nothing they
  // see changes but what wakes the wait (a key, a caller's byte, a hang-up).
  const int64_t now = host::NowMilliseconds();
  return static_cast<int>(kMillisecondsPerSecond - now % kMillisecondsPerSecond) + 1;
}

}  // namespace console

namespace host {

void RestoreConsole() {
  if (!console::gTerminalActive.load() || console::gRestored.exchange(true)) return;
  const bool ownWayOut = pthread_equal(pthread_self(), console::gMainThread) != 0;
  console::gTerminalActive.store(false);
  console::WriteRaw(console::gLeave, console::gLeaveLength);
  tcsetattr(console::gInFd, TCSANOW, &console::gSavedTermios);
  if (!ownWayOut) return;
  // The last picture, down to its last row with something on it or to the
  // cursor's row, so that the shell's prompt comes below it (on its last row
  // when the picture is as tall as the terminal, see below).
  int rows = gScreen.Row - 1;
  for (int r = kScreenRows; r > rows; --r) {
    std::string line;
    console::RenderLines(&gScreen.Cells[r - 1][0], 1, line);
    if (line != "\r\n") {
      rows = r;
      break;
    }
  }
  std::string out;
  console::RenderLines(&gScreen.Cells[0][0], rows, out, console::gRenderer.Columns());
  // A picture as tall as the terminal ends without its last line end: that
  // line end would scroll the picture's first row (where a run-time error
  // report stands) away. The cursor then stays at the end of the last row.
  struct winsize ws {};
  if (ioctl(console::gOutFd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && rows >= ws.ws_row &&
      out.size() >= 2) {
    out.resize(out.size() - 2);
    console::gLeftOpenLine = true;
  }
  console::WriteRaw(out.data(), out.size());
}

bool ConsoleLeftOpenLine() {
  return console::gLeftOpenLine;
}

}  // namespace host
