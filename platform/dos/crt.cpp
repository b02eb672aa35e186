// The screen kit on the text screen's own memory: 80 x 25 cells of a
// character and an attribute at B800h (B000h in the monochrome mode 7),
// written directly; the BIOS video service places the hardware cursor and
// sounds the bell. Saved rectangles live in DOS memory blocks of their own.
#include "platform/crt.h"

#include "platform/bios.h"
#include "platform/dos/machine.h"

uint8_t CurrentAttr = 7;

// A saved rectangle: its place on the screen and the DOS block that holds
// its cells, row by row.
struct CrtSavedRect {
  uint8_t Left, Top, Right, Bottom;
  uint16_t Segment;
  bool Used;
};

namespace {

constexpr uint16_t kColourScreen = 0xB800;
constexpr uint16_t kMonochromeScreen = 0xB000;
constexpr uint8_t kMonochromeMode = 7;
constexpr uint8_t kColourTextMode = 3;
constexpr uint8_t kLastColourTextMode = 3;  // modes 0-3 and 7 are text modes

// Video service functions (AH).
constexpr uint8_t kSetVideoMode = 0x00;
constexpr uint8_t kSetCursorPosition = 0x02;
constexpr uint8_t kGetCursorPosition = 0x03;
constexpr uint8_t kTeletype = 0x0E;

constexpr uint8_t kColourCursorStart = 6;
constexpr uint8_t kColourCursorEnd = 7;
constexpr uint8_t kMonochromeCursorStart = 11;
constexpr uint8_t kMonochromeCursorEnd = 12;

constexpr uint8_t kBlankChar = ' ';
using namespace crt;  // attribute parts, frame characters, controls

constexpr uint16_t kCellBytes = 2;
constexpr uint16_t kRowBytes = kScreenColumns * kCellBytes;
constexpr uint16_t kParagraphBytes = 16;

// Rectangles saved at once at the most (the setup program keeps a few).
constexpr uint8_t kMaxSavedRects = 16;

struct Screen {
  uint16_t Segment = kColourScreen;
  bool Monochrome = false;
  uint8_t Left = 1, Top = 1, Right = kScreenColumns, Bottom = kScreenRows;  // the window
  uint8_t Column = 1, Row = 1;  // the cursor, screen coordinates
};
Screen gScreen;
CrtSavedRect gSaved[kMaxSavedRects];

uint16_t CellOffset(uint8_t column, uint8_t row) {
  return static_cast<uint16_t>(((row - 1) * kScreenColumns + (column - 1)) * kCellBytes);
}

uint16_t CellWord(uint8_t c, uint8_t attr) {
  return static_cast<uint16_t>((attr << 8) | c);
}

void Put(uint8_t column, uint8_t row, uint8_t c, uint8_t attr) {
  dos::FarPokeWord(gScreen.Segment, CellOffset(column, row), CellWord(c, attr));
}

void BlankRow(uint8_t row, uint8_t left, uint8_t right, uint8_t attr) {
  dos::FarFillWords(gScreen.Segment, CellOffset(left, row), CellWord(kBlankChar, attr),
                    static_cast<uint16_t>(right - left + 1));
}

// The hardware cursor follows the kit's.
void PlaceCursor() {
  dos::Registers r;
  r.SetAh(kSetCursorPosition);
  r.Ebx = 0;  // page 0
  r.Edx = (static_cast<uint32_t>(gScreen.Row - 1) << 8) | static_cast<uint8_t>(gScreen.Column - 1);
  dos::Interrupt<dos::kVideoService>(r);
}

void ScrollWindowUp() {
  Screen& s = gScreen;
  uint8_t row[kRowBytes];
  const uint16_t bytes = static_cast<uint16_t>((s.Right - s.Left + 1) * kCellBytes);
  for (uint8_t r = s.Top; r < s.Bottom; ++r) {
    dos::FarCopyIn(row, s.Segment, CellOffset(s.Left, static_cast<uint8_t>(r + 1)), bytes);
    dos::FarCopyOut(s.Segment, CellOffset(s.Left, r), row, bytes);
  }
  BlankRow(s.Bottom, s.Left, s.Right, CurrentAttr);
}

void LineFeed() {
  if (gScreen.Row < gScreen.Bottom) {
    ++gScreen.Row;
  } else {
    ScrollWindowUp();
  }
}

void Beep() {
  dos::Registers r;
  r.SetAh(kTeletype);
  r.SetAl(kCharBell);
  dos::Interrupt<dos::kVideoService>(r);
}

// One character at the cursor, without placing the hardware cursor.
void WriteOne(uint8_t c) {
  Screen& s = gScreen;
  switch (c) {
    case kCharCr:
      s.Column = s.Left;
      break;
    case kCharLf:
      LineFeed();
      break;
    case kCharBs:
      if (s.Column > s.Left) --s.Column;
      break;
    case kCharBell:
      Beep();
      break;
    default:
      Put(s.Column, s.Row, c, CurrentAttr);
      if (s.Column < s.Right) {
        ++s.Column;
      } else {
        s.Column = s.Left;
        LineFeed();
      }
      break;
  }
}

// Writes t into the cells of a row from a column on, with attr, clipped at
// the screen's edges (columns before the first are skipped).
void PutText(const Text& t, int row, int column, uint8_t attr) {
  if (row < 1 || row > kScreenRows) return;
  for (int i = 0; i < t.Length(); ++i) {
    const int c = column + i;
    if (c < 1) continue;
    if (c > kScreenColumns) break;
    Put(static_cast<uint8_t>(c), static_cast<uint8_t>(row), t.Data[i], attr);
  }
}

bool ValidRect(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom) {
  return left >= 1 && top >= 1 && left <= right && top <= bottom && right <= kScreenColumns &&
         bottom <= kScreenRows;
}

bool TextMode(uint8_t mode) {
  return mode <= kLastColourTextMode || mode == kMonochromeMode;
}

}  // namespace

