#include "setup/editline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/utils.h"
#include "platform/crt.h"
#include "tests/support/testmachine.h"
#include "tests/text_helpers.h"

namespace {

namespace tm = testmachine;

constexpr uint8_t kRow = 5, kColumn = 10;  // where the field starts on the screen
constexpr uint8_t kFieldAttr = 0x21;

constexpr uint8_t kHome = 71, kLeft = 75, kRight = 77, kEnd = 79, kIns = 82, kDel = 83;
constexpr uint8_t kF1 = 59;

std::string Shade(size_t n) {
  return std::string(n, '\xB0');
}

// One scripted key: a run of plain characters or one extended key.
struct Step {
  std::string Plain;
  int Scan = -1;
  Step(const char* plain) : Plain(plain) {}         // NOLINT: the table reads better
  Step(const std::string& plain) : Plain(plain) {}  // NOLINT
  Step(uint8_t scan) : Scan(scan) {}                // NOLINT
};

void Script(const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    if (s.Scan >= 0)
      tm::TypeExtended(static_cast<uint8_t>(s.Scan));
    else
      tm::Type(s.Plain);
  }
}

struct Call {
  Text Default;
  uint8_t Width;
  uint8_t Options;
};
Call gCall;
Text gResult;
uint8_t gAttrAfter;

void EditProgram() {
  InitCaseTable();
  CrtWindow(1, 1, kScreenColumns, kScreenRows);
  CurrentAttr = kFieldAttr;
  CrtGotoXY(kColumn, kRow);
  gResult = EditLine(gCall.Default, gCall.Width, gCall.Options);
  gAttrAfter = CurrentAttr;
}

class EditLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tm::Reset();
    OverwriteMode = false;
    gResult = Text();
  }
  // Runs one EditLine call on the scripted keys; the exit code of the run.
  int Edit(const std::string& def, uint8_t width, uint8_t options, const std::vector<Step>& keys) {
    gCall = Call{T(def), width, options};
    Script(keys);
    return tm::Run(EditProgram);
  }
  std::string Field(size_t n) { return tm::RowText(kRow).substr(kColumn - 1, n); }
};

struct Case {
  const char* Name;
  std::string Default;
  uint8_t Width;
  uint8_t Options;
  std::vector<Step> Keys;
  std::string Result;
  std::string Screen;  // the field's columns after the call
};

