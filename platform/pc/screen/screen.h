// What the sysop's console shares with the rest of the host: how it is
// started, the cell buffer read back by the test machine, the key source of
// the test machine, the budget of screen memory for saved rectangles, the key
// decoder and the terminal renderer. The screen kit (screen.cpp) is the same
// on every system; each system's console (platform/posix, platform/win) shows
// its screen to the sysop and brings the sysop's keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/crt.h"

namespace console {

// --- start-up ----------------------------------------------------------------------
enum class ConsoleMode {
  TerminalStdio,  // the sysop's terminal is on stdin/stdout
  TerminalTty,    // on /dev/tty (the caller's line is stdin/stdout)
  Headless,       // the screen lives in memory only; no keys arrive
};
// Binds the console to its terminal: raw keys (no signals from ^C, ^Z ...),
// the alternate screen, the screen drawn. A terminal mode falls back to
// headless when the terminal cannot be had (stdin or stdout not a terminal,
// /dev/tty cannot be opened, or /dev/tty is the caller's line on stdin/stdout). Only the first call
// counts; CrtStart calls it with TerminalStdio when the start-up code has not.
void Start(ConsoleMode mode);
// Instead of Start now: `start` is called (and is to call Start) at the
// first Flush, unless Start was called before.
void StartLater(void (*start)());
// The mode the console runs in (Headless until Start bound a terminal, and
// again after RestoreConsole).
ConsoleMode Mode();

// host::RestoreConsole leaves the alternate screen, resets the colours,
// shows the cursor and puts the terminal settings back, once however often
// it is called. On the main thread (the program's own way out) it then
// writes what the screen last showed onto the normal screen, as DOS leaves
// its screen behind (a fatal error report stays readable). On any other
// thread (the signal watcher) it does only what is async-signal-safe: write
// a fixed sequence and tcsetattr.

// Draws what changed on the screen in the terminal now (a no-op when
// headless). The console does this by itself when the program polls for a
// key, delays, or has changed a lot.
void Flush();
// The terminal's picture is lost (resized, written over): the next Flush
// draws everything. Safe from any thread and from a signal handler.
void Redraw();

// --- state -------------------------------------------------------------------------
// A fresh console: blank screen in attribute 7, window the whole screen,
// cursor at 1,1 with scan lines 6-7, CurrentAttr 7, no bells, no pending keys,
// the idle count at zero, every saved rectangle released and the screen
// memory budget back at kDefaultScreenMemory. The terminal binding stays.
void Reset();

struct Cell {
  uint8_t Char;
  uint8_t Attr;
  bool operator==(const Cell&) const = default;
};
using CellValue = Cell;  // the name the first version of this header gave it
// Screen coordinates, 1-based; outside the screen gives a blank in attr 0.
Cell CellAt(uint8_t column, uint8_t row);
uint8_t CursorColumn();  // screen coordinates
uint8_t CursorRow();
uint8_t CursorStartLine();
uint8_t CursorEndLine();
int BellCount();

// --- saved rectangles ----------------------------------------------------------------
inline constexpr uint32_t kDefaultScreenMemory = 64 * 1024;
// Each saved rectangle costs 2 bytes per cell plus this.
inline constexpr uint32_t kSavedRectHeader = 16;
// The bytes of screen memory the kit may hand out; what is already handed out
// stays out until released (a budget below it only stops new saves).
void SetScreenMemory(uint32_t bytes);
uint32_t ScreenMemoryInUse();

// --- keys ---------------------------------------------------------------------------
// The test machine's keyboard: true with the next key byte (a PC key code,
// extended keys as 0 and the scan code) when one is available now. With a
// key source set, the console takes keys only from it; nullptr unsets it.
using KeySource = bool (*)(uint8_t& key);
void SetKeySource(KeySource source);

// Consecutive idle passes (CrtIdle) after which IdlePoll starts to wait.
inline constexpr int kIdleRun = 100;
// Polls that do not wait after a wait was woken by the keyboard or a line.
inline constexpr int kPollsAfterWake = 20;
// The wait of one idle poll while the key decoder holds part of a sequence
// (real time).
inline constexpr int kIdleWaitMs = 10;
// Otherwise an idle poll waits until just after the clock's next second.
inline constexpr int64_t kMillisecondsPerSecond = 1000;
int IdleWaitMs();
// Milliseconds until just after the clock's next second begins, or sooner
// until the next waiting bell's turn when the bells are heard (`ringing`).
int MsUntilNextSecondOrBell(bool ringing);
// What one idle poll lets pass on the test machine's virtual clock.
inline constexpr uint32_t kTestIdleMs = 10;

// --- the key decoder: terminal bytes in, PC key codes out ---------------------------------
// A sequence that has not completed within this time after its last byte is
// taken as it stands: a lone Esc is the Esc key, and a key that follows Esc
// within it is Alt with that key (the way terminals send Alt).
inline constexpr int64_t kEscTimeoutMs = 50;

// PC scan codes of the plain extended keys; their Shift, Ctrl and Alt forms
// are in the decoder's table.
inline constexpr uint8_t kScanF1 = 59;  // F1..F10 are 59..68
inline constexpr uint8_t kScanF11 = 133;
inline constexpr uint8_t kScanF12 = 134;
inline constexpr uint8_t kScanHome = 71;
inline constexpr uint8_t kScanUp = 72;
inline constexpr uint8_t kScanPgUp = 73;
inline constexpr uint8_t kScanLeft = 75;
inline constexpr uint8_t kScanRight = 77;
inline constexpr uint8_t kScanEnd = 79;
inline constexpr uint8_t kScanDown = 80;
inline constexpr uint8_t kScanPgDn = 81;
inline constexpr uint8_t kScanIns = 82;
inline constexpr uint8_t kScanDel = 83;
inline constexpr uint8_t kScanShiftTab = 15;
inline constexpr uint8_t kScanCtrlAt = 3;  // Ctrl+@ (the terminal sends NUL)

// The families of terminals whose keys the decoder knows. tmux and screen
// send xterm's sequences; rxvt and the Linux console differ from it in what
// their shifted function keys send.
enum class TerminalType { Xterm, Rxvt, LinuxConsole };
// The family of a terminal by its TERM name (xterm for a name it does not
// know, and for none).
TerminalType TerminalTypeFromName(const char* term);

// The key table, for a console that reports keys rather than bytes: the
// scan code the PC gives for an extended key with its modifiers (Alt before
// Ctrl before Shift), and Alt with a letter or digit (false for others).
enum class TableKey : uint8_t {
  F1,  // F1..F12 in order
  F12 = F1 + 11,
  Home,
  Up,
  PgUp,
  Left,
  Right,
  End,
  Down,
  PgDn,
  Ins,
  Del,
  BackTab,  // Shift+Tab
};
uint8_t PcExtendedScan(TableKey key, bool shift, bool ctrl, bool alt);
bool PcAltScan(uint8_t c, uint8_t& scan);

class KeyDecoder {
 public:
  explicit KeyDecoder(TerminalType type = TerminalType::Xterm) : type_(type) {}
  TerminalType Type() const { return type_; }
  // One byte from the terminal, received at nowMs (any monotonic clock).
  void Feed(uint8_t byte, int64_t nowMs);
  // Lets time pass: a partial sequence whose last byte is kEscTimeoutMs old
  // is taken as it stands (a lone Esc as 27).
  void Tick(int64_t nowMs);
  // True while bytes are held waiting for the rest of a sequence.
  bool Pending() const { return held_ > 0; }
  // Room for the codes of at least this many more bytes.
  bool HasRoom() const { return out_count_ + 2 * (sizeof held_bytes_ + 1) <= sizeof out_; }
  // The next PC key code, or false when none is ready.
  bool Take(uint8_t& code);