namespace dos {

// The screen as the program finds it: the video mode (a graphics mode is
// put back to colour text) and the cursor where DOS left it.
void StartScreen() {
  uint8_t mode = BiosVideoMode();
  if (!TextMode(mode)) {
    Registers r;
    r.SetAh(kSetVideoMode);
    r.SetAl(kColourTextMode);
    Interrupt<kVideoService>(r);
    mode = kColourTextMode;
  }
  gScreen.Monochrome = mode == kMonochromeMode;
  gScreen.Segment = gScreen.Monochrome ? kMonochromeScreen : kColourScreen;
  Registers r;
  r.SetAh(kGetCursorPosition);
  r.Ebx = 0;
  Interrupt<kVideoService>(r);
  const uint8_t row = static_cast<uint8_t>(r.Dh() + 1);
  const uint8_t column = static_cast<uint8_t>(r.Dl() + 1);
  gScreen.Row = row <= kScreenRows ? row : kScreenRows;
  gScreen.Column = column <= kScreenColumns ? column : 1;
}

}  // namespace dos

// --- the kit --------------------------------------------------------------------------------

void CrtStart() {
  // The start-up has found the screen already; the kit's output goes to it.
  PlaceCursor();
}

void CrtWindow(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom) {
  // A window that does not fit on the screen is ignored, as the kit does.
  if (!ValidRect(left, top, right, bottom)) return;
  gScreen.Left = left;
  gScreen.Top = top;
  gScreen.Right = right;
  gScreen.Bottom = bottom;
  gScreen.Column = left;
  gScreen.Row = top;
  PlaceCursor();
}

void CrtGotoXY(uint8_t column, uint8_t row) {
  // A place outside the window is ignored.
  if (column < 1 || row < 1) return;
  const int c = gScreen.Left + column - 1;
  const int r = gScreen.Top + row - 1;
  if (c > gScreen.Right || r > gScreen.Bottom) return;
  gScreen.Column = static_cast<uint8_t>(c);
  gScreen.Row = static_cast<uint8_t>(r);
  PlaceCursor();
}

uint8_t CrtWhereX() {
  return static_cast<uint8_t>(gScreen.Column - gScreen.Left + 1);
}
uint8_t CrtWhereY() {
  return static_cast<uint8_t>(gScreen.Row - gScreen.Top + 1);
}

void CrtTextColor(uint8_t colour) {
  CurrentAttr = static_cast<uint8_t>((CurrentAttr & kBackgroundBits) | (colour & kForegroundBits));
  if (colour >= kForegroundColours) CurrentAttr |= kBlinkBit;
}

void CrtTextBackground(uint8_t colour) {
  CurrentAttr = static_cast<uint8_t>((CurrentAttr & (kForegroundBits | kBlinkBit)) |
                                     ((colour << kBackgroundShift) & kBackgroundBits));
}

