// The sysop's console: text output at the cursor within the window, colours,
// clearing, saved rectangles and their memory budget, frames, direct and
// centred writes, cursor shapes, keys and idle polling, and the renderer that
// brings a terminal up to date (read back through a small terminal model).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/bios.h"
#include "platform/crt.h"
#include "platform/pc/program/program.h"
#include "platform/pc/screen/screen.h"
#include "tests/support/testmachine.h"

namespace {

namespace machine = testmachine;

std::string Row(uint8_t row, uint8_t from = 1, uint8_t to = 80) {
  std::string s;
  for (uint8_t c = from; c <= to; ++c) s += static_cast<char>(console::CellAt(c, row).Char);
  return s;
}

class CrtTest : public ::testing::Test {
 protected:
  void SetUp() override { machine::Reset(); }
  void TearDown() override { machine::Reset(); }
};

TEST_F(CrtTest, ResetGivesABlankScreenInAttribute7) {
  CrtWindow(5, 5, 20, 10);
  CurrentAttr = 0x1E;
  CrtWrite("dirt\a");
  BiosSetCursorShape(0x20, 0);
  console::Reset();
  for (uint8_t r = 1; r <= 25; ++r) {
    for (uint8_t c = 1; c <= 80; ++c) {
      ASSERT_EQ(console::CellAt(c, r), (console::Cell{' ', 7})) << c << "," << r;
    }
  }
  EXPECT_EQ(CurrentAttr, 7);
  EXPECT_EQ(console::CursorColumn(), 1);
  EXPECT_EQ(console::CursorRow(), 1);
  EXPECT_EQ(console::CursorStartLine(), 6);
  EXPECT_EQ(console::CursorEndLine(), 7);
  EXPECT_EQ(console::BellCount(), 0);
  CrtGotoXY(80, 25);  // the window is the whole screen again
  EXPECT_EQ(console::CursorColumn(), 80);
  EXPECT_EQ(console::CursorRow(), 25);
}

TEST_F(CrtTest, TextWrapsAtTheWindowsRightEdgeAndScrollsTheWindowOnly) {
  CrtFastWrite("XXXXXXXXXXXXXXXXXXXX", 4, 5, 7);  // above the window
  CrtFastWrite("YYYYYYYYYYYYYYYYYYYY", 8, 5, 7);  // below it
  CrtFastWrite("LLLLL", 6, 5, 7);                 // left of it
  CrtWindow(10, 5, 14, 7);                        // 5 wide, 3 high
  CurrentAttr = 0x1F;
  CrtWrite("abcdefghijklmnop");  // 16 characters: one more than the window holds
  // The window scrolled once: "abcde" went off its top.
  EXPECT_EQ(Row(5, 10, 14), "fghij");
  EXPECT_EQ(Row(6, 10, 14), "klmno");
  EXPECT_EQ(Row(7, 10, 14), "p    ");
  EXPECT_EQ(console::CellAt(11, 7).Attr, 0x1F);  // the new row is blank in CurrentAttr
  EXPECT_EQ(console::CellAt(10, 7).Attr, 0x1F);
  EXPECT_EQ(CrtWhereX(), 2);
  EXPECT_EQ(CrtWhereY(), 3);
  EXPECT_EQ(console::CursorColumn(), 11);
  EXPECT_EQ(console::CursorRow(), 7);
  // Outside the window nothing moved.
  EXPECT_EQ(Row(4, 5, 24), "XXXXXXXXXXXXXXXXXXXX");
  EXPECT_EQ(Row(8, 5, 24), "YYYYYYYYYYYYYYYYYYYY");
  EXPECT_EQ(Row(6, 5, 9), "LLLLL");
  EXPECT_EQ(Row(5, 15, 24), "          ");
}

TEST_F(CrtTest, WritingTheLastCellOfTheWindowScrollsAtOnce) {
  CrtGotoXY(80, 25);
  CrtWriteChar('z');
  EXPECT_EQ(console::CellAt(80, 24).Char, 'z');
  EXPECT_EQ(console::CursorColumn(), 1);
  EXPECT_EQ(console::CursorRow(), 25);
}

TEST_F(CrtTest, ControlCharactersAtTheWindowsEdges) {
  CrtWindow(10, 5, 20, 7);
  CrtWrite("abc");
  CrtWriteChar(8);  // back one, nothing erased
  EXPECT_EQ(CrtWhereX(), 3);
  EXPECT_EQ(Row(5, 10, 12), "abc");
  CrtWrite("\b\b\b\b");  // never past the left edge
  EXPECT_EQ(CrtWhereX(), 1);
  EXPECT_EQ(Row(5, 10, 12), "abc");

  CrtGotoXY(5, 1);
  CrtWriteChar(13);  // to the window's left edge, same row
  EXPECT_EQ(CrtWhereX(), 1);
  EXPECT_EQ(CrtWhereY(), 1);

  CrtGotoXY(4, 3);
  CrtWriteChar(10);  // at the bottom: the window scrolls, the column stays
  EXPECT_EQ(CrtWhereX(), 4);
  EXPECT_EQ(CrtWhereY(), 3);
  EXPECT_EQ(Row(5, 10, 12), "   ");
  EXPECT_EQ(Row(4, 10, 12), "   ");  // above the window: untouched blanks

  CrtWriteLn("x");
  EXPECT_EQ(CrtWhereX(), 1);
  EXPECT_EQ(CrtWhereY(), 3);
  EXPECT_EQ(Row(6, 10, 16), "   x   ");

  // Bell: counted, not written, the cursor stays.
  CrtGotoXY(2, 2);
  CrtWrite("\a\a");
  EXPECT_EQ(console::BellCount(), 2);
  EXPECT_EQ(CrtWhereX(), 2);
  EXPECT_EQ(console::CellAt(11, 6).Char, ' ');

  // Every other byte is a glyph, NUL and the control range included.
  CrtGotoXY(1, 1);
  CrtWrite(Text("\x01\x1b\x7f"));
  CrtWriteChar(0);
  EXPECT_EQ(console::CellAt(10, 5).Char, 0x01);
  EXPECT_EQ(console::CellAt(11, 5).Char, 0x1B);
  EXPECT_EQ(console::CellAt(12, 5).Char, 0x7F);
  EXPECT_EQ(console::CellAt(13, 5).Char, 0x00);
}

TEST_F(CrtTest, WindowAndCursorPlacesOutsideTheScreenAreIgnored) {
  CrtWindow(10, 5, 20, 7);
  CrtGotoXY(3, 2);
  CrtWindow(0, 1, 10, 10);   // left 0
  CrtWindow(10, 1, 81, 10);  // right past the screen
  CrtWindow(10, 9, 20, 8);   // bottom above top
  CrtWindow(1, 1, 80, 26);
  EXPECT_EQ(console::CursorColumn(), 12);
  EXPECT_EQ(console::CursorRow(), 6);
  CrtGotoXY(12, 1);  // one past the window's right edge
  CrtGotoXY(1, 4);   // one below it
  CrtGotoXY(0, 1);
  EXPECT_EQ(CrtWhereX(), 3);
  EXPECT_EQ(CrtWhereY(), 2);
  CrtGotoXY(11, 3);
  EXPECT_EQ(console::CursorColumn(), 20);
  EXPECT_EQ(console::CursorRow(), 7);
}

TEST_F(CrtTest, ClrScrBlanksTheWindowInCurrentAttr) {
  CrtFastWrite(Text("########################################"), 4, 1, 0x07);
  CrtFastWrite(Text("########################################"), 5, 1, 0x07);
  CrtFastWrite(Text("########################################"), 6, 1, 0x07);
  CrtWindow(11, 5, 30, 5);
  CrtGotoXY(4, 1);
  CurrentAttr = 0x4E;
  CrtClrScr();
  EXPECT_EQ(Row(5, 1, 40), std::string(10, '#') + std::string(20, ' ') + std::string(10, '#'));
  EXPECT_EQ(console::CellAt(11, 5).Attr, 0x4E);
  EXPECT_EQ(console::CellAt(30, 5).Attr, 0x4E);
  EXPECT_EQ(console::CellAt(31, 5).Attr, 0x07);
  EXPECT_EQ(Row(4, 1, 40), std::string(40, '#'));
  EXPECT_EQ(Row(6, 1, 40), std::string(40, '#'));
  EXPECT_EQ(console::CursorColumn(), 11);
  EXPECT_EQ(console::CursorRow(), 5);
}

TEST_F(CrtTest, TextColourAndBackground) {
  struct Case {
    uint8_t Before;
    bool Foreground;
    uint8_t Colour;
    uint8_t After;
  };
  const Case cases[] = {
      {0x07, true, 14, 0x0E}, {0x17, true, 4, 0x14},  {0x17, true, 16 + 4, 0x94},
      {0x94, true, 2, 0x12},  {0x07, true, 31, 0x8F}, {0x07, false, 1, 0x17},
      {0x8E, false, 4, 0xCE}, {0x4E, false, 9, 0x1E}, {0x7F, false, 0, 0x0F},
  };
  for (const Case& c : cases) {
    CurrentAttr = c.Before;
    if (c.Foreground) {
      CrtTextColor(c.Colour);
    } else {
      CrtTextBackground(c.Colour);
    }
    EXPECT_EQ(CurrentAttr, c.After)
        << "from " << int(c.Before) << (c.Foreground ? " fg " : " bg ") << int(c.Colour);
  }
  CrtTextColor(10);
  CrtTextBackground(1);
  CrtWrite("a");
  EXPECT_EQ(console::CellAt(1, 1), (console::Cell{'a', 0x1A}));
}

TEST_F(CrtTest, SavedRectangleComesBackWhereItWas) {
  CrtFastWrite("abcdef", 3, 10, 0x1E);
  CrtFastWrite("ghijkl", 4, 10, 0x2F);
  CrtSavedRect* r = CrtSaveRect(11, 3, 14, 4);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(console::ScreenMemoryInUse(), console::kSavedRectHeader + 2 * 8);
  CrtGotoXY(7, 9);
  CurrentAttr = 0x70;
  CrtClrScr();
  CrtRestoreRect(r, false);
  EXPECT_EQ(Row(3, 10, 15), " bcde ");
  EXPECT_EQ(Row(4, 10, 15), " hijk ");
  EXPECT_EQ(console::CellAt(11, 3).Attr, 0x1E);
  EXPECT_EQ(console::CellAt(14, 4).Attr, 0x2F);
  EXPECT_EQ(console::CellAt(10, 3).Attr, 0x70);
  EXPECT_EQ(console::CursorColumn(), 1);  // the cursor stays where it was
  EXPECT_EQ(console::CursorRow(), 1);

  // Kept: it can be restored again, then released by the restore.
  CrtClrScr();
  CrtRestoreRect(r, true);
  EXPECT_EQ(Row(4, 11, 14), "hijk");
  EXPECT_EQ(console::ScreenMemoryInUse(), 0u);

  EXPECT_EQ(CrtSaveRect(0, 1, 10, 10), nullptr);
  EXPECT_EQ(CrtSaveRect(1, 1, 81, 10), nullptr);
  EXPECT_EQ(CrtSaveRect(5, 5, 4, 5), nullptr);
  EXPECT_EQ(console::ScreenMemoryInUse(), 0u);
}

TEST_F(CrtTest, SavingFailsWhenTheScreenMemoryRunsOut) {
  const uint32_t wholeScreen = console::kSavedRectHeader + 80 * 25 * 2;
  console::SetScreenMemory(2 * wholeScreen + 10);
  CrtSavedRect* a = CrtSaveRect(1, 1, 80, 25);
  CrtSavedRect* b = CrtSaveRect(1, 1, 80, 25);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(CrtSaveRect(1, 1, 80, 25), nullptr);
  EXPECT_EQ(CrtSaveRect(1, 1, 1, 1), nullptr);  // 18 bytes: not in the 10 left
  EXPECT_EQ(console::ScreenMemoryInUse(), 2 * wholeScreen);
  CrtReleaseRect(a);
  CrtSavedRect* c = CrtSaveRect(1, 1, 80, 25);
  EXPECT_NE(c, nullptr);
  CrtReleaseRect(c);

  // A budget cut below what is handed out only stops new saves.
  console::SetScreenMemory(100);
  EXPECT_EQ(CrtSaveRect(1, 1, 1, 1), nullptr);
  CrtRestoreRect(b, true);
  EXPECT_EQ(console::ScreenMemoryInUse(), 0u);
  EXPECT_NE(CrtSaveRect(1, 1, 1, 1), nullptr);

  // Reset gives back whatever is still out.
  console::Reset();
  EXPECT_EQ(console::ScreenMemoryInUse(), 0u);
}

TEST_F(CrtTest, DefaultBudgetHoldsSixteenWholeScreens) {
  console::Reset();
  std::vector<CrtSavedRect*> saved;
  for (CrtSavedRect* r; (r = CrtSaveRect(1, 1, 80, 25)) != nullptr;) saved.push_back(r);
  EXPECT_EQ(saved.size(), console::kDefaultScreenMemory / (console::kSavedRectHeader + 4000));
  for (CrtSavedRect* r : saved) CrtReleaseRect(r);
  EXPECT_EQ(console::ScreenMemoryInUse(), 0u);
}

TEST_F(CrtTest, FrameIsDrawnDirectlyInItsAttribute) {
  CrtGotoXY(40, 20);
  CurrentAttr = 0x4F;
  CrtFastWrite("inside", 11, 11, 0x07);
  CrtFrame(10, 10, 70, 14, 0x0B);
  EXPECT_EQ(Row(10, 10, 13), "\xD5\xCD\xCD\xCD");
  EXPECT_EQ(console::CellAt(70, 10).Char, 0xB8);
  EXPECT_EQ(console::CellAt(10, 14).Char, 0xD4);
  EXPECT_EQ(console::CellAt(70, 14).Char, 0xBE);
  EXPECT_EQ(console::CellAt(40, 14).Char, 0xCD);
  for (uint8_t r = 11; r <= 13; ++r) {
    EXPECT_EQ(console::CellAt(10, r).Char, 0xB3);
    EXPECT_EQ(console::CellAt(70, r).Char, 0xB3);
    EXPECT_EQ(console::CellAt(70, r).Attr, 0x0B);
  }
  EXPECT_EQ(console::CellAt(40, 10).Attr, 0x0B);
  EXPECT_EQ(Row(11, 11, 16), "inside");  // the inside is left alone
  EXPECT_EQ(console::CellAt(9, 10).Char, ' ');
  EXPECT_EQ(console::CellAt(71, 14).Char, ' ');
  EXPECT_EQ(console::CursorColumn(), 40);
  EXPECT_EQ(console::CursorRow(), 20);
  EXPECT_EQ(CurrentAttr, 0x4F);
}

TEST_F(CrtTest, FastWriteShowsControlsAsGlyphsAndClipsAtColumn80) {
  CrtGotoXY(3, 3);
  CrtFastWrite(Text("\x07\r\n\x1b"
                    "ab"),
               25, 77, 0x1E);
  EXPECT_EQ(console::CellAt(77, 25), (console::Cell{0x07, 0x1E}));
  EXPECT_EQ(console::CellAt(78, 25), (console::Cell{0x0D, 0x1E}));
  EXPECT_EQ(console::CellAt(79, 25), (console::Cell{0x0A, 0x1E}));
  EXPECT_EQ(console::CellAt(80, 25), (console::Cell{0x1B, 0x1E}));
  EXPECT_EQ(console::CellAt(1, 1).Char, ' ');  // nothing wrapped round
  EXPECT_EQ(console::BellCount(), 0);
  EXPECT_EQ(console::CursorColumn(), 3);
  EXPECT_EQ(console::CursorRow(), 3);
  CrtFastWrite("zz", 26, 1, 0x07);  // no row 26: nothing
  CrtFastWrite("zz", 0, 1, 0x07);
  EXPECT_EQ(Row(1, 1, 2), "  ");
}

TEST_F(CrtTest, CenteredTextStartsWhereTheWindowsMiddleSays) {
  struct Case {
    uint8_t Left, Top, Right, Bottom, Row;
    const char* Text;
    uint8_t Column;  // screen column of the first character
    uint8_t ScreenRow;
  };
  const Case cases[] = {
      {11, 11, 69, 13, 2, "Your setup file has been updated", 24, 12},  // 32 characters
      {1, 1, 80, 25, 1, "abc", 40, 1},  // (0 + 79 + 1) div 2 - 1 + 1
      {1, 1, 80, 25, 25, "abcd", 39, 25},
      {3, 4, 78, 21, 7, "x", 41, 10},  // (2 + 77 + 1) div 2 - 0 + 1
      {10, 5, 10, 5, 1, "", 10, 5},
  };
  for (const Case& c : cases) {
    console::Reset();
    CrtWindow(c.Left, c.Top, c.Right, c.Bottom);
    CurrentAttr = 0x0E;
    const std::string text = c.Text;
    Text t;
    t.Set(text.data(), text.size());
    CrtCenterText(c.Row, t);
    for (size_t i = 0; i < text.size(); ++i) {
      const console::Cell cell = console::CellAt(static_cast<uint8_t>(c.Column + i), c.ScreenRow);
      EXPECT_EQ(cell.Char, static_cast<uint8_t>(text[i])) << c.Text;
      EXPECT_EQ(cell.Attr, 0x0E) << c.Text;
    }
    if (c.Column > 1) {
      EXPECT_EQ(console::CellAt(c.Column - 1, c.ScreenRow).Char, ' ') << c.Text;
    }
    EXPECT_EQ(CrtWhereX(), 1) << c.Text;  // the cursor does not move
    EXPECT_EQ(CrtWhereY(), 1) << c.Text;
  }
  // A text wider than the screen is cut at both edges.
  console::Reset();
  Text wide;
  for (int i = 0; i < 100; ++i) wide.Push(static_cast<uint8_t>('0' + i % 10));
  CrtCenterText(1, wide);  // starts at column 40 - 50 + 1 = -9
  EXPECT_EQ(console::CellAt(1, 1).Char, '0');
  EXPECT_EQ(console::CellAt(80, 1).Char, '9');
  EXPECT_EQ(console::CellAt(1, 2).Char, ' ');
}

TEST_F(CrtTest, CursorShapes) {
  BiosSetCursorShape(10, 8);
  EXPECT_EQ(console::CursorStartLine(), 10);
  EXPECT_EQ(console::CursorEndLine(), 8);
  CrtNormalCursor();
  EXPECT_EQ(console::CursorStartLine(), 6);
  EXPECT_EQ(console::CursorEndLine(), 7);
  EXPECT_EQ(BiosVideoMode(), 3);
}

TEST_F(CrtTest, ExtendedKeyComesAsZeroThenItsScanCode) {
  machine::TypeExtended(59);
  machine::Type("a");
  ASSERT_TRUE(CrtKeyPressed());
  EXPECT_TRUE(CrtKeyPressed());  // asking again does not take it
  EXPECT_EQ(CrtReadKey(), 0);
  EXPECT_TRUE(CrtKeyPressed());
  EXPECT_EQ(CrtReadKey(), 59);
  EXPECT_EQ(CrtReadKey(), 'a');
  EXPECT_FALSE(CrtKeyPressed());
}

TEST_F(CrtTest, IdlePassesLetTimePassOnlyAfterARunOfThem) {
  const int64_t start = host::NowMilliseconds();
  for (int i = 0; i < console::kIdleRun; ++i) {
    ASSERT_FALSE(CrtKeyPressed());
    CrtIdle();
  }
  EXPECT_EQ(host::NowMilliseconds(), start);
  CrtIdle();
  EXPECT_EQ(host::NowMilliseconds(), start + console::kTestIdleMs);
  CrtIdle();
  EXPECT_EQ(host::NowMilliseconds(), start + 2 * console::kTestIdleMs);

  // Output between passes means the program is busy: the run starts again.
  CrtWrite("x");
  for (int i = 0; i < console::kIdleRun; ++i) CrtIdle();
  EXPECT_EQ(host::NowMilliseconds(), start + 2 * console::kTestIdleMs);

  // A key that becomes available after a gap is found once the gap passed.
  machine::Wait(95);
  machine::Type("k");
  const int64_t before = host::NowMilliseconds();
  while (!CrtKeyPressed()) CrtIdle();
  EXPECT_GE(host::NowMilliseconds() - before, 95);
  EXPECT_LT(host::NowMilliseconds() - before, 95 + 2 * int64_t{console::kTestIdleMs});
  EXPECT_EQ(CrtReadKey(), 'k');
}

TEST_F(CrtTest, AKeyPollAloneNeverWaits) {
  // A program that checks for a key between lines of its output goes on at
  // once, however often it asks: only CrtIdle gives time away.
  const int64_t start = host::NowMilliseconds();
  for (int i = 0; i < 50 * console::kIdleRun; ++i) ASSERT_FALSE(CrtKeyPressed());
  EXPECT_EQ(host::NowMilliseconds(), start);
  // And the polls do not count towards an idle run either.
  CrtIdle();
  EXPECT_EQ(host::NowMilliseconds(), start);
}

TEST_F(CrtTest, DelayLetsVirtualTimePass) {
  const int64_t start = host::NowMilliseconds();
  CrtDelay(1500);
  EXPECT_EQ(host::NowMilliseconds(), start + 1500);
}

// --- the sysop's bell ------------------------------------------------------------------------

TEST(BellQueueTest, EveryBellRingsOnItsOwnSpacedFromTheLast) {
  console::BellQueue bells;
  EXPECT_FALSE(bells.Ring(1000));  // none written
  bells.Add();
  bells.Add();
  bells.Add();
  EXPECT_TRUE(bells.Ring(1000));  // the first at once
  // A terminal drops a bell within about 200 ms of the last one.
  EXPECT_FALSE(bells.Ring(1000));
  EXPECT_FALSE(bells.Ring(1200));
  EXPECT_EQ(bells.MsUntilDue(1200), console::kBellSpacingMs - 200);
  EXPECT_TRUE(bells.Ring(1000 + console::kBellSpacingMs));
  EXPECT_EQ(bells.Waiting(), 1);
  // A late flush rings the next one as soon as it comes, one per flush.
  EXPECT_TRUE(bells.Ring(5000));
  EXPECT_FALSE(bells.Ring(9000));
  EXPECT_EQ(bells.Waiting(), 0);
  // Long after the last, a new bell needs no wait.
  bells.Add();
  EXPECT_EQ(bells.MsUntilDue(9000), 0);
  EXPECT_TRUE(bells.Ring(9000));
  bells.Clear();
  EXPECT_FALSE(bells.Ring(20000));
}

// --- the renderer -----------------------------------------------------------------------------

// A terminal as far as the renderer drives it: cursor addressing, SGR colours
// (16 foreground, 8 background, blink), cursor visibility and DECSCUSR shape,
// UTF-8 text. Anything else, and any control byte in the text, is a fault.
struct TerminalModel {
  console::Cell Cells[25][80];
  int Column = 1, Row = 1;
  uint8_t Attr = 7;
  bool Visible = true;
  int Shape = 0;
  int Width = 80, Height = 25;  // a smaller terminal clamps moves: text beyond is a fault
  std::vector<std::string> Faults;