 private:
  void Decode(bool timedOut);
  bool DecodeEscape(bool timedOut);
  bool DecodeSequence(size_t start, bool alt, bool timedOut);
  bool DecodeAlt(bool timedOut);
  bool DecodeUtf8(bool timedOut);
  void Drop(size_t n);
  void EmitPlain(uint8_t byte);
  void Emit(uint8_t code);
  void EmitExtended(uint8_t scan);
  TerminalType type_;
  uint8_t held_bytes_[16] = {};
  size_t held_ = 0;
  // The rest of a sequence too long to hold is being passed over.
  bool skipping_ = false;
  int64_t last_byte_ms_ = 0;
  uint8_t out_[64] = {};
  size_t out_head_ = 0;
  size_t out_count_ = 0;
};

// --- the sysop's bell ------------------------------------------------------------------
// Every bell the programs write rings the sysop's terminal once: one BEL
// each, no sooner than this after the last one (a terminal lets a bell that
// follows the last too closely go unheard). Bells wait their turn while the
// program goes on; the console rings them from its flushes.
inline constexpr int64_t kBellSpacingMs = 250;
// More bells than this waiting are not counted (minutes of ringing).
inline constexpr int kMostWaitingBells = 1000;

class BellQueue {
 public:
  void Add() {
    if (waiting_ < kMostWaitingBells) ++waiting_;
  }
  // True when a bell is due at nowMs (any monotonic clock); it counts as
  // rung then.
  bool Ring(int64_t nowMs);
  int Waiting() const { return waiting_; }
  // How long from nowMs until the next waiting bell is due (0: now).
  int64_t MsUntilDue(int64_t nowMs) const;
  void Clear() { waiting_ = 0; }