TEST_F(EditLineTest, EditsTheTextAndShowsItInTheField) {
  const std::string im = "C:\\IM\\";
  const Case cases[] = {
      {"first key replaces the shown default",
       im,
       10,
       EditShowDefault,
       {"D", "\r"},
       "D",
       "D" + Shade(9)},
      {"End first keeps the default",
       im,
       10,
       EditShowDefault,
       {kEnd, "X\r"},
       im + "X",
       im + "X" + Shade(3)},
      {"an arrow first keeps the default",
       im,
       10,
       EditShowDefault,
       {kLeft, "X\r"},
       "C:\\IMX\\",
       "C:\\IMX\\" + Shade(3)},
      {"emptied field gives the default", im, 10, EditShowDefault, {"\x18\r"}, im, Shade(10)},
      {"emptied field redisplays the default",
       im,
       10,
       EditShowDefault | EditRedisplayDefault,
       {"\x18\r"},
       im,
       im + Shade(4)},
      {"Esc after editing gives the default",
       im,
       10,
       EditShowDefault,
       {kEnd, "ab\b", kHome, "\x1b"},
       im,
       im + "a" + Shade(3)},
      {"without the default shown typing appends",
       "old",
       10,
       0,
       {"new\r"},
       "new",
       "new" + Shade(7)},
      {"insert inside a full field grows past it",
       "",
       5,
       0,
       {"abcde", kHome, "X\r"},
       "Xabcde",
       "Xabcde"},
      {"a full field ignores more at its end", "", 3, 0, {"abcd\r"}, "abc", "abc"},
      {"a full field ignores more in overwrite mode", "", 3, 0, {kIns, "abcd\r"}, "abc", "abc"},
      {"overwrite replaces then appends",
       "",
       10,
       0,
       {kIns, "abc", kLeft, "XY\r"},
       "abXY",
       "abXY" + Shade(6)},
      {"overwrite at the first column",
       "",
       10,
       0,
       {kIns, "abc", kHome, "X\r"},
       "Xbc",
       "Xbc" + Shade(7)},
      {"insert in the middle", "", 10, 0, {"ac", kLeft, "b\r"}, "abc", "abc" + Shade(7)},
      {"Backspace at the end leaves shade", "", 40, 0, {"ab\b\r"}, "a", "a" + Shade(39)},
      {"Backspace inside closes the gap",
       "",
       10,
       0,
       {"abcd", kLeft, kLeft, "\b\r"},
       "acd",
       "acd" + Shade(7)},
      {"Backspace at the first column does nothing",
       "",
       10,
       0,
       {"ab", kHome, "\b\r"},
       "ab",
       "ab" + Shade(8)},
      {"Del at the cursor", "", 10, 0, {"abcd", kHome, kDel, "\r"}, "bcd", "bcd" + Shade(7)},
      {"Del at the end does nothing", "", 10, 0, {"abcd", kDel, "\r"}, "abcd", "abcd" + Shade(6)},
      {"Left at the start and Right at the end do nothing",
       "",
       10,
       0,
       {"ab", kRight, kHome, kLeft, "X\r"},
       "Xab",
       "Xab" + Shade(7)},
      {"Right moves over a character",
       "",
       10,
       0,
       {"ab", kHome, kRight, "X\r"},
       "aXb",
       "aXb" + Shade(7)},
      {"Ctrl-W takes the word and its space", "", 10, 0, {"ab cd\x17\r"}, "ab", "ab" + Shade(8)},
      {"Ctrl-W after a space takes the space", "", 10, 0, {"ab \x17\r"}, "ab", "ab" + Shade(8)},
      {"Ctrl-W at position 2 takes the first character",
       "",
       10,
       0,
       {"abc", kHome, kRight, "\x17\r"},
       "bc",
       "bc" + Shade(8)},
      {"Ctrl-W at position 1 takes nothing",
       "",
       10,
       0,
       {"abc", kHome, "\x17\r"},
       "abc",
       "abc" + Shade(7)},
      {"Ctrl-X then new text", "", 10, 0, {"abc", kHome, "\x18xy\r"}, "xy", "xy" + Shade(8)},
      {"ignored keys change nothing", "", 10, 0, {"a\x01\t", kF1, "b\r"}, "ab", "ab" + Shade(8)},
      {"upper case through the case table",
       "",
       10,
       EditUpperCase,
       {"ab\x84z\r"},
       "AB\x8EZ",
       "AB\x8EZ" + Shade(6)},
      {"masked text shows X", "", 10, EditMasked, {"ab\r"}, "ab", "XX" + Shade(8)},
      {"auto-accept ends at the field's width", "", 3, EditAutoAccept, {"abc"}, "abc", "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    EXPECT_EQ(Edit(c.Default, c.Width, c.Options, c.Keys), tm::kReturned);
    EXPECT_EQ(S(gResult), c.Result);
    EXPECT_EQ(Field(c.Screen.size()), c.Screen);
    EXPECT_FALSE(tm::KeysLeft());
  }
}

TEST_F(EditLineTest, AutoAcceptIsIgnoredWhenTheDefaultIsShown) {
  EXPECT_EQ(Edit("abc", 3, EditShowDefault | EditAutoAccept, {"xyz"}), tm::kStarved);
  EXPECT_EQ(Field(3), "xyz");
}

TEST_F(EditLineTest, AFieldStartsAsShade) {
  EXPECT_EQ(Edit("", 40, 0, {}), tm::kStarved);
  EXPECT_EQ(Field(41), Shade(40) + " ");
  EXPECT_EQ(tm::CellAt(kColumn, kRow).Attr, kFieldAttr);
  EXPECT_EQ(tm::CursorColumn(), kColumn);
  EXPECT_EQ(tm::CursorRow(), kRow);
}

TEST_F(EditLineTest, EndOfInputWritesALineEndUnlessTold) {
  EXPECT_EQ(Edit("", 10, 0, {"ab\r"}), tm::kReturned);
  EXPECT_EQ(tm::CursorColumn(), 1);
  EXPECT_EQ(tm::CursorRow(), kRow + 1);
  EXPECT_EQ(gAttrAfter, kFieldAttr);

  SetUp();
  EXPECT_EQ(Edit("", 10, EditNoNewLine, {"ab\r"}), tm::kReturned);
  EXPECT_EQ(tm::CursorColumn(), kColumn + 2);
  EXPECT_EQ(tm::CursorRow(), kRow);

  // Enter with the cursor inside the text leaves it after the text's end.
  SetUp();
  EXPECT_EQ(Edit("", 10, EditNoNewLine, {"abcd", kHome, "\r"}), tm::kReturned);
  EXPECT_EQ(tm::CursorColumn(), kColumn + 4);
}

TEST_F(EditLineTest, InsModeAndItsCursorCarryOverToTheNextCall) {
  // Insert mode: the cursor from scan line 10 to 8.
  EXPECT_EQ(Edit("", 10, 0, {}), tm::kStarved);
  EXPECT_EQ(tm::CursorStartLine(), 10);
  EXPECT_EQ(tm::CursorEndLine(), 8);

  // Ins switches to overwrite mode and the normal cursor; Enter leaves the
  // normal cursor whatever the mode.
  SetUp();
  EXPECT_EQ(Edit("", 10, 0, {kIns}), tm::kStarved);
  EXPECT_EQ(tm::CursorStartLine(), 6);
  EXPECT_EQ(tm::CursorEndLine(), 7);
  EXPECT_TRUE(OverwriteMode);

  // The next call starts in overwrite mode, with its cursor.
  tm::Reset();
  EXPECT_EQ(Edit("abc", 10, EditShowDefault, {kHome}), tm::kStarved);
  EXPECT_EQ(tm::CursorStartLine(), 6);
  EXPECT_EQ(tm::CursorEndLine(), 7);
  tm::Reset();
  EXPECT_EQ(Edit("abc", 10, EditShowDefault, {kHome, "X\r"}), tm::kReturned);
  EXPECT_EQ(S(gResult), "Xbc");

  // Ins again: insert mode and its cursor; Esc leaves the cursor as it is.
  tm::Reset();
  EXPECT_EQ(Edit("abc", 10, EditShowDefault, {kIns, "\x1b"}), tm::kReturned);
  EXPECT_FALSE(OverwriteMode);
  EXPECT_EQ(tm::CursorStartLine(), 10);
  EXPECT_EQ(tm::CursorEndLine(), 8);
  EXPECT_EQ(S(gResult), "abc");
}

}  // namespace
