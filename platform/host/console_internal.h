// What the sysop's console (the screen and keyboard kit on Linux) shares with
// the rest of the host: how it is started, the cell buffer read back by the
// test machine, the key source of the test machine, the budget of screen
// memory for saved rectangles, the key decoder and the terminal renderer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace console {

// --- start-up ----------------------------------------------------------------------
enum class ConsoleMode {
  TerminalStdio,  // the sysop's terminal is on stdin/stdout
  TerminalTty,    // on /dev/tty (the caller's line is stdin/stdout)
  Headless,       // the screen lives in memory only; no keys arrive
};
// Binds the console to its terminal: raw keys, alternate screen. A terminal
// mode falls back to headless when the terminal cannot be had (stdin or
// stdout not a terminal, /dev/tty cannot be opened).
void Start(ConsoleMode mode);
// The mode the console runs in after Start (Headless before it).
ConsoleMode Mode();

// --- state -------------------------------------------------------------------------
// A fresh console: blank screen in attribute 7, window the whole screen,
// cursor at 1,1 with scan lines 6-7, CurrentAttr 7, no bells, no pending keys,
// every saved rectangle forgotten (and its memory given back).
void Reset();

struct CellValue {
  uint8_t Char;
  uint8_t Attr;
};
// Screen coordinates, 1-based; outside the screen gives a blank in attr 0.
CellValue CellAt(uint8_t column, uint8_t row);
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
// stays out until released.
void SetScreenMemory(uint32_t bytes);
uint32_t ScreenMemoryInUse();

// --- keys ---------------------------------------------------------------------------
// The test machine's keyboard: true with the next key byte when one is
// available now. With a key source set, the console takes keys only from it.
using KeySource = bool (*)(uint8_t& key);
void SetKeySource(KeySource source);

// Sends what changed on the screen to the terminal (a no-op when headless).
void Flush();

// --- the key decoder: terminal bytes in, PC key codes out ---------------------------------
// A sequence that has not completed within this time is taken as it stands
// (a lone Esc is the Esc key).
inline constexpr uint32_t kEscTimeoutMs = 50;

class KeyDecoder {
 public:
  // One byte from the terminal, received at nowMs.
  void Feed(uint8_t byte, int64_t nowMs);
  // Lets time pass: a pending partial sequence older than kEscTimeoutMs is
  // given out as its bytes (Esc first).
  void Tick(int64_t nowMs);
  // True while bytes are held waiting for the rest of a sequence.
  bool Pending() const { return held_ > 0; }
  // The next PC key code, or false when none is ready.
  bool Take(uint8_t& code);

 private:
  void Decode(bool timedOut);
  void Emit(uint8_t code);
  void EmitExtended(uint8_t scan);
  uint8_t held_bytes_[16] = {};
  size_t held_ = 0;
  int64_t held_since_ = 0;
  uint8_t out_[64] = {};
  size_t out_head_ = 0;
  size_t out_count_ = 0;
};

// --- the terminal renderer -------------------------------------------------------------
struct RenderCell {
  uint8_t Char;
  uint8_t Attr;
};
struct CursorState {
  uint8_t Column;  // 1-based screen coordinates
  uint8_t Row;
  uint8_t StartLine;
  uint8_t EndLine;
};

// Keeps what the terminal shows and turns the difference to the wanted screen
// into escape sequences: only changed cells are drawn, every glyph goes out as
// UTF-8 text (never as a control byte).
class Renderer {
 public:
  // The terminal is in an unknown state: the next Render draws everything.
  void Invalidate();
  // Appends to out what brings the terminal from what it shows to cells
  // (80 x 25, row by row) and the cursor.
  void Render(const RenderCell* cells, const CursorState& cursor, std::string& out);

 private:
  RenderCell shown_[25 * 80] = {};
  bool valid_ = false;
  bool cursor_valid_ = false;
  CursorState shown_cursor_ = {};
};

// The UTF-8 text of a CP437 glyph (0-255), NUL-terminated.
const char* GlyphUtf8(uint8_t c);
// The CP437 byte of a Unicode code point, or -1 when CP437 has no such glyph.
int Cp437FromUnicode(uint32_t codePoint);

}  // namespace console