  TerminalModel() {
    for (auto& row : Cells) {
      for (auto& c : row) c = console::Cell{'?', 0xFF};  // unknown
    }
  }

  static constexpr uint8_t kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

  void Sgr(const std::vector<int>& ps) {
    for (int p : ps) {
      if (p == 0) {
        Attr = 7;
      } else if (p == 5) {
        Attr |= 0x80;
      } else if (p >= 30 && p <= 37) {
        Attr = static_cast<uint8_t>((Attr & 0xF0) | kPcColour[p - 30]);
      } else if (p >= 90 && p <= 97) {
        Attr = static_cast<uint8_t>((Attr & 0xF0) | 8 | kPcColour[p - 90]);
      } else if (p >= 40 && p <= 47) {
        Attr = static_cast<uint8_t>((Attr & 0x8F) | (kPcColour[p - 40] << 4));
      } else {
        Faults.push_back("SGR " + std::to_string(p));
      }
    }
  }

  void Feed(const std::string& out) {
    size_t i = 0;
    while (i < out.size()) {
      const uint8_t b = static_cast<uint8_t>(out[i]);
      if (b == 0x1B) {
        if (i + 1 >= out.size() || out[i + 1] != '[') {
          Faults.push_back("ESC without [");
          return;
        }
        size_t j = i + 2;
        bool priv = j < out.size() && out[j] == '?';
        if (priv) ++j;
        std::vector<int> ps;
        int cur = -1;
        while (j < out.size() && ((out[j] >= '0' && out[j] <= '9') || out[j] == ';')) {
          if (out[j] == ';') {
            ps.push_back(cur < 0 ? 0 : cur);
            cur = -1;
          } else {
            cur = (cur < 0 ? 0 : cur * 10) + (out[j] - '0');
          }
          ++j;
        }
        if (cur >= 0) ps.push_back(cur);
        bool space = j < out.size() && out[j] == ' ';
        if (space) ++j;
        if (j >= out.size()) {
          Faults.push_back("cut sequence");
          return;
        }
        const char final = out[j];
        if (priv && ps == std::vector<int>{25} && (final == 'h' || final == 'l')) {
          Visible = final == 'h';
        } else if (space && final == 'q' && ps.size() == 1) {
          Shape = ps[0];
        } else if (!priv && !space && final == 'H' && ps.size() == 2) {
          Row = ps[0];
          Column = ps[1];
          if (Row > Height || Column > Width) Faults.push_back("move outside the terminal");
        } else if (!priv && !space && final == 'm') {
          Sgr(ps.empty() ? std::vector<int>{0} : ps);
        } else {
          Faults.push_back(std::string("sequence ending ") + final);
        }
        i = j + 1;
        continue;
      }
      if (b < 0x20 || b == 0x7F) {
        Faults.push_back("control byte " + std::to_string(b));
        ++i;
        continue;
      }
      // One UTF-8 character.
      uint32_t cp = b;
      size_t len = 1;
      if (b >= 0xF0) {
        cp = b & 0x07, len = 4;
      } else if (b >= 0xE0) {
        cp = b & 0x0F, len = 3;
      } else if (b >= 0xC0) {
        cp = b & 0x1F, len = 2;
      } else if (b >= 0x80) {
        Faults.push_back("stray continuation byte");
      }
      for (size_t k = 1; k < len && i + k < out.size(); ++k) {
        cp = (cp << 6) | (static_cast<uint8_t>(out[i + k]) & 0x3F);
      }
      i += len;
      const int c = console::Cp437FromUnicode(cp);
      if (c < 0) Faults.push_back("not a CP437 glyph: " + std::to_string(cp));
      if (Column < 1 || Column > Width || Row < 1 || Row > Height) {
        Faults.push_back("text outside the screen");
        continue;
      }
      Cells[Row - 1][Column - 1] = console::Cell{static_cast<uint8_t>(c), Attr};
      if (Column < Width) {
        ++Column;
      } else {
        Column = Width + 1;  // waiting at the edge: only a move may follow
      }
    }
  }
};

struct RenderFixture : ::testing::Test {
  console::Cell Cells[25 * 80];
  console::Renderer Renderer;
  TerminalModel Terminal;
  console::CursorState Cursor{1, 1, 6, 7};