void CrtClrScr() {
  for (uint8_t r = gScreen.Top; r <= gScreen.Bottom; ++r)
    BlankRow(r, gScreen.Left, gScreen.Right, CurrentAttr);
  gScreen.Column = gScreen.Left;
  gScreen.Row = gScreen.Top;
  PlaceCursor();
}

void CrtWriteChar(uint8_t c) {
  WriteOne(c);
  PlaceCursor();
}

void CrtWrite(const Text& t) {
  for (int i = 0; i < t.Length(); ++i) WriteOne(t.Data[i]);
  PlaceCursor();
}

void CrtWriteLn(const Text& t) {
  CrtWrite(t);
  CrtWriteLn();
}

void CrtWriteLn() {
  WriteOne(kCharCr);
  WriteOne(kCharLf);
  PlaceCursor();
}

CrtSavedRect* CrtSaveRect(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom) {
  if (!ValidRect(left, top, right, bottom)) return nullptr;
  CrtSavedRect* r = nullptr;
  for (CrtSavedRect& s : gSaved) {
    if (!s.Used) {
      r = &s;
      break;
    }
  }
  if (r == nullptr) return nullptr;
  const uint16_t rowBytes = static_cast<uint16_t>((right - left + 1) * kCellBytes);
  const uint16_t bytes = static_cast<uint16_t>(rowBytes * (bottom - top + 1));
  uint16_t segment;
  if (!dos::AllocateParagraphs(
          static_cast<uint16_t>((bytes + kParagraphBytes - 1) / kParagraphBytes), segment))
    return nullptr;
  *r = CrtSavedRect{left, top, right, bottom, segment, true};
  uint8_t row[kRowBytes];
  uint16_t at = 0;
  for (uint8_t y = top; y <= bottom; ++y) {
    dos::FarCopyIn(row, gScreen.Segment, CellOffset(left, y), rowBytes);
    dos::FarCopyOut(segment, at, row, rowBytes);
    at = static_cast<uint16_t>(at + rowBytes);
  }
  return r;
}

void CrtRestoreRect(CrtSavedRect* saved, bool release) {
  if (saved == nullptr || !saved->Used) return;
  const uint16_t rowBytes = static_cast<uint16_t>((saved->Right - saved->Left + 1) * kCellBytes);
  uint8_t row[kRowBytes];
  uint16_t at = 0;
  for (uint8_t y = saved->Top; y <= saved->Bottom; ++y) {
    dos::FarCopyIn(row, saved->Segment, at, rowBytes);
    dos::FarCopyOut(gScreen.Segment, CellOffset(saved->Left, y), row, rowBytes);
    at = static_cast<uint16_t>(at + rowBytes);
  }
  if (release) CrtReleaseRect(saved);
}

void CrtReleaseRect(CrtSavedRect* saved) {
  if (saved == nullptr || !saved->Used) return;
  dos::FreeParagraphs(saved->Segment);
  saved->Used = false;
}

void CrtFrame(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, uint8_t attr) {
  if (!ValidRect(left, top, right, bottom)) return;
  for (uint8_t c = left; c <= right; ++c) {
    Put(c, top, kFrameHorizontal, attr);
    Put(c, bottom, kFrameHorizontal, attr);
  }
  for (uint8_t r = top; r <= bottom; ++r) {
    Put(left, r, kFrameVertical, attr);
    Put(right, r, kFrameVertical, attr);
  }
  Put(left, top, kFrameTopLeft, attr);
  Put(right, top, kFrameTopRight, attr);
  Put(left, bottom, kFrameBottomLeft, attr);
  Put(right, bottom, kFrameBottomRight, attr);
}

void CrtFastWrite(const Text& t, uint8_t row, uint8_t column, uint8_t attr) {
  PutText(t, row, column, attr);
}

void CrtCenterText(uint8_t row, const Text& t) {
  if (row < 1 || gScreen.Top + row - 1 > gScreen.Bottom) return;
  const int left0 = gScreen.Left - 1;
  const int right0 = gScreen.Right - 1;
  const int column = (left0 + right0 + 1) / 2 - t.Length() / 2 + 1;
  PutText(t, gScreen.Top + row - 1, column, CurrentAttr);
}

void CrtNormalCursor() {
  if (gScreen.Monochrome)
    BiosSetCursorShape(kMonochromeCursorStart, kMonochromeCursorEnd);
  else
    BiosSetCursorShape(kColourCursorStart, kColourCursorEnd);
}
