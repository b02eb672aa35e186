// Chat mode: entering and leaving it from the menu and from a pause prompt,
// the word wrap, backspace and the colours of the two sides.
#include "door/chat.h"

#include <gtest/gtest.h>

#include "tests/door/door_fixture.h"

namespace {

using namespace doortest;

class ChatTest : public DoorTest {};

// Without ANSI the chat's first line is row 6 (after the notice on row 4).
constexpr uint8_t kFirstChatRow = 6;

TEST_F(ChatTest, EnteringWithoutAnsiShowsTheNoticeToTheSysopOnly) {
  DoorInfo d;
  d.Graphics = "0";
  tm::Type(" ");
  LaterExtended(kKeyF10);
  tm::TypeExtended(kKeyF5);
  EXPECT_EQ(RunRemote(d), 0);
  EXPECT_EQ(Trimmed(3), "Entering Chat Mode");
  EXPECT_EQ(Trimmed(4), "[> The remote does not have ANSI,  colors on LOCALY only.");
  EXPECT_EQ(tm::CellAt(1, 4).Attr, 0x0F);
  const std::string sent = tm::LineTake(1);
  EXPECT_NE(sent.find("\f\r\n\r\n\aEntering Chat Mode\r\n\r\n"), std::string::npos);
  EXPECT_EQ(sent.find("LOCALY"), std::string::npos);
}

TEST_F(ChatTest, EnteringWithAnsiShowsNoNotice) {
  tm::Type(" ");
  LaterExtended(kKeyF10);
  tm::TypeExtended(kKeyF5);
  EXPECT_EQ(RunLocal(true), 0);
  EXPECT_EQ(Trimmed(3), "Entering Chat Mode");
  EXPECT_EQ(tm::CellAt(1, 3).Attr, 0x0F);
  EXPECT_FALSE(ScreenHas("LOCALY"));
}

TEST_F(ChatTest, WordWrap) {
  auto rep = [](char c, int n) { return std::string(n, c); };
  struct Case {
    const char* What;
    std::string Typed;
    std::string Row1, Row2, Row3;
  };
  const Case cases[] = {
      {"79 characters without a blank", rep('a', 79) + "c", rep('a', 79), "c", ""},
      {"blank at 70", rep('a', 69) + " " + rep('b', 9) + "c", rep('a', 69), rep('b', 9) + "c", ""},
      {"the chat line keeps the carried word",
       rep('a', 69) + " " + rep('b', 9) + rep('c', 60) + " " + rep('d', 9), rep('a', 69),
       rep('b', 9) + rep('c', 60), rep('d', 9)},
      {"blank at 41 is the break", rep('a', 40) + " " + rep('b', 38) + "c", rep('a', 40),
       rep('b', 38) + "c", ""},
      {"blank at 40 is never used", rep('a', 39) + " " + rep('b', 39) + "c",
       rep('a', 39) + " " + rep('b', 39), "c", ""},
      {"the last of two blanks", rep('a', 30) + " " + rep('b', 20) + " " + rep('c', 27) + "d",
       rep('a', 30) + " " + rep('b', 20), rep('c', 27) + "d", ""},
      {"a blank as 79th character carries nothing", rep('a', 78) + " c", rep('a', 78), "c", ""},
      {"Enter starts a new line", "ab\rcd", "ab", "cd", ""},
      {"backspace", "ab\bc", "ac", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Fresh();
    tm::Type(" ");
    LaterExtended(kKeyF10);
    tm::Type(c.Typed);
    tm::TypeExtended(kKeyF5);
    EXPECT_EQ(RunLocal(), 0);
    EXPECT_EQ(Trimmed(kFirstChatRow), c.Row1);
    EXPECT_EQ(Trimmed(kFirstChatRow + 1), c.Row2);
    EXPECT_EQ(Trimmed(kFirstChatRow + 2), c.Row3);
    EXPECT_FALSE(tm::KeysLeft());
  }
}

TEST_F(ChatTest, BytesOnTheLine) {
  struct Case {
    const char* What;
    std::string Typed;
    std::string Sent;  // after the intro
  };
  const Case cases[] = {
      {"backspace on an empty line", "\b", "\b \b"},
      {"backspace", "ab\bc", "ab\b \bc"},
      {"enter", "a\rb", "a\r\nb"},
      {"wrap", std::string(69, 'a') + " " + std::string(9, 'b'),
       std::string(69, 'a') + " " + std::string(9, 'b') +
           [] {
             std::string e;
             for (int i = 0; i < 9; ++i) e += "\b \b";
             return e;
           }() +
           "\r\n" + std::string(9, 'b')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Fresh();
    DoorInfo d;
    d.Graphics = "0";
    tm::Type(" ");
    LaterExtended(kKeyF10);
    tm::Type(c.Typed);
    tm::TypeExtended(kKeyF5);
    EXPECT_EQ(RunRemote(d), 0);
    const std::string sent = tm::LineTake(1);
    const std::string intro = "Entering Chat Mode\r\n\r\n";
    const size_t at = sent.find(intro);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(sent.substr(at + intro.size()), c.Sent);
  }
}

// The sysop types H, the caller i.
TEST_F(ChatTest, EachSideInItsColour) {
  for (bool ansi : {true, false}) {
    SCOPED_TRACE(ansi ? "ANSI" : "no ANSI");
    Fresh();
    DoorInfo d;
    d.Graphics = ansi ? "1" : "0";
    tm::Type(" ");
    LaterExtended(kKeyF10);
    tm::Type("H");
    WriteDoorInfo(d);
    tm::ConnectLine(1);
    tm::LineWait(1, 5000);  // in the chat by then
    tm::LineSend(1, "i");
    tm::Wait(10000);
    tm::TypeExtended(kKeyF5);
    EXPECT_EQ(RunDoor({kSetupFile}), 0);
    const std::string sent = tm::LineTake(1);
    const uint8_t row = ansi ? kFirstChatRow - 1 : kFirstChatRow;
    EXPECT_EQ(Trimmed(row), "Hi");
    EXPECT_EQ(tm::CellAt(1, row).Attr, 0x0E);
    EXPECT_EQ(tm::CellAt(2, row).Attr, 0x0B);
    if (ansi) {
      EXPECT_NE(sent.find("\x1b[33;1m\r\nH\x1b[36;1mi"), std::string::npos);
    } else {
      EXPECT_NE(sent.find("Entering Chat Mode\r\n\r\nHi"), std::string::npos);
      EXPECT_EQ(sent.find("\x1b["), std::string::npos);
    }
  }
}

TEST_F(ChatTest, F10AtTheMenuAndBack) {
  tm::Type(" ");
  LaterExtended(kKeyF10);
  tm::Type("hello");
  tm::TypeExtended(kKeyF10);
  LaterExtended(kKeyF5);
  EXPECT_EQ(RunLocal(), 0);
  // The menu is on the screen again and waits.
  EXPECT_EQ(Trimmed(4), "Please select one of the folowing:");
  EXPECT_EQ(Trimmed(22), "Please Enter Your Choice:");
  EXPECT_FALSE(ScreenHas("hello"));
  EXPECT_FALSE(ScreenHas("Exiting Chat Mode"));

  Fresh();
  tm::Type(" ");
  LaterExtended(kKeyF10);
  tm::TypeExtended(kKeyF10);
  tm::Wait(1000);
  tm::Type("q");
  EXPECT_EQ(RunLocal(), 0);
  EXPECT_TRUE(ScreenHas("Exiting To BBS"));
}

TEST_F(ChatTest, F10AtAPausePromptWritesThePromptAgain) {
  // The information screen's pause prompt; chat; F10; the chat's own pause
  // takes x, and the prompt is written again for the interrupted wait.
  tm::Type(" ");
  Later("\\");
  LaterExtended(kKeyF10);
  tm::TypeExtended(kKeyF10);
  tm::Type("x");
  tm::Wait(1000);
  tm::TypeExtended(kKeyF5);
  EXPECT_EQ(RunLocal(), 0);
  EXPECT_EQ(Trimmed(2), "Exiting Chat Mode");
  EXPECT_EQ(Trimmed(6), "[Pause]");
  EXPECT_FALSE(tm::KeysLeft());

  // One more key ends the interrupted prompt: q there does not quit.
  Fresh();
  tm::Type(" ");
  Later("\\");
  LaterExtended(kKeyF10);
  tm::TypeExtended(kKeyF10);
  tm::Type("x");
  tm::Wait(1000);
  tm::Type("q");
  tm::Wait(1000);
  tm::TypeExtended(kKeyF5);
  EXPECT_EQ(RunLocal(), 0);
  EXPECT_FALSE(tm::KeysLeft());
  EXPECT_FALSE(ScreenHas("Exiting To BBS"));
  EXPECT_EQ(Trimmed(22), "Please Enter Your Choice:");
}

TEST_F(ChatTest, TheChatCountsAsActivityForTheWaitItInterrupted) {
  // Four minutes of chat at the information screen's pause prompt: after it
  // the prompt's wait counts its silence from the end of the chat.
  tm::Type(" ");
  Later("\\");
  LaterExtended(kKeyF10);
  for (int i = 0; i < 4; ++i) {
    tm::Wait(60000);
    tm::Type("a");
  }
  tm::TypeExtended(kKeyF10);
  tm::Type("x");  // the chat's own pause
  tm::Wait(10000);
  tm::Type("y");  // the information screen's prompt
  LaterExtended(kKeyF5);
  EXPECT_EQ(RunLocal(), 0);
  EXPECT_FALSE(tm::KeysLeft());
  EXPECT_FALSE(ScreenHas("Inactivity Timeout"));
  EXPECT_EQ(Trimmed(22), "Please Enter Your Choice:");
}

}  // namespace