  RenderFixture() {
    for (auto& c : Cells) c = console::Cell{' ', 7};
  }
  std::string Render() {
    std::string out;
    Renderer.Render(Cells, Cursor, out);
    Terminal.Feed(out);
    return out;
  }
  void ExpectTerminalShowsCells() {
    EXPECT_EQ(Terminal.Faults, std::vector<std::string>{});
    for (int r = 0; r < 25; ++r) {
      for (int c = 0; c < 80; ++c) {
        console::Cell want = Cells[r * 80 + c];
        if (want.Char == 0) want.Char = ' ';  // NUL shows as a blank
        ASSERT_EQ(Terminal.Cells[r][c], want) << "column " << c + 1 << " row " << r + 1;
      }
    }
  }
};

TEST_F(RenderFixture, EveryGlyphAndAttributeArrivesAsTextNeverAsAControlByte) {
  for (int i = 0; i < 25 * 80; ++i) {
    Cells[i] = console::Cell{static_cast<uint8_t>(i % 256), static_cast<uint8_t>((i * 7) % 256)};
  }
  Render();
  ExpectTerminalShowsCells();
  // Every glyph has its own code point (0x00 and 0x20 both show as a blank).
  std::vector<std::string> seen;
  for (int c = 1; c < 256; ++c) {
    const std::string g = console::GlyphUtf8(static_cast<uint8_t>(c));
    EXPECT_FALSE(g.empty());
    for (const std::string& s : seen) EXPECT_NE(s, g) << "glyph " << c;
    seen.push_back(g);
  }
  EXPECT_STREQ(console::GlyphUtf8(0x01), "\u263A");  // the smiley face
  EXPECT_STREQ(console::GlyphUtf8(0x1A), "\u2192");  // an arrow
  EXPECT_STREQ(console::GlyphUtf8(0x7F), "\u2302");
  EXPECT_STREQ(console::GlyphUtf8(0xCD), "\u2550");
  EXPECT_STREQ(console::GlyphUtf8(0xB1), "\u2592");
}

TEST_F(RenderFixture, OnlyChangedCellsAreDrawn) {
  Render();
  EXPECT_EQ(Render(), "");  // nothing changed: nothing sent

  Cells[5 * 80 + 10] = console::Cell{'A', 0x1E};
  Cells[5 * 80 + 11] = console::Cell{'B', 0x1E};
  Cells[20 * 80 + 79] = console::Cell{0xDB, 0x0C};
  const std::string out = Render();
  ExpectTerminalShowsCells();
  // Just the three glyphs: no blank was drawn again.
  std::string text;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\x1b') {
      i += 2;  // ESC [, then up to the final byte
      while (i < out.size() && !(out[i] >= 0x40 && out[i] <= 0x7E)) ++i;
      continue;
    }
    text += out[i];
  }
  EXPECT_EQ(text, "AB\u2588");
  EXPECT_LT(out.size(), 80u);

  // Writing the same again changes nothing on the terminal.
  Cells[5 * 80 + 10] = console::Cell{'A', 0x1E};
  EXPECT_EQ(Render(), "");

  // A lost picture is drawn whole.
  Renderer.Invalidate();
  Terminal = TerminalModel();
  Render();
  ExpectTerminalShowsCells();
}

