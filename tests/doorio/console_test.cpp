#include "doorio/console.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "doorio/serial.h"
#include "platform/crt.h"
#include "tests/support/testmachine.h"
#include "tests/text_helpers.h"

namespace tmc = testmachine;

namespace {

// The first n characters of a screen row.
std::string Row(uint8_t row, size_t n) {
  return tmc::RowText(row).substr(0, n);
}

const std::string kEsc = "\x1b";

// The line's bytes with the SGR sequences (ESC [ ... m) taken out.
std::string WithoutSgr(const std::string& line) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
      size_t end = line.find('m', i);
      if (end != std::string::npos) {
        i = end;
        continue;
      }
    }
    out.push_back(line[i]);
  }
  return out;
}

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmc::Reset();
    ResetPortState();
    TheOutput = OutputState{};
    CurrentAttr = 7;
  }
  void TearDown() override { ClosePort(); }

  // A caller on COM1.
  void Remote(bool ansi) {
    tmc::ConnectLine(1);
    ASSERT_TRUE(OpenPort(1, 0));
    TheOutput.LocalOnly = false;
    TheOutput.AnsiMode = ansi;
    tmc::LineTake(1);
  }
  void Local(bool ansi) {
    TheOutput.LocalOnly = true;
    TheOutput.AnsiMode = ansi;
  }
};

TEST_F(ConsoleTest, SetColourSendsOnlyWhatChanged) {
  Remote(true);
  struct Case {
    uint8_t From, To;
    const char* Sent;  // after ESC; empty: nothing at all
  };
  for (const Case& c :
       {Case{0x07, 0x0E, "[33;1m"}, Case{0x0E, 0x07, "[0m"}, Case{0x07, 0x1F, "[44;1m"},
        Case{0x1F, 0x17, "[0;44m"}, Case{0x07, 0x8C, "[31;5;1m"}, Case{0x0A, 0x0C, "[31;1m"},
        Case{0x8F, 0x8E, "[33;5;1m"}, Case{0x07, 0xFF, "[47;5;1m"}, Case{0xFF, 0x07, "[0m"},
        Case{0x70, 0x07, "[37;40m"}, Case{0x07, 0x07, ""}, Case{0x1E, 0x1E, ""}}) {
    CurrentAttr = c.From;
    SetColour(c.To);
    const std::string expected = *c.Sent ? kEsc + c.Sent : "";
    EXPECT_EQ(tmc::LineTake(1), expected) << int(c.From) << " -> " << int(c.To);
    EXPECT_EQ(CurrentAttr, c.To);
  }
}

TEST_F(ConsoleTest, AttributeEscapesInText) {
  Remote(true);
  struct Case {
    std::string Text;
    uint8_t Attr;
    std::string Shown;  // on the local screen, from column 1
  };
  for (const Case& c : {Case{"\x01"
                             "014ab",
                             14, "ab"},
                        Case{"\x01"
                             "1x9Z",
                             1, "Z"},
                        Case{"\x01"
                             "abcZ",
                             0, "Z"},
                        Case{"\x01"
                             "300Z",
                             44, "Z"},
                        Case{"Q\x01"
                             "12",
                             12, "Q"},
                        Case{"Q\x01", 0, "Q"},
                        Case{"\x01"
                             "  9Z",
                             9, "Z"},
                        Case{"\x01"
                             " 9Z",
                             9, ""}}) {
    SCOPED_TRACE(c.Text);
    CurrentAttr = 7;
    CrtClrScr();
    WriteText(T(c.Text));
    EXPECT_EQ(CurrentAttr, c.Attr);
    EXPECT_EQ(Row(1, c.Shown.size() + 1), c.Shown + " ");
    // The caller gets the same characters; the escape only as a colour change.
    EXPECT_EQ(WithoutSgr(tmc::LineTake(1)), c.Shown);
  }
  // The local screen takes the colour too.
  CurrentAttr = 7;
  CrtClrScr();
  WriteText(
      T("\x01"
        "019x"));
  EXPECT_EQ(tmc::CellAt(1, 1).Attr, 19);
  EXPECT_EQ(tmc::LineTake(1), kEsc + "[36;44mx");
}

TEST_F(ConsoleTest, EscapeEqualToCurrentAttrSendsNothing) {
  Remote(true);
  CurrentAttr = 14;
  WriteText(Attr(14) + "x");
  EXPECT_EQ(tmc::LineTake(1), "x");
  EXPECT_EQ(CurrentAttr, 14);
}

TEST_F(ConsoleTest, WithoutAnsiEscapesDoNothingOnEitherSide) {
  Remote(false);
  WriteText(Attr(14) + "x");
  EXPECT_EQ(tmc::LineTake(1), "x");
  EXPECT_EQ(CurrentAttr, 7);
  EXPECT_EQ(tmc::CellAt(1, 1).Char, 'x');
  EXPECT_EQ(tmc::CellAt(1, 1).Attr, 7);
  // Nor does cursor positioning.
  MoveCursor(9, 8);
  EXPECT_EQ(tmc::LineTake(1), "");
  EXPECT_EQ(tmc::CursorColumn(), 2);
  EXPECT_EQ(tmc::CursorRow(), 1);
}

TEST_F(ConsoleTest, LocalSessionSendsNothingAndRingsTheLocalBell) {
  // No line and no carrier: a local session never asks for one.
  Local(true);
  WriteText(T("a\x07"
              "b") +
            Attr(14) + "c");
  EXPECT_FALSE(TheOutput.SessionOver);
  EXPECT_EQ(tmc::BellCount(), 1);
  EXPECT_EQ(Row(1, 4), "abc ");
  EXPECT_EQ(CurrentAttr, 14);
  EXPECT_EQ(tmc::CellAt(3, 1).Attr, 14);
  SendText("zz");
  CheckCarrier();
  EXPECT_FALSE(TheOutput.SessionOver);
  EXPECT_TRUE(tmc::PortWrites().empty());
}