 private:
  int waiting_ = 0;
  bool rung_ = false;  // a bell has rung, at last_ms_
  int64_t last_ms_ = 0;
};

// --- the terminal renderer -------------------------------------------------------------
struct CursorState {
  uint8_t Column;  // 1-based screen coordinates
  uint8_t Row;
  uint8_t StartLine;
  uint8_t EndLine;
};

// Keeps what the terminal shows and turns the difference to the wanted screen
// into escape sequences: only changed cells are drawn, every glyph goes out as
// UTF-8 text (never as a control byte), colours as SGR (16 foreground, 8
// background, blink), the cursor's shape as DECSCUSR (or the Linux console's
// own sequence).
class Renderer {
 public:
  // The terminal is in an unknown state: the next Render draws everything.
  void Invalidate();
  // The Linux console takes its cursor shape as ESC [ ? n c.
  void SetLinuxConsole(bool on) { linux_console_ = on; }
  // The terminal's size (0: unknown, taken as 80 x 25). A smaller terminal
  // shows the screen's top left part: nothing is drawn beyond its edges, and
  // a cursor outside it is hidden. A new size has everything drawn again.
  void SetSize(int columns, int rows);
  int Columns() const { return columns_; }
  // Appends to out what brings the terminal from what it shows to cells
  // (kRows x kColumns, row by row) and the cursor. Appends nothing when the
  // terminal already shows it.
  void Render(const Cell* cells, const CursorState& cursor, std::string& out);

  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

 private:
  Cell shown_[kRows * kColumns] = {};
  bool valid_ = false;
  bool linux_console_ = false;
  int columns_ = kColumns;  // what of the screen the terminal shows
  int rows_ = kRows;
  // What the terminal's cursor looks like (valid_ covers these too).
  bool shown_visible_ = false;
  int shown_shape_ = -1;
  uint8_t shown_column_ = 0;
  uint8_t shown_row_ = 0;
};

// The first rows of a screen as lines for a terminal that scrolls (what the
// program last showed, left behind when it ends): each row's glyphs in their
// colours up to its last cell that shows something (and no further than
// `columns`, the terminal's width), then CR LF.
void RenderLines(const Cell* cells, int rows, std::string& out, int columns = 80);

// The UTF-8 text of a CP437 glyph (0-255), NUL-terminated. 0x00 and 0xFF
// show as blanks.
const char* GlyphUtf8(uint8_t c);
// The CP437 byte whose glyph is the code point, or -1 when CP437 has none.
int Cp437FromUnicode(uint32_t codePoint);

// --- between the screen kit and the system's console ----------------------------------
struct ScreenState {
  Cell Cells[kScreenRows][kScreenColumns];
  uint8_t Left, Top, Right, Bottom;  // the window, screen coordinates
  uint8_t Column, Row;               // the cursor, screen coordinates
  uint8_t StartLine, EndLine;
  int Bells;
};
// The screen as the kit holds it.
const ScreenState& TheScreen();
// For Flush: true when the screen changed since the last call; the rows
// written since count as shown from now on.
bool TakeChanges();
// The whole screen is to be drawn at the next Flush.
void MarkChanged();
// The bells written and not yet rung on the sysop's screen.
BellQueue& Bells();

// Supplied by the system's console:
// Something shows the screen (a terminal, a console window, an attached
// sysop): long runs of output are drawn by themselves.
bool Drawing();
// The bells can be heard (they ring in turn within a delay).
bool Audible();
// The next key from the sysop's keyboard (PC codes), false when none is there.
bool SystemKey(uint8_t& key);
// The keyboard forgets what it holds (Reset).
void ResetKeyboard();
// CrtStart: a program started without the start-up code gets the console
// of its standard input and output.
void StartDefault();
// Sleeps on the sysop's keyboard and the lines until one has something, or
// the clock's next second (IdleWaitMs). True when something woke it.
bool IdleWait();

}  // namespace console