TEST_F(RenderFixture, ShortRunsOfUnchangedCellsAreWrittenAgainLongOnesJumped) {
  Render();
  const std::string words = "Remote User On";
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] != ' ') Cells[80 + 2 + i] = console::Cell{static_cast<uint8_t>(words[i]), 7};
  }
  Cells[80 + 40] = console::Cell{'Z', 7};
  Cells[80 + 42] = console::Cell{'Y', 0x1E};
  Cells[80 + 44] = console::Cell{'X', 7};  // the blank between is in another colour
  const std::string out = Render();
  ExpectTerminalShowsCells();
  EXPECT_NE(out.find("Remote User On"), std::string::npos) << out;
  EXPECT_EQ(out.find("On "), std::string::npos) << out;  // 26 blanks jumped over
  EXPECT_NE(out.find("\x1b[2;41HZ"), std::string::npos) << out;
  EXPECT_NE(out.find("Y\x1b[2;45H"), std::string::npos) << out;
}

TEST_F(RenderFixture, CursorFollowsTheKitsCursorAndShape) {
  Render();
  EXPECT_TRUE(Terminal.Visible);
  EXPECT_EQ(Terminal.Shape, 3);  // 6-7: underline
  EXPECT_EQ(Terminal.Column, 1);
  EXPECT_EQ(Terminal.Row, 1);

  Cursor.Column = 40;
  Cursor.Row = 12;
  EXPECT_EQ(Render(), "\x1b[12;40H");

  Cursor.StartLine = 10;  // the line editor's insert cursor 10-8: a block
  Cursor.EndLine = 8;
  Render();
  EXPECT_EQ(Terminal.Shape, 1);
  EXPECT_TRUE(Terminal.Visible);

  Cursor.StartLine = 0x20;  // hidden
  Cursor.EndLine = 0;
  Render();
  EXPECT_FALSE(Terminal.Visible);
  Cells[0] = console::Cell{'x', 7};
  Render();
  EXPECT_FALSE(Terminal.Visible);  // drawing does not show it again

  Cursor = console::CursorState{5, 6, 6, 7};
  Render();
  EXPECT_TRUE(Terminal.Visible);
  EXPECT_EQ(Terminal.Shape, 3);
  EXPECT_EQ(Terminal.Column, 5);
  EXPECT_EQ(Terminal.Row, 6);

  // After drawing elsewhere the cursor is put back.
  Cells[24 * 80 + 79] = console::Cell{'z', 7};
  Render();
  EXPECT_EQ(Terminal.Column, 5);
  EXPECT_EQ(Terminal.Row, 6);
  EXPECT_TRUE(Terminal.Visible);
  EXPECT_EQ(Terminal.Faults, std::vector<std::string>{});
}

