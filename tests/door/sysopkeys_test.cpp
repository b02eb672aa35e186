// The sysop's status bar, help bar and time keys, as the local screen shows
// them.
#include "door/sysopkeys.h"

#include <gtest/gtest.h>

#include "tests/door/door_fixture.h"

namespace {

using namespace doortest;

// The helper queues its keys before the door starts, because RunRemote comes back only when the
// session is over and the tests then read the screen it left. Keys queued after that call would
// never reach the session.
class SysopKeysTest : public DoorTest {
 protected:
  // F5 ends the session and leaves the screen as it is.
  int RunRemoteUntilF5(const DoorInfo& info) {
    tm::Type(" ");
    LaterExtended(kKeyF5);
    return RunRemote(info);
  }
};

// Attributes of the bars: background blue.
constexpr uint8_t kYellow = 0x1E, kWhite = 0x1F, kCyan = 0x1B, kRed = 0x1C, kGreen = 0x1A;

// The attributes of a row, as runs of (count, attribute).
std::vector<uint8_t> Runs(std::initializer_list<std::pair<int, uint8_t>> runs) {
  // Expands the runs to one attribute per column so that the result compares directly with
  // tm::RowAttrs. The counts for a whole row must add up to 80, or the vectors differ in length
  // and the comparison fails.
  std::vector<uint8_t> v;
  for (auto [n, a] : runs) v.insert(v.end(), n, a);
  return v;
}

TEST_F(SysopKeysTest, StatusBarOfTheExample) {
  EXPECT_EQ(RunRemoteUntilF5(DoorInfo{}), 0);
  EXPECT_EQ(Row(25), "   ANSI  REMOTE  2400   [F1] - Help  COM(1)   SecL:100    Time Left: 60" +
                         std::string(9, ' '));
  // The runs follow the text above, trailing blanks included: 7 cyan cells for "   ANSI", 10 red
  // for "  REMOTE  ", 7 cyan for "2400   " and so on, up to the green "60" in columns 70 and 71.
  // Eight yellow blanks then reach column 79; column 80 keeps the plain 0x07.
  EXPECT_EQ(tm::RowAttrs(25), Runs({{7, kCyan},
                                    {10, kRed},
                                    {7, kCyan},
                                    {13, kWhite},
                                    {4, kRed},
                                    {1, kGreen},
                                    {3, kRed},
                                    {6, kCyan},
                                    {7, kWhite},
                                    {11, kRed},
                                    {2, kGreen},
                                    {8, kYellow},
                                    {1, 0x07}}));
  EXPECT_EQ(Row(24), "   Carl Caller" + std::string(17, ' ') + " Springfield" +
                         std::string(17, ' ') + "  Wendle 1.00" + std::string(7, ' '));
  // The first yellow run goes on through the two blanks before the version, 60 + 2 = 62 cells, so
  // white covers just the 11 characters of "Wendle 1.00".
  EXPECT_EQ(tm::RowAttrs(24), Runs({{62, kYellow}, {11, kWhite}, {6, kYellow}, {1, 0x07}}));
}

TEST_F(SysopKeysTest, StatusBarWithoutAnsiIsOneColumnFurtherRight) {
  DoorInfo d;
  d.Graphics = "0";
  EXPECT_EQ(RunRemoteUntilF5(d), 0);
  EXPECT_EQ(Row(25), "   ASCII  REMOTE  2400   [F1] - Help  COM(1)   SecL:100    Time Left: 60" +
                         std::string(8, ' '));
  // "ASCII" ends in column 8, where "ANSI" ended in column 7. Column 8 is therefore still cyan,
  // and the red run starts at column 9.
  EXPECT_EQ(tm::CellAt(8, 25).Attr, kCyan);
  EXPECT_EQ(tm::CellAt(9, 25).Attr, kRed);
}

TEST_F(SysopKeysTest, TheLocationAlwaysStartsInColumn33) {
  for (std::string name : {std::string("A"), std::string("Jo Doe"),
                           std::string("Abcdefghijkl Mnopqrstuvwx")}) {  // 25 characters
    SCOPED_TRACE(name);
    Fresh();
    DoorInfo d;
    const size_t blank = name.find(' ');
    d.CallerFirst = blank == std::string::npos ? name : name.substr(0, blank);
    d.CallerLast = blank == std::string::npos ? "" : name.substr(blank + 1);
    // A caller without a last name still gets the blank that joins the two names, so "A" takes two
    // cells and 27 blanks of padding follow.
    if (blank == std::string::npos) name += " ";  // the joining blank
    EXPECT_EQ(RunRemoteUntilF5(d), 0);
    // Three leading blanks and a field of 29 make 32 columns, which puts the location in column
    // 33. A name in the table may not exceed 29 characters, because the unsigned subtraction would
    // wrap.
    EXPECT_EQ(Row(24).substr(0, 32), "   " + name + std::string(29 - name.size(), ' '));
    EXPECT_EQ(Row(24).substr(32, 11), "Springfield");
  }
}

// The time left after the keys: (SessionStart - now + TimeAllowed) div 60.
TEST_F(SysopKeysTest, TimeKeys) {
  struct Case {
    const char* Minutes;  // in DORINFO1.DEF
    uint32_t Gap;         // silence before the keys
    std::vector<uint8_t> Keys;
    int Shown;
    bool Ends;  // the time is up at once
  };
  // The division drops the fraction toward zero. 26 minutes less 30 s and F6's ten minutes leave
  // 15:30, shown as 15; 5 minutes less 30 s and F7's five leave -30 s, shown as 0 although the
  // session ends.
  const Case cases[] = {
      {"26", 30000, {kKeyF6}, 15, false},  // 25:30 left
      {"26", 30000, {kKeyF6, kKeyF8}, 20, false},
      {"8", 0, {kKeyF6}, -2, true},
      {"2", 30000, {61}, 1, false},     // 90 s left; F3 only redraws
      {"5", 30000, {kKeyF7}, 0, true},  // -30 s shows 0
      {"60", 0, {kKeyF9}, 70, false},
      {"60", 0, {kKeyF7, kKeyF7}, 50, false},
  };
  for (const Case& c : cases) {
    // Only the first key is named, so each case needs at least one; the first two cases give the
    // same trace text.
    SCOPED_TRACE(std::string(c.Minutes) + " minutes, key " + std::to_string(c.Keys[0]));
    Fresh();
    DoorInfo d;
    d.Speed = "0 BAUD,N,8,1";
    d.Graphics = "0";
    d.Minutes = c.Minutes;
    WriteDoorInfo(d);
    tm::Type(" ");
    tm::Wait(c.Gap + kNextScreen);
    for (uint8_t k : c.Keys) tm::TypeExtended(k);
    // F5 redraws the bar too, in the same second. When the time is up, the
    // session ends before it comes.
    if (c.Ends) tm::Wait(1000);
    tm::TypeExtended(kKeyF5);
    EXPECT_EQ(RunDoor({kSetupFile}), 0);
    EXPECT_EQ(Row(25), StatusRowLine(false, true, "0 ", 1, "100", c.Shown));
    // An F5 still in the queue proves that the session ended by itself before reading it. The wait
    // of one second above gives the door time to do so.
    EXPECT_EQ(tm::KeysLeft(), c.Ends);
    // Compares two truths, so the case also fails when the message appears although time is left.
    EXPECT_EQ(Trimmed(3) == Square() + "  Your allocated time has expired. Returning to BBS.",
              c.Ends);
  }
}

TEST_F(SysopKeysTest, HelpBar) {
  tm::Type(" ");
  LaterExtended(kKeyF1);
  tm::TypeExtended(kKeyF5);
  EXPECT_EQ(RunLocal(), 0);
  const std::string row23 =
      " [F1] Help Screen [F5]  Return to BBS [F6 ] -10 Minutes [F7] -5 Minutes";
  const std::string row24 =
      " [F8] +5 Minutes  [F9]  +10 Minutes   [F10] Toggle Chat [F2] Normal Status Bar";
  // Only 79 columns are compared, since the bar does not own column 80 of this row. The text of
  // row 23 is 71 characters long, so 8 blanks fill it up.
  EXPECT_EQ(Row(23).substr(0, 79), row23 + std::string(79 - row23.size(), ' '));
  EXPECT_EQ(Row(24).substr(0, 79), row24 + std::string(79 - row24.size(), ' '));
  EXPECT_EQ(Row(25), std::string(31, ' ') + "Wendle 1.00" + std::string(38, ' '));
  // Column 80 of row 23 belongs to the door's window: left out.
  std::vector<uint8_t> attrs23 = tm::RowAttrs(23);
  // Drops column 80, which leaves 79 entries to match runs that add up to 79 instead of 80.
  attrs23.pop_back();
  EXPECT_EQ(attrs23, Runs({{6, kYellow},
                           {11, kWhite},
                           {6, kYellow},
                           {14, kWhite},
                           {6, kYellow},
                           {12, kWhite},
                           {5, kYellow},
                           {11, kWhite},
                           {8, kYellow}}));
  EXPECT_EQ(tm::RowAttrs(24), Runs({{6, kYellow},
                                    {10, kWhite},
                                    {7, kYellow},
                                    {12, kWhite},
                                    {9, kYellow},
                                    {11, kWhite},
                                    {5, kYellow},
                                    {18, kWhite},
                                    {1, kYellow},
                                    {1, 0x07}}));
  EXPECT_EQ(tm::RowAttrs(25), Runs({{42, kCyan}, {37, kYellow}, {1, 0x07}}));
}

// F8 changes the time at once, but while the help bar is up the status row is not drawn over it.
// The new time shows only after F2 brings the normal bar back.
TEST_F(SysopKeysTest, TimeKeysUnderTheHelpBarShowAfterF2) {
  struct Case {
    std::vector<uint8_t> Keys;
    bool HelpBarLeft;
  };
  const Case cases[] = {
      {{kKeyF1, kKeyF8}, true},
      {{kKeyF1, kKeyF8, kKeyF2}, false},
  };
  for (const Case& c : cases) {
    Fresh();
    tm::Type(" ");
    tm::Wait(kNextScreen);
    for (uint8_t k : c.Keys) tm::TypeExtended(k);
    tm::TypeExtended(kKeyF5);
    EXPECT_EQ(RunLocal(), 0);
    if (c.HelpBarLeft) {
      EXPECT_EQ(Trimmed(25), std::string(31, ' ') + "Wendle 1.00");
      EXPECT_NE(Trimmed(23), "");
    } else {
      EXPECT_EQ(Row(25), StatusRowLine(false, true, "", 0, "255", 65));
      EXPECT_EQ(Trimmed(23), "");
      // Trimmed cannot tell a plain blank from a blue one, so the attribute has to show that F2
      // removed the bar's background as well.
      EXPECT_EQ(tm::CellAt(1, 23).Attr, 0x07);
    }
  }
}

// Without ANSI the colour that a bar leaves behind is the colour of all later
// local output: the information screen here.
TEST_F(SysopKeysTest, TheBarsLeaveTheirLastColourBehind) {
  struct Case {
    std::vector<uint8_t> Keys;
    uint8_t Attr;
  };
  // 0x0A and 0x0B are the bars' green and cyan on black instead of blue. F2 draws the status bar
  // again, so the third case ends with the same colour as the first.
  const Case cases[] = {
      {{}, 0x0A},  // the status bar of the start-up
      {{kKeyF1}, 0x0B},
      {{kKeyF1, kKeyF2}, 0x0A},
  };
  for (const Case& c : cases) {
    Fresh();
    tm::Type(" ");
    tm::Wait(kNextScreen);
    for (uint8_t k : c.Keys) tm::TypeExtended(k);
    tm::Type("\\");
    LaterExtended(kKeyF5);
    EXPECT_EQ(RunLocal(), 0);
    EXPECT_EQ(Trimmed(4), "Wendle Version 1.00");
    // The version text starts in column 1, so this cell is a written character and not a blank
    // left by clearing.
    EXPECT_EQ(tm::CellAt(1, 4).Attr, c.Attr);
  }
}

}  // namespace
