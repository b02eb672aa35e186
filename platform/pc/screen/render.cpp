// The terminal renderer: brings the sysop's terminal from what it shows to
// what the cell buffer holds, drawing only the cells that changed. Glyphs go
// out as UTF-8, so no byte of screen data ever reaches the terminal as a
// control byte.
#include <array>

#include "platform/crt.h"
#include "platform/pc/screen/screen.h"

namespace console {

namespace {

// The Unicode code point of each CP437 glyph, the control range included
// (0x01 is the smiley face, 0x1A the arrow...).
constexpr uint16_t kCodePoints[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

struct Utf8Table {
  std::array<std::array<char, 4>, 256> Text{};
};

constexpr Utf8Table MakeUtf8Table() {
  Utf8Table t;
  for (int i = 0; i < 256; ++i) {
    const uint32_t cp = kCodePoints[i];
    auto& s = t.Text[i];
    if (cp < 0x80) {
      s[0] = static_cast<char>(cp);
    } else if (cp < 0x800) {
      s[0] = static_cast<char>(0xC0 | (cp >> 6));
      s[1] = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      s[0] = static_cast<char>(0xE0 | (cp >> 12));
      s[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s[2] = static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return t;
}

constexpr Utf8Table kUtf8 = MakeUtf8Table();

// PC colour numbers (blue = 1, red = 4) to ANSI colour numbers (red = 1, blue = 4).
constexpr uint8_t kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Attribute bits.
constexpr uint8_t kForegroundMask = 0x07;
constexpr uint8_t kIntensityBit = 0x08;
using crt::kBackgroundShift;
using crt::kBlinkBit;
// A cursor whose start line has this bit set is not shown.
constexpr uint8_t kCursorHiddenBit = 0x20;
// Start lines from here down (with start <= end) give a thin cursor at the
// bottom of the cell, as the normal cursor 6-7 is; others a block.
constexpr uint8_t kUnderlineFromLine = 5;

// Unchanged cells between two changed ones on a row that are written again
// instead of moving the cursor over them.
constexpr int kBridgeCells = 4;

// Cursor shapes (DECSCUSR numbers: blinking block, blinking underline).
constexpr int kShapeBlock = 1;
constexpr int kShapeUnderline = 3;

void AppendNumber(std::string& out, unsigned n) {
  char digits[12];
  int len = 0;
  do {
    digits[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (len > 0) out += digits[--len];
}

void AppendMoveTo(std::string& out, int column, int row) {
  out += "\x1b[";
  AppendNumber(out, static_cast<unsigned>(row));
  out += ';';
  AppendNumber(out, static_cast<unsigned>(column));
  out += 'H';
}

void AppendAttr(std::string& out, uint8_t attr) {
  const unsigned fg = kAnsiColour[attr & kForegroundMask];
  const unsigned bg = kAnsiColour[(attr >> kBackgroundShift) & kForegroundMask];
  out += "\x1b[0;";
  AppendNumber(out, ((attr & kIntensityBit) != 0 ? 90 : 30) + fg);
  out += ';';
  AppendNumber(out, 40 + bg);
  if ((attr & kBlinkBit) != 0) out += ";5";
  out += 'm';
}

// A cell that shows nothing: a blank glyph on black, not blinking.
bool IsPlainBlank(const Cell& c) {
  const bool blankGlyph = c.Char == ' ' || c.Char == 0 || c.Char == 0xFF;
  return blankGlyph && (c.Attr & ~(kForegroundMask | kIntensityBit)) == 0;
}

int ShapeOf(const CursorState& c) {
  return c.StartLine >= kUnderlineFromLine && c.StartLine <= c.EndLine ? kShapeUnderline
                                                                       : kShapeBlock;
}

void AppendShape(std::string& out, int shape, bool linuxConsole) {
  if (linuxConsole) {
    // Linux console: 2 underline, 6 full block.
    out += shape == kShapeUnderline ? "\x1b[?2c" : "\x1b[?6c";
  } else {
    out += "\x1b[";
    AppendNumber(out, static_cast<unsigned>(shape));
    out += " q";
  }
}

}  // namespace

const char* GlyphUtf8(uint8_t c) {
  return kUtf8.Text[c].data();
}

int Cp437FromUnicode(uint32_t codePoint) {
  if (codePoint < 0x80) return static_cast<int>(codePoint);
  for (int i = 0; i < 256; ++i) {
    if (kCodePoints[i] == codePoint && !(i == 0 || (i >= 0x20 && i < 0x7F))) return i;
  }
  return -1;
}

void RenderLines(const Cell* cells, int rows, std::string& out, int columns) {
  for (int row = 0; row < rows; ++row) {
    const Cell* line = cells + row * Renderer::kColumns;
    int end = columns > 0 && columns < Renderer::kColumns ? columns : Renderer::kColumns;
    while (end > 0 && IsPlainBlank(line[end - 1])) --end;
    int attr = -1;
    for (int column = 0; column < end; ++column) {
      if (line[column].Attr != attr) {
        attr = line[column].Attr;
        AppendAttr(out, line[column].Attr);
      }
      out += GlyphUtf8(line[column].Char);
    }
    if (attr != -1) out += "\x1b[0m";
    out += "\r\n";
  }
}

void Renderer::Invalidate() {
  valid_ = false;
}

void Renderer::SetSize(int columns, int rows) {
  columns = columns <= 0 || columns > kColumns ? kColumns : columns;
  rows = rows <= 0 || rows > kRows ? kRows : rows;
  if (columns == columns_ && rows == rows_) return;
  columns_ = columns;
  rows_ = rows;
  valid_ = false;
}

void Renderer::Render(const Cell* cells, const CursorState& cursor, std::string& out) {
  const bool all = !valid_;
  bool drawing = false;
  int attr = -1;                // the terminal's SGR state, -1 unknown
  int atColumn = 0, atRow = 0;  // where the terminal's cursor is, 0 unknown
  if (all) out += "\x1b[0m";
  for (int row = 0; row < rows_; ++row) {
    for (int column = 0; column < columns_; ++column) {
      const int i = row * kColumns + column;
      const Cell c = cells[i];
      if (!all && c == shown_[i]) continue;
      if (!drawing) {
        drawing = true;
        // No cursor flickering over the screen while it is drawn.
        if (all || shown_visible_) out += "\x1b[?25l";
        shown_visible_ = false;
      }
      if (atRow == row + 1 && atColumn != 0 && atColumn < column + 1 &&
          column + 1 - atColumn <= kBridgeCells) {
        // A short run of unchanged cells in the colour in use is written
        // again rather than jumped over: fewer bytes than a cursor move, and
        // a text with blanks in it reaches the terminal in one piece.
        bool sameColour = true;
        for (int k = atColumn - 1; k < column; ++k) {
          sameColour = sameColour && cells[row * kColumns + k].Attr == attr;
        }
        if (sameColour) {
          for (int k = atColumn - 1; k < column; ++k)
            out += GlyphUtf8(cells[row * kColumns + k].Char);
          atColumn = column + 1;
        }
      }
      if (atRow != row + 1 || atColumn != column + 1) AppendMoveTo(out, column + 1, row + 1);
      if (attr != c.Attr) {
        AppendAttr(out, c.Attr);
        attr = c.Attr;
      }
      out += GlyphUtf8(c.Char);
      shown_[i] = c;
      atRow = row + 1;
      // After the last column the terminal's cursor waits at the edge: its
      // position is not to be trusted.
      atColumn = column + 1 < columns_ ? column + 2 : 0;
    }
  }
  if (drawing && attr != 0x07) out += "\x1b[0m";

  const bool visible = (cursor.StartLine & kCursorHiddenBit) == 0 && cursor.Column <= columns_ &&
                       cursor.Row <= rows_;
  if (visible) {
    const int shape = ShapeOf(cursor);
    if (all || shape != shown_shape_) {
      AppendShape(out, shape, linux_console_);
      shown_shape_ = shape;
    }
    if (drawing || all || !shown_visible_ || cursor.Column != shown_column_ ||
        cursor.Row != shown_row_) {
      AppendMoveTo(out, cursor.Column, cursor.Row);
      shown_column_ = cursor.Column;
      shown_row_ = cursor.Row;
    }
    if (all || !shown_visible_) out += "\x1b[?25h";
    shown_visible_ = true;
  } else if (all || shown_visible_) {
    if (!drawing) out += "\x1b[?25l";
    shown_visible_ = false;
  }
  valid_ = true;
}

}  // namespace console