TEST_F(RenderFixture, LastPictureAsLinesKeepsColoursAndCutsPlainBlanks) {
  Cells[0] = console::Cell{'A', 0x1E};
  Cells[1] = console::Cell{0x01, 0x1E};
  Cells[2] = console::Cell{' ', 0x07};
  Cells[3] = console::Cell{' ', 0x10};  // a blank on blue shows: kept
  Cells[2 * 80 + 5] = console::Cell{'z', 0x07};
  Cells[2 * 80 + 6] = console::Cell{0xFF, 0x0F};  // blanks on black, any foreground: cut
  std::string out;
  console::RenderLines(Cells, 3, out);
  EXPECT_EQ(out,
            "\x1b[0;93;44mA\u263A\x1b[0;37;40m \x1b[0;30;44m \x1b[0m\r\n"
            "\r\n"
            "\x1b[0;37;40m     z\x1b[0m\r\n");
  // A narrower terminal gets no more than its width: nothing wraps.
  out.clear();
  console::RenderLines(Cells, 1, out, 1);
  EXPECT_EQ(out, "\x1b[0;93;44mA\x1b[0m\r\n");
}

TEST_F(RenderFixture, ASmallerTerminalShowsTheTopLeftPartAndNothingBeyondItsEdges) {
  for (int i = 0; i < 25 * 80; ++i) Cells[i] = console::Cell{static_cast<uint8_t>('A' + i % 26), 7};
  Terminal.Width = 60;
  Terminal.Height = 18;
  Renderer.SetSize(60, 18);
  Cursor.Column = 70;  // beyond the right edge: not shown
  Cursor.Row = 10;
  Render();
  EXPECT_EQ(Terminal.Faults, std::vector<std::string>{});
  EXPECT_FALSE(Terminal.Visible);
  for (int r = 0; r < 18; ++r) {
    for (int c = 0; c < 60; ++c)
      ASSERT_EQ(Terminal.Cells[r][c], Cells[r * 80 + c]) << c << "," << r;
  }
  Cells[17 * 80 + 59] = console::Cell{'z', 0x1E};  // the last cell it shows
  Cells[24 * 80 + 79] = console::Cell{'y', 0x1E};  // off the terminal
  Cursor.Column = 5;
  Render();
  EXPECT_EQ(Terminal.Cells[17][59], (console::Cell{'z', 0x1E}));
  EXPECT_TRUE(Terminal.Visible);
  EXPECT_EQ(Terminal.Column, 5);
  EXPECT_EQ(Terminal.Faults, std::vector<std::string>{});

  // Grown back to 80 x 25: everything is drawn again, the cells it missed too.
  Terminal.Width = 80;
  Terminal.Height = 25;
  Renderer.SetSize(80, 25);
  Render();
  ExpectTerminalShowsCells();
}

TEST_F(RenderFixture, LinuxConsoleGetsItsOwnCursorShapes) {
  Renderer.SetLinuxConsole(true);
  std::string out;
  Renderer.Render(Cells, Cursor, out);
  EXPECT_NE(out.find("\x1b[?2c"), std::string::npos);
  EXPECT_EQ(out.find(" q"), std::string::npos);
  Cursor.StartLine = 0;
  out.clear();
  Renderer.Render(Cells, Cursor, out);
  EXPECT_EQ(out, "\x1b[?6c");
}

}  // namespace