TEST_F(ConsoleTest, RemoteBellRingsAtTheCallersEndOnly) {
  Remote(false);
  WriteText(
      T("a\x07"
        "b"));
  EXPECT_EQ(tmc::LineTake(1),
            "a\x07"
            "b");
  EXPECT_EQ(tmc::BellCount(), 0);
  EXPECT_EQ(Row(1, 3), "ab ");
}

TEST_F(ConsoleTest, FormFeedClearsTheLocalWindowAndIsSent) {
  Remote(false);
  WriteLine("first");
  WriteText("abc");
  ClearScreen();
  WriteText("d");
  EXPECT_EQ(tmc::LineTake(1),
            "first\r\nabc\x0c"
            "d");
  EXPECT_EQ(Row(1, 2), "d ");
  EXPECT_EQ(Row(2, 4), "    ");
  EXPECT_EQ(tmc::CursorColumn(), 2);
  EXPECT_EQ(tmc::CursorRow(), 1);
}

TEST_F(ConsoleTest, CarrierLossSilencesBothSides) {
  Remote(true);
  WriteText("keep");
  EXPECT_EQ(tmc::LineTake(1), "keep");
  tmc::SetCarrier(1, false);
  WriteText("hello");
  EXPECT_TRUE(TheOutput.SessionOver);
  EXPECT_EQ(tmc::LineTake(1), "");
  EXPECT_EQ(Row(1, 10), "keep      ");
  // Nothing more, whatever follows.
  tmc::SetCarrier(1, true);
  WriteLine("again");
  ClearScreen();
  SendText("raw");
  NewLine();
  EXPECT_TRUE(TheOutput.SessionOver);
  EXPECT_EQ(tmc::LineTake(1), "");
  EXPECT_EQ(Row(1, 10), "keep      ");
  EXPECT_EQ(tmc::CursorColumn(), 5);
  EXPECT_EQ(tmc::CursorRow(), 1);
}

TEST_F(ConsoleTest, LongestTextIsWrittenOnce) {
  Remote(false);
  std::string s;
  for (int i = 0; i < 255; ++i) s.push_back(static_cast<char>('a' + i % 26));
  WriteText(T(s));
  EXPECT_EQ(tmc::LineTake(1), s);
  EXPECT_EQ(tmc::RowText(1) + tmc::RowText(2) + tmc::RowText(3) + Row(4, 15), s);
  EXPECT_EQ(tmc::CursorColumn(), 16);
  EXPECT_EQ(tmc::CursorRow(), 4);
  // The line end of WriteLine does not fit after 255 characters.
  WriteLine(T(s));
  EXPECT_EQ(tmc::LineTake(1), s);
}

TEST_F(ConsoleTest, SendTextGoesToTheRemoteUnchanged) {
  Remote(true);
  SendText(
      T("\x01"
        "014\x07\x0c"
        "x"));
  EXPECT_EQ(tmc::LineTake(1),
            "\x01"
            "014\x07\x0c"
            "x");
  EXPECT_EQ(CurrentAttr, 7);
  EXPECT_EQ(Row(1, 5), "     ");
}

TEST_F(ConsoleTest, MoveCursorMovesBothSides) {
  Remote(true);
  MoveCursor(9, 8);
  EXPECT_EQ(tmc::LineTake(1), kEsc + "[8;9H");
  EXPECT_EQ(tmc::CursorColumn(), 9);
  EXPECT_EQ(tmc::CursorRow(), 8);
  MoveCursor(80, 25);
  EXPECT_EQ(tmc::LineTake(1), kEsc + "[25;80H");
}

std::string Cells(uint8_t full, uint8_t empty) {
  return std::string(full, '\xDB') + std::string(empty, '\xB0');
}

TEST_F(ConsoleTest, ProgressBarRedrawsOnlyWhenTheFilledCellsChange) {
  Remote(true);
  const std::string at = kEsc + "[8;9H";
  StartProgressBar(9, 8, 10);
  EXPECT_EQ(tmc::LineTake(1), at + Cells(0, 10));
  EXPECT_EQ(tmc::RowText(8).substr(8, 10), Cells(0, 10));
  EXPECT_EQ(TheOutput.BarFilled, 0);

  struct Step {
    int32_t Current, Total;
    std::string Sent;
  };
  for (const Step& s : {Step{0, 0, ""}, Step{5, 10, at + Cells(5, 5)}, Step{5, 10, ""},
                        Step{12, 10, at + Cells(10, 0)}, Step{0, 0, at + Cells(0, 10)},
                        Step{1, 4, at + Cells(3, 7)},    // 2.5 rounds up
                        Step{1, 8, at + Cells(1, 9)},    // 1.25
                        Step{1, 20, ""},                 // 0.5 rounds to 1, unchanged
                        Step{3, 8, at + Cells(4, 6)},    // 3.75
                        Step{1, 21, at + Cells(0, 10)},  // 0.476
                        Step{-5, 10, ""}}) {
    SCOPED_TRACE(std::to_string(s.Current) + "/" + std::to_string(s.Total));
    UpdateProgressBar(s.Current, s.Total);
    EXPECT_EQ(tmc::LineTake(1), s.Sent);
  }
  UpdateProgressBar(7, 10);
  EXPECT_EQ(tmc::RowText(8).substr(8, 10), Cells(7, 3));
  EXPECT_EQ(TheOutput.BarFilled, 7);
}

}  // namespace
